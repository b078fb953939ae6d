// Saves under real faults: the server killed while versions are made and blobs stream in,
// and its disk filled up. Nothing is left half: every version is whole, every blob's file
// holds exactly the bytes of its name, and what was answered is kept.
#include <fstream>
#include <random>

#include "common/crypto.h"
#include "common/files.h"
#include "common/hex.h"
#include "fault_kit.h"

namespace tk::faults {
namespace {

std::string sha(std::string_view b) { return common::hexEncode(common::sha256(b)); }

// The engine is taken by reference, so each call goes on where the last one ended: one seed gives
// blobs that differ from each other yet are the same in every run.
std::string randomBytes(std::mt19937_64& rng, std::size_t n) {
  std::string b(n, '\0');
  for (auto& c : b) c = static_cast<char>(rng());
  return b;
}

// Every version has all its files, each naming a blob of the user's of its size, and
// every blob's file holds the bytes its name says.
void expectWhole(const std::filesystem::path& data, const std::string& when) {
  auto db = server::store::openSQLite((data / "tarnek.db").string());
  auto check = db->prepare("PRAGMA integrity_check");
  // ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
  // as well.
  ASSERT_TRUE(check.step());
  ASSERT_EQ(check.text(0), "ok") << when;
  // Column 1 is the count a version claims, column 2 the file rows it has, column 3 its rows
  // without a matching blob. The LEFT JOIN leaves b.sha256 null where the user has no blob of that
  // hash, or has one of another size, so a wrong size counts as missing too.
  auto versions = db->prepare(
      "SELECT v.id, v.files_count, (SELECT count(*) FROM save_files f WHERE f.version_id = v.id), "
      "(SELECT count(*) FROM save_files f LEFT JOIN save_blobs b ON b.user_id = v.user_id AND b.sha256 = f.sha256 "
      "AND b.size = f.size WHERE f.version_id = v.id AND b.sha256 IS NULL) FROM save_versions v");
  while (versions.step()) {
    EXPECT_EQ(versions.integer(1), versions.integer(2)) << "version " << versions.integer(0) << " " << when;
    EXPECT_EQ(versions.integer(3), 0) << "version " << versions.integer(0) << " names blobs it has not, " << when;
  }
  auto blobs = db->prepare("SELECT sha256, size FROM save_contents WHERE sha256 IS NOT NULL");
  while (blobs.step()) {
    std::string name = blobs.text(0);
    // A blob named ab12... is looked for at saves/ab/ab12..., under the first two digits of its
    // hash.
    auto bytes = common::readFile(data / "saves" / name.substr(0, 2) / name);
    ASSERT_TRUE(bytes) << name << " " << when;
    EXPECT_EQ(sha(*bytes), name) << when;
    EXPECT_EQ(static_cast<std::int64_t>(bytes->size()), blobs.integer(1)) << when;
  }
}

TEST(SavesFaults, KilledWhileVersionsAreMadeAndBlobsStreamIn) {
  test::TempDir dir;
  ServerProc server(dir / "data");
  ASSERT_NO_FATAL_FAILURE(server.start());
  User admin = administrator(server);
  std::mt19937_64 rng(20270104);
  // A game of 300 small files, stored once; each version changes a few of them.
  std::vector<std::string> small;
  for (int i = 0; i < 300; ++i) {
    small.push_back(randomBytes(rng, 2000));
    ASSERT_EQ(admin.putBytes("/api/saves/blobs/" + sha(small.back()), small.back()).status, 204);
  }
  constexpr int kKills = 6;
  std::int64_t newestAnswered = 0;
  int versionsAnswered = 0, blobsAnswered = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    std::atomic<bool> stop = false;
    std::vector<std::thread> work;
    // Set by the version thread alone and read after the join; 0 stands for no version answered in
    // this round.
    std::atomic<std::int64_t> answered = 0;
    work.emplace_back([&] {
      User u(server.port);
      u.session = admin.session;
      std::mt19937_64 mine(kill);
      for (int n = 0; !stop; ++n) {
        Json files = Json::array();
        // File i takes the content at (i + n + kill * 7) % 300: in round 1 the first version gives
        // f0 small[7] and f299 small[6], and the next one moves each file on by one. All these
        // contents were uploaded before the first round, so a version only has to name them.
        for (int i = 0; i < 300; ++i)
          files.push_back({{"path", "<base>/saves/f" + std::to_string(i)},
                           {"sha256", sha(small[(i + n + kill * 7) % small.size()])},
                           {"size", 2000},
                           {"mtime", n}});
        auto r = u.post("/api/saves/g/versions", {{"pc_id", "pc"}, {"pc_name", "PC"}, {"base", 0}, {"files", files}});
        if (r.status == 201) {
          answered = r.json()["id"].get<std::int64_t>();
          ++versionsAnswered;
        }
      }
    });
    // Large blobs, sent slowly enough that a kill often comes in the middle of one.
    work.emplace_back([&] {
      // A seed for each round keeps the blobs new, so that no upload repeats bytes an earlier
      // round stored.
      std::mt19937_64 mine(1000 + kill);
      while (!stop) {
        std::string big = randomBytes(mine, 3 << 20);
        User u(server.port);
        u.session = admin.session;
        if (u.putBytes("/api/saves/blobs/" + sha(big), big).status == 204) ++blobsAnswered;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 700));
    // Killed before the threads are told to stop, so that requests are still under way; with stop
    // set first they could end in peace.
    server.kill9();
    stop = true;
    for (auto& t : work) t.join();
    // Checked while the server is down, to see what the kill left before a new start can tidy it.
    ASSERT_NO_FATAL_FAILURE(expectWhole(dir / "data", "after kill " + std::to_string(kill)));
    ASSERT_NO_FATAL_FAILURE(server.start());
    // A round killed before its first answer leaves answered at 0; the maximum still holds the
    // server to versions answered in earlier rounds.
    newestAnswered = std::max<std::int64_t>(newestAnswered, answered);
    auto versions = admin.get("/api/saves/g/versions").json()["versions"];
    if (newestAnswered) {
      ASSERT_FALSE(versions.empty());
      // Newer is allowed: a version can be stored and the kill come before its answer. The check
      // relies on the list giving the newest first.
      EXPECT_GE(versions[0]["id"].get<std::int64_t>(), newestAnswered) << "an answered version is kept";
    }
    std::error_code ec;
    // is_empty sets ec and gives false when the directory is not there, and that passes as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "data" / "saves" / "tmp", ec) || ec) << "no unfinished upload stays";
  }
  report(std::to_string(kKills) + " kills while versions of 300 files were made and blobs of 3 MiB streamed in: " +
         std::to_string(versionsAnswered) + " versions and " + std::to_string(blobsAnswered) +
         " blobs answered; integrity_check ok, every version whole and every blob's file its name's bytes after each");
}

TEST(SavesFaults, AFullDiskAnswers503AndKeepsWhatWasStored) {
  test::TempDir dir;
  // Declared between dir and server because destruction runs backwards: the server object goes
  // first, then the mount, then the directory that holds it.
  SmallDisk disk(dir / "disk", 40);
  ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs root: " << std::strerror(errno);
  ServerProc server(dir / "disk" / "data");
  ASSERT_NO_FATAL_FAILURE(server.start());
  User admin = administrator(server);
  std::mt19937_64 rng(7);
  std::vector<std::string> stored;
  int full = 0;
  // 40 blobs of 2 MiB are twice what the disk holds, so a refusal has to come before the loop runs
  // out; the first one sets full and ends it.
  for (int i = 0; i < 40 && full == 0; ++i) {
    std::string b = randomBytes(rng, 2 << 20);
    auto r = admin.putBytes("/api/saves/blobs/" + sha(b), b);
    if (r.status == 204) stored.push_back(b);
    else if (r.status == 503 && r.error() == "the server's disk is full") ++full;
    else ADD_FAILURE() << r.status << " " << r.body;
  }
  EXPECT_EQ(full, 1) << "the disk filled up";
  ASSERT_NO_FATAL_FAILURE(expectWhole(dir / "disk" / "data", "on the full disk"));
  // What was stored stays whole and can still be named and read.
  Json files = Json::array();
  for (std::size_t i = 0; i < stored.size(); ++i)
    files.push_back({{"path", "<base>/f" + std::to_string(i)}, {"sha256", sha(stored[i])}, {"size", stored[i].size()}, {"mtime", 0}});
  auto v = admin.post("/api/saves/g/versions", {{"pc_id", "pc"}, {"pc_name", "PC"}, {"base", 0}, {"files", files}});
  // Making a version writes to the database, which is on the same full disk, so either answer is
  // accepted.
  if (v.status == 201) EXPECT_EQ(admin.get("/api/saves/blobs/" + sha(stored[0])).body, stored[0]);
  else EXPECT_EQ(v.error(), "the server's disk is full");
  report("disk full: " + std::to_string(stored.size()) + " blobs of 2 MiB stored, the next answered 503 \"the server's "
         "disk is full\"; the version of them answered " + std::to_string(v.status) + "; every stored blob whole");
}

}  // namespace
}  // namespace tk::faults
