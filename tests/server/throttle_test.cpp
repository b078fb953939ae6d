/*
 * Checks how failed logins add up by name and by address until a login is slowed or refused. Times
 * are plain numbers handed to the throttle, so windows and waits run out without sleeping. Every
 * test opens a fresh store through Counts and so starts from zero.
 */
#include "throttle.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "test_database.h"

namespace tk::server {
namespace {

// Counts kept in a database of the test's own.
struct Counts {
  // Order matters: the database is set up for the folder, and the store opens on both. Destruction
  // runs backwards, so the store goes before the database is dropped.
  test::TempDir dir;
  testing::TestDatabase db{dir.path()};
  std::unique_ptr<store::Store> store = store::Store::open(*store::parseLocation(db.url(), dir.path() / "tarnek.db"));
};

TEST(LoginThrottle, SlowsThenRefusesAName) {
  Counts counts;
  LoginThrottle t(*counts.store);
  std::int64_t now = 1000;
  // A different address each time, so that only the name's count can grow.
  for (int i = 0; i < 4; ++i) t.failed("ann", "addr" + std::to_string(i), now);
  EXPECT_FALSE(t.check("ann", "x", now).slow);
  t.failed("ann", "x", now);
  EXPECT_TRUE(t.check("ann", "y", now).slow) << "five failures slow down every address";
  // Ten failures in all now, which turns slowing into a refusal of 60 seconds; 59 seconds later
  // one is left.
  for (int i = 0; i < 5; ++i) t.failed("ann", "z" + std::to_string(i), now);
  auto v = t.check("ann", "fresh", now);
  EXPECT_EQ(v.refusedFor, 60);
  EXPECT_EQ(t.check("ann", "fresh", now + 59).refusedFor, 1);
  // A name is refused only briefly, and then starts over.
  auto after = t.check("ann", "fresh", now + 60);
  EXPECT_EQ(after.refusedFor, 0);
  EXPECT_FALSE(after.slow);
  EXPECT_EQ(t.check("bob", "fresh", now).refusedFor, 0) << "other names are not touched";
}

TEST(LoginThrottle, AnAddressThatKeepsFailingWaitsLonger) {
  Counts counts;
  LoginThrottle t(*counts.store);
  std::int64_t now = 1000;
  for (int i = 0; i < 30; ++i) t.failed("name" + std::to_string(i), "1.2.3.4", now);
  EXPECT_EQ(t.check("someone", "1.2.3.4", now).refusedFor, 15 * 60);
  EXPECT_EQ(t.check("someone", "5.6.7.8", now).refusedFor, 0);
  EXPECT_EQ(t.check("someone", "1.2.3.4", now + 15 * 60).refusedFor, 0);
}

TEST(LoginThrottle, FailuresOutsideTheWindowAndSuccessesForget) {
  Counts counts;
  LoginThrottle t(*counts.store);
  for (int i = 0; i < 9; ++i) t.failed("cat", "a", 1000);
  EXPECT_TRUE(t.check("cat", "b", 1000).slow);
  // A failure exactly kWindow old no longer counts.
  EXPECT_FALSE(t.check("cat", "b", 1000 + LoginThrottle::kWindow).slow);
  for (int i = 0; i < 9; ++i) t.failed("dan", "c", 5000);
  t.succeeded("dan");
  // Nine and this one would make ten and a refusal, had the success not cleared the nine.
  t.failed("dan", "c", 5000);
  EXPECT_EQ(t.check("dan", "d", 5000).refusedFor, 0);
  EXPECT_FALSE(t.check("dan", "d", 5000).slow);
}

TEST(LoginThrottle, ServersSharingTheDatabaseCountTogether) {
  Counts counts;
  auto second = store::Store::open(*store::parseLocation(counts.db.url(), counts.dir.path() / "tarnek.db"));
  LoginThrottle a(*counts.store), b(*second);
  // b records three of the five and a two, so neither reaches five on its own.
  for (int i = 0; i < 5; ++i) (i % 2 ? a : b).failed("eve", "9.9.9.9", 1000);
  EXPECT_TRUE(a.check("eve", "8.8.8.8", 1000).slow);
  for (int i = 0; i < 5; ++i) (i % 2 ? a : b).failed("eve", "9.9.9.9", 1000);
  EXPECT_EQ(b.check("eve", "8.8.8.8", 1000).refusedFor, 60);
  a.succeeded("eve");
  EXPECT_EQ(b.check("eve", "8.8.8.8", 1061).refusedFor, 0);
  EXPECT_FALSE(b.check("eve", "8.8.8.8", 1061).slow);
}

}  // namespace
}  // namespace tk::server
