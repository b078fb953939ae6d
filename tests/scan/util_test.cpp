/*
 * Pins down the helpers a scan relies on: ids, titles, folder sizes, wildcard listing, parallel
 * loops, number parsing and careful file access. The tests share no state, and those that touch
 * the disk build their own tree in a TempDir, so their order doesn't matter. Bad input shows up as
 * an empty string, an empty list, zero or no value; only parallelFor is expected to throw. File
 * reads, copies and database opens on pipes or endless devices go through test::finishes, because
 * a mistake there would hang instead of failing.
 */
#include "scan/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>

#include <sys/stat.h>

#include "scan/sqlite_file.h"
#include "support/bounded.h"
#include "support/temp_dir.h"

namespace tk::scan {
namespace {

// An id of 1 to 100 plain characters is kept with its letter case. Anything else, the empty id
// included, becomes 20 hex digits, so a space or a long name can't reach the part after the colon.
TEST(MakeGID, PlainIdsStayAndOthersAreHashed) {
  std::string hundred(100, 'a');
  EXPECT_EQ(MakeGID("prism", "1.20-fabric"), "prism:1.20-fabric");
  EXPECT_EQ(MakeGID("epic", "Fortnite_x.Y"), "epic:Fortnite_x.Y");
  EXPECT_EQ(MakeGID("epic", hundred), "epic:" + hundred);
  // Lower-cased first, so both spellings give the first 10 bytes of SHA-1("my pack").
  EXPECT_EQ(MakeGID("modrinth", "My Pack"), "modrinth:94bd202bff35f0a3f883");
  EXPECT_EQ(MakeGID("modrinth", "MY PACK"), "modrinth:94bd202bff35f0a3f883");
  EXPECT_EQ(MakeGID("x", ""), "x:da39a3ee5e6b4b0d3255");  // SHA-1 of nothing
  EXPECT_EQ(MakeGID("x", hundred + "a"), "x:b48cdcf7f5d6fa3bb58f");  // 101 characters
  // Lower-casing has to cover letters outside ASCII too, or these two spellings would hash
  // differently.
  EXPECT_EQ(MakeGID("x", "ÄBC"), MakeGID("x", "äbc"));
}

TEST(TrimTitle, Cases) {
  // Control characters are dropped, not turned into spaces, so the tab leaves "HalfLife". A byte
  // that isn't UTF-8 becomes U+FFFD. The limit of 120 counts characters: 119 x's and "é" are 121
  // bytes but stay whole, and only "yy" is cut.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Half\tLife \n", "HalfLife"},
      {"\xC2\xA0 Portal\xE2\x80\x83", "Portal"},  // Unicode spaces trimmed
      {"Bad\xFF byte", "Bad\xEF\xBF\xBD byte"},
      {std::string(130, 'x'), std::string(120, 'x')},
      {std::string(119, 'x') + "é" + "yy", std::string(119, 'x') + "é"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimTitle(c.in), c.want) << c.in;
}

// Letter case is ignored, and "ost" counts only with a space before it: " Ostrich" in a later word
// matches, while "Ghost" and a leading "OSTrich" don't.
TEST(NotAGame, Words) {
  for (const char* t : {"Game Soundtrack", "Game OST", "Super Ostrich", "Steamworks Common Redistributables",
                        "Game Artbook", "Game Dedicated Server", "SteamVR"})
    EXPECT_TRUE(notAGame(t)) << t;
  for (const char* t : {"Ghost Hunter", "Portal 2", "OSTrich"}) EXPECT_FALSE(notAGame(t)) << t;
}

TEST(DirSize, CountsEntriesUpToTheLimit) {
  test::TempDir dir;
  // The temporary stream closes at the end of the statement, so the sizes are on disk before the
  // walk. The files hold 10, 20, 30, 40 and 50 bytes, 150 together.
  for (int i = 1; i <= 5; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << std::string(i * 10, 'x');
  // A limit of 3 is used up by the root, f1 and f2, which also requires entries to be taken in
  // name order.
  EXPECT_EQ(dirSize(dir.path().string(), 3), 10 + 20);  // the root is the first entry
  EXPECT_EQ(dirSize(dir.path().string(), 100), 150);
  std::filesystem::create_directories(dir / "a" / "b");
  std::ofstream(dir / "a" / "b" / "deep") << std::string(7, 'x');
  std::filesystem::create_symlink(dir / "f5", dir / "link");  // not followed
  // The 7 bytes of "deep" make 157, and the folders add nothing. The link adds the length of its
  // target's path, its own size on disk, and not the 50 bytes of f5 a second time.
  EXPECT_EQ(dirSize(dir.path().string(), 100), 157 + static_cast<std::int64_t>(std::filesystem::read_symlink(dir / "link").string().size()));
  EXPECT_EQ(dirSize((dir / "missing").string(), 10), 0);
}

// A tree deeper than the walk keeps folders open for, with a pipe beside a file: every
// level is reached, the entry limit holds across the depth where the walk changes its
// way, and the pipe counts nothing and isn't waited on.
TEST(DirSize, DeepTreesAndSpecialFiles) {
  test::TempDir dir;
  std::filesystem::path p = dir.path();
  for (int level = 0; level < 50; ++level) {
    p /= "d";
    std::filesystem::create_directories(p);
    std::ofstream(p / "f") << "xy";  // "d" sorts before "f": each file after the folders below it
  }
  // "pipe" sorts after "f" in the topmost folder, so it is entry 102, past the largest limit in
  // the loop below.
  ASSERT_EQ(::mkfifo((dir / "d" / "pipe").c_str(), 0600), 0);
  const std::string root = dir.path().string();
  EXPECT_EQ(dirSize(root, 1000), 100);
  // The root, then 50 folders down, then the files on the way back up: 2 × 50 + 1 entries.
  for (std::int64_t limit : {1, 30, 51, 52, 80, 99, 101})
    EXPECT_EQ(dirSize(root, limit), 2 * std::clamp<std::int64_t>(limit - 51, 0, 50)) << limit;
}

TEST(ListMatching, WildcardsInPartsOnly) {
  test::TempDir dir;
  auto base = dir / "lib [1]*?";  // odd characters in a fixed folder are taken as they are
  // Made out of order, so that the sorted results below can't come from the order of creation. "c"
  // gets no localconfig.vdf and must drop out of the listing.
  for (const char* u : {"b", "a", "c"}) std::filesystem::create_directories(base / "userdata" / u / "config");
  for (const char* u : {"b", "a"}) std::ofstream(base / "userdata" / u / "config" / "localconfig.vdf") << "x";
  std::ofstream(base / "appmanifest_20.acf") << "x";
  std::ofstream(base / "appmanifest_10.acf") << "x";
  // This name and the ".bak" one must not match: letter case counts, and a pattern has to cover
  // the whole name.
  std::ofstream(base / "AppManifest_5.acf") << "x";
  std::ofstream(base / "appmanifest_1.acf.bak") << "x";

  std::string b = base.string();
  EXPECT_EQ(listMatching(b, {"appmanifest_*.acf"}),
            (std::vector<std::string>{b + "/appmanifest_10.acf", b + "/appmanifest_20.acf"}));
  EXPECT_EQ(listMatching(b, {"userdata", "*", "config", "localconfig.vdf"}),
            (std::vector<std::string>{b + "/userdata/a/config/localconfig.vdf", b + "/userdata/b/config/localconfig.vdf"}));
  // "?" stands for exactly one character, here the 1 of 10 and the 2 of 20.
  EXPECT_EQ(listMatching(b, {"appmanifest_?0.acf"}).size(), 2u);
  EXPECT_TRUE(listMatching((dir / "none").string(), {"*"}).empty());
}

TEST(ParallelFor, EveryIndexOnceAndFailuresReachTheCaller) {
  // The sizes are nothing, a single index, one less than the 64 passed along, and far more than
  // it.
  for (std::size_t n : {0u, 1u, 63u, 10000u}) {
    // Atomic because the calls may come from several threads, where plain counters could lose an
    // increment and hide an index run twice. Reading them afterwards relies on parallelFor
    // returning only when the work is done.
    std::vector<std::atomic<int>> calls(n);
    parallelFor(n, 64, [&](std::size_t i) { ++calls[i]; });
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c == 1; })) << n;
  }
  EXPECT_THROW(parallelFor(10000, 64,
                           [](std::size_t i) {
                             // An exception that leaves a thread's own function ends the program,
                             // so it has to be carried back and thrown again in the caller with
                             // its type kept.
                             if (i == 100) throw std::bad_alloc();
                           }),
               std::bad_alloc);
}

// The whole text must be one number with at most one sign. One above INT64_MAX gives no value
// instead of being clamped, and the empty text isn't read as 0.
TEST(ParseInt64, DecimalOnly) {
  EXPECT_EQ(parseInt64("123"), 123);
  EXPECT_EQ(parseInt64("+5"), 5);
  EXPECT_EQ(parseInt64("-5"), -5);
  EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
  for (const char* bad : {"", "9223372036854775808", "1.5", " 1", "0x10", "+-1", "12a"})
    EXPECT_FALSE(parseInt64(bad)) << bad;
}

TEST(Helpers, ExistingPaths) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "pf2" / "Roblox");
  Env env;
  EXPECT_EQ(progFile({"Roblox"}, env), "");
  // Only the second folder holds Roblox, so the search must go on past a root without it.
  env.program_files = {(dir / "pf1").string(), (dir / "pf2").string()};
  EXPECT_EQ(progFile({"Roblox"}, env), (dir / "pf2" / "Roblox").string());
  EXPECT_EQ(firstExisting({"", (dir / "nope").string(), (dir / "pf2").string()}), (dir / "pf2").string());
  EXPECT_EQ(readFile((dir / "nope").string()), "");
  // The earliest possible time lets a missing file compare as no newer than a real one, without a
  // separate check.
  EXPECT_EQ(modTime((dir / "nope").string()), std::filesystem::file_time_type::min());
  std::ofstream(dir / "src") << "data";
  copyFile((dir / "src").string(), (dir / "dst").string());
  EXPECT_EQ(readFile((dir / "dst").string()), "data");
}

// What other programs leave where their files should be: a pipe that no one writes to
// (opening it waits for a writer), a device that never ends, a folder.
TEST(ReadFile, OnlyRegularFilesAndAtMostTheLimit) {
  test::TempDir dir;
  test::writeText(dir / "four", "data");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "pipe", dir / "to-pipe");
  fs::create_directory(dir / "folder");
  // A file above the limit is refused whole, not cut short: "data" is read at 4, and at 3 gives
  // nothing. Links are judged by what they lead to.
  struct Case {
    const char* name;
    std::size_t most;
    std::string want;
  } cases[] = {
      {"four", 4, "data"}, {"four", 3, ""}, {"pipe", kMaxSteamManifest, ""}, {"to-pipe", kMaxGamingRoot, ""},
      {"zero", kMaxStoreFile, ""}, {"folder", kMaxStoreFile, ""},
  };
  for (const auto& c : cases) {
    std::string path = (dir / c.name).string();
    EXPECT_EQ(test::finishes([&] { return readFile(path, c.most); }), c.want) << c.name << " " << c.most;
    test::finishes([&] {
      copyFile(path, (dir / "copy").string(), c.most);
      return 0;
    });
    // A refused copy must leave no file behind, not even an empty one.
    EXPECT_EQ(exists((dir / "copy").string()), !c.want.empty()) << "a copy of " << c.name;
    // Without this, the copy made from "four" at limit 4 would still be there when limit 3 expects
    // none. Removing a missing file is no error.
    fs::remove(dir / "copy");
  }
  // A database is opened by SQLite itself, which would wait on the pipe too.
  EXPECT_FALSE(test::finishes([&] { return SqliteFile::open((dir / "pipe").string()).has_value(); }));
  EXPECT_FALSE(test::finishes([&] { return SqliteFile::open((dir / "zero").string()).has_value(); }));
}

TEST(PictureInside, OnlyRealPlacesInsideTheFolders) {
  test::TempDir dir;
  // The results are resolved paths, so the expected ones start from the resolved folder, in case
  // the temporary folder itself lies behind a link.
  const fs::path store = dir / "store", real = fs::canonical(dir.path());
  test::writeText(store / "icons" / "a.png", "a");
  test::writeText(dir / "passport.png", "secret");
  test::writeText(dir / "store-other" / "b.png", "b");
  fs::create_symlink(dir / "passport.png", store / "icons" / "link.png");
  fs::create_symlink(store / "icons" / "a.png", dir / "outside-link.png");
  fs::create_directory_symlink(store, dir / "store-link");
  ASSERT_EQ(::mkfifo((store / "icons" / "pipe.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", store / "icons" / "zero.png");
  // The place is judged after resolving links and "..", on both the picture and the folder. The
  // "../.." path starts with the store's text yet ends outside it, and link.png lies inside but
  // leads out; both are refused. An empty folder name admits nothing and doesn't stop the search
  // through the later folders.
  struct Case {
    fs::path path;
    std::vector<std::string> folders;
    std::string want;
  } cases[] = {
      {store / "icons" / "a.png", {store.string()}, (real / "store" / "icons" / "a.png").string()},
      {store / "icons" / ".." / ".." / "passport.png", {store.string()}, ""},
      {dir / "passport.png", {store.string()}, ""},
      {store / "icons" / "link.png", {store.string()}, ""},
      {dir / "store-other" / "b.png", {store.string()}, ""},  // a name that only starts alike
      {dir / "store-other" / "b.png", {"", store.string(), (dir / "store-other").string()},
       (real / "store-other" / "b.png").string()},
      // Links to the store's own files, or to the store's folder, stay its pictures.
      {dir / "outside-link.png", {store.string()}, (real / "store" / "icons" / "a.png").string()},
      {dir / "store-link" / "icons" / "a.png", {(dir / "store-link").string()},
       (real / "store" / "icons" / "a.png").string()},
      {store / "icons" / "pipe.png", {store.string()}, ""},
      {store / "icons" / "zero.png", {store.string()}, ""},
      {store / "icons", {store.string()}, ""},
      {store / "icons" / "missing.png", {store.string()}, ""},
      {"", {store.string()}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    // A braced list has its length fixed where it is written, so the two counts in use have their
    // own calls. A case may hold one or three folders only, as the default reads indexes 0 to 2.
    switch (c.folders.size()) {
      case 1: got = pictureInside(c.path.string(), {c.folders[0]}); break;
      default: got = pictureInside(c.path.string(), {c.folders[0], c.folders[1], c.folders[2]}); break;
    }
    EXPECT_EQ(got, c.want) << c.path;
  }
}

}  // namespace
}  // namespace tk::scan
