// Saves kept in the account: blobs, versions, what is kept and what goes, the ZIP, and
// every refusal leaving nothing behind.
#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/crypto.h"
#include "common/hex.h"
#include "saves.h"
#include "saves_bytes.h"
#include "server_fixture.h"
#include "support/raw_conn.h"

namespace tk::server::testing {
namespace {

// The server takes a blob only under this name, so tests compute it from the same bytes they send.
// Its digits must be lower-case, or the upload is refused with 400.
std::string sha(const std::string& bytes) { return common::hexEncode(common::sha256(bytes)); }

// Only the hash and size of `bytes` go into the entry, never the bytes, so it can describe a file
// that was not uploaded. The size always agrees with the bytes; a test that needs a wrong one
// writes the entry by hand.
Json file(const std::string& path, const std::string& bytes, std::int64_t mtime = 1'700'000'000) {
  return {{"path", path}, {"sha256", sha(bytes)}, {"size", bytes.size()}, {"mtime", mtime}};
}

// A base of 0 stands for no earlier version; a test that follows one passes that version's id.
// `files` must end up a JSON array, which a braced list of file() objects does.
Json version(Json files, std::int64_t base = 0) {
  return {{"pc_id", "desk-01"}, {"pc_name", "Desk"}, {"base", base}, {"files", std::move(files)}};
}

// Uploads each file's bytes; fails the test when one isn't taken.
void upload(User& u, const std::vector<std::string>& blobs) {
  for (const auto& b : blobs) {
    // EXPECT rather than ASSERT: a refused blob fails the test but the rest are still sent. A blob
    // the user already has also answers 204, so repeating an upload is no failure.
    auto r = u.putBytes("/api/saves/blobs/" + sha(b), b);
    EXPECT_EQ(r.status, 204) << r.body;
  }
}

// The entries of a ZIP: name, bytes and time.
struct ZipEntry {
  std::string data;
  std::int64_t mtime = 0;
};
// Keyed by the whole path inside the ZIP, so two entries of one name would collapse into the later
// one. Callers therefore check the number of entries as well as their contents.
std::map<std::string, ZipEntry> unzip(const std::string& zip) {
  std::map<std::string, ZipEntry> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    ZipEntry z{.mtime = archive_entry_mtime(e)};
    char buf[8192];
    // archive_read_data gives 0 at an entry's end and a negative number on an error. Both end the
    // loop, so a damaged entry shows up as data that is too short.
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) z.data.append(buf, static_cast<std::size_t>(n));
    // The name has to be taken before the next header is read, because libarchive reuses the entry
    // `e` points to.
    out[archive_entry_pathname_utf8(e)] = std::move(z);
  }
  archive_read_free(a);
  return out;
}

// 3,009 bytes, against 8 each for the other two, so a sum that leaves out or doubles one of them
// is easy to tell apart.
const std::string kSave1 = "slot one " + std::string(3000, 'x');
const std::string kSave2 = "slot two";
const std::string kConfig = "volume=3";

// One version's whole life in the order a client lives it: ask what is missing, upload, make the
// version, read it back, mark it, delete it. Each step relies on what the one before left in the
// account.
TEST(Saves, UploadVersionListAndRead) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  auto missing = ann.post("/api/saves/blobs/missing", {{"sha256", {sha(kSave1), sha(kSave2)}}});
  ASSERT_EQ(missing.status, 200) << missing.body;
  // The answer keeps the order of the question; comparing JSON arrays would fail on any other
  // order.
  EXPECT_EQ(missing.json()["missing"], (Json{sha(kSave1), sha(kSave2)}));
  upload(ann, {kSave1, kSave2});
  EXPECT_EQ(ann.post("/api/saves/blobs/missing", {{"sha256", {sha(kSave2), sha(kConfig)}}}).json()["missing"],
            (Json{sha(kConfig)}));
  // A blob sent again is taken, and counted once.
  upload(ann, {kSave1});

  Json files = {file("<winDocuments>/My Games/Skyrim/Saves/save 3.ess", kSave1), file("<base>/saves/slot2.dat", kSave2)};
  auto made = ann.post("/api/saves/steam:489830/versions", version(files));
  ASSERT_EQ(made.status, 201) << made.body;
  auto v = made.json();
  EXPECT_EQ(v["gid"], "steam:489830");
  EXPECT_EQ(v["pc_id"], "desk-01");
  EXPECT_EQ(v["pc_name"], "Desk");
  EXPECT_EQ(v["made_at"], s.clock.load());
  EXPECT_EQ(v["size"], kSave1.size() + kSave2.size());
  EXPECT_EQ(v["files_count"], 2);
  EXPECT_EQ(v["kept"], false);
  EXPECT_EQ(v["files"], files);

  // The same paths and hashes again are the newest version, not a new one.
  s.clock += 60;
  // The colon of the gid is percent-encoded here and plain above, and both must reach the same
  // game. The answer is 200 with the old id, where a version really made answers 201.
  auto again = ann.post("/api/saves/steam%3A489830/versions", version(files, v["id"].get<std::int64_t>()));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json()["id"], v["id"]);

  auto list = ann.get("/api/saves").json();
  // 3,009 + 8 = 3,017 bytes, although kSave1 was sent twice and a second version was asked for.
  EXPECT_EQ(list["used"], kSave1.size() + kSave2.size());
  // 2 GiB, the quota of a server whose options leave it alone.
  EXPECT_EQ(list["quota"], std::int64_t(2) << 30);
  ASSERT_EQ(list["games"].size(), 1u);
  EXPECT_EQ(list["games"][0]["gid"], "steam:489830");
  EXPECT_EQ(list["games"][0]["versions"], 1);
  EXPECT_EQ(list["games"][0]["size"], kSave1.size() + kSave2.size());
  // Lists give a version without its files, so the expected value is the full answer less that
  // member. Only reading a single version brings the files back.
  Json latest = v;
  latest.erase("files");
  EXPECT_EQ(list["games"][0]["latest"], latest);
  EXPECT_EQ(ann.get("/api/saves/steam:489830/versions").json(), (Json{{"versions", {latest}}}));
  std::string id = std::to_string(v["id"].get<std::int64_t>());
  EXPECT_EQ(ann.get("/api/saves/steam:489830/versions/" + id).json(), v);

  auto blob = ann.get("/api/saves/blobs/" + sha(kSave1));
  EXPECT_EQ(blob.status, 200);
  EXPECT_EQ(blob.body, kSave1);
  EXPECT_EQ(blob.header("Content-Type"), "application/octet-stream");
  // "private" keeps shared caches from storing someone's save. The age of 31,536,000 seconds is a
  // year, which is sound because the name is the hash of the content: other bytes would have
  // another name.
  EXPECT_NE(blob.header("Cache-Control").find("private"), std::string::npos);
  EXPECT_NE(blob.header("Cache-Control").find("max-age=31536000"), std::string::npos);

  // The kept mark, then the version and the game going.
  auto kept = ann.patch("/api/saves/steam:489830/versions/" + id, {{"kept", true}});
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.json()["kept"], true);
  // The version is marked kept at this point. The mark holds off the automatic removal of old
  // versions, not a deletion the owner asks for.
  EXPECT_EQ(ann.del("/api/saves/steam:489830/versions/" + id).status, 204);
  EXPECT_EQ(ann.get("/api/saves/steam:489830/versions/" + id).status, 404);
  EXPECT_EQ(ann.get("/api/saves/blobs/" + sha(kSave1)).status, 404) << "no version names it any more";
  EXPECT_EQ(ann.get("/api/saves").json()["used"], 0) << "its bytes stopped counting at once";
  EXPECT_EQ(ann.get("/api/saves").json()["games"], Json::array());
}

TEST(Saves, NobodyButTheOwnerReadsThem) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann"), bob = c.add("bob");
  upload(ann, {kSave1});
  auto v = ann.post("/api/saves/gog:1207658924/versions", version({file("<base>/a.sav", kSave1)})).json();
  std::string at = "/api/saves/gog:1207658924/versions/" + std::to_string(v["id"].get<std::int64_t>());
  // The administrator is tried like any other user: the role gives no way into someone's saves.
  for (User* other : {&bob, &c.admin}) {
    EXPECT_EQ(other->get("/api/saves/blobs/" + sha(kSave1)).status, 404);
    // 404 and not 403, so the answer is the same as for a version that doesn't exist and doesn't
    // tell that it does.
    EXPECT_EQ(other->get(at).status, 404);
    EXPECT_EQ(other->get(at + "/zip").status, 404);
    EXPECT_EQ(other->patch(at, {{"kept", true}}).status, 404);
    EXPECT_EQ(other->del(at).status, 404);
    EXPECT_EQ(other->get("/api/saves/gog:1207658924/versions").json()["versions"], Json::array());
    EXPECT_EQ(other->get("/api/saves").json()["games"], Json::array());
    // Someone else's blob is missing for them, and using it needs their own upload.
    EXPECT_EQ(other->post("/api/saves/blobs/missing", {{"sha256", {sha(kSave1)}}}).json()["missing"].size(), 1u);
    // Knowing the hash is not enough. The bytes are on the server through ann's upload, yet this
    // user has no blob of their own for it, so the version is refused as naming a file that wasn't
    // uploaded.
    EXPECT_EQ(other->post("/api/saves/x/versions", version({file("<base>/a.sav", kSave1)})).status, 409);
  }
  // A User made without an account has no session, hence 401 before any question of whose saves
  // these are.
  User nobody(s);
  EXPECT_EQ(nobody.get(at).status, 401);
  // Still there after the others' PATCH and DELETE attempts above.
  EXPECT_EQ(ann.get(at).status, 200);

  // The same bytes for another user are theirs too, counted against their space.
  upload(bob, {kSave1});
  EXPECT_EQ(bob.get("/api/saves").json()["used"], kSave1.size());
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 1) << "kept once for both";

  // The administrator's list of users shows each one's space used.
  auto users = c.admin.get("/api/admin/users").json();
  for (const auto& u : users)
    EXPECT_EQ(u["saves_used"], u["username"] == "admin" ? 0 : std::int64_t(kSave1.size())) << u["username"];
}

// Six versions under a limit of 3, with the second marked kept. Each has its own save file and all
// share one config file, so the test also shows what happens to a blob when only some of its
// versions go.
TEST(Saves, NewestVersionsAndKeptOnesStay) {
  TestServer s([](Options& o) { o.savesVersions = 3; });
  Community c(s);
  User ann = c.add("ann");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 6; ++i) {
    std::string bytes = "save number " + std::to_string(i);
    upload(ann, {bytes, kConfig});
    // Moves the clock so that each version has its own time; the new save bytes keep it from being
    // taken as the newest version again.
    s.clock += 100;
    auto r = ann.post("/api/saves/custom:abc/versions",
                      version({file("<xdgData>/game/save.dat", bytes), file("<xdgConfig>/game/config.ini", kConfig)}));
    ASSERT_EQ(r.status, 201) << r.body;
    ids.push_back(r.json()["id"].get<std::int64_t>());
    // Marked as soon as it is made, when there are only two versions and the limit of 3 can't have
    // removed it yet.
    if (i == 1) ASSERT_EQ(ann.patch("/api/saves/custom:abc/versions/" + std::to_string(ids[1]), {{"kept", true}}).status, 200);
  }
  std::vector<std::int64_t> left;
  auto versions = ann.get("/api/saves/custom:abc/versions").json();
  // The list comes newest first, which the comparison below depends on.
  for (const auto& v : versions["versions"]) left.push_back(v["id"].get<std::int64_t>());
  EXPECT_EQ(left, (std::vector<std::int64_t>{ids[5], ids[4], ids[3], ids[1]})) << "the newest three and the kept one";
  // The blobs of the versions removed are gone and uncounted; the shared one stays.
  for (int i : {0, 2}) EXPECT_EQ(ann.get("/api/saves/blobs/" + sha("save number " + std::to_string(i))).status, 404);
  // The config counts once however many versions name it: 8 bytes, plus four saves of 13 bytes
  // each, is 60. The game's size follows the same rule as the space used.
  std::int64_t want = kConfig.size();
  for (int i : {1, 3, 4, 5}) want += ("save number " + std::to_string(i)).size();
  auto list = ann.get("/api/saves").json();
  EXPECT_EQ(list["used"], want);
  EXPECT_EQ(list["games"][0]["size"], want);
  EXPECT_EQ(list["games"][0]["versions"], 4);

  // Deleting the game takes every version and every blob.
  EXPECT_EQ(ann.del("/api/saves/custom:abc").status, 204);
  EXPECT_EQ(ann.get("/api/saves").json()["used"], 0);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_files"), 0);
}

// Bytes are removed in two steps: a sweep marks those no user has, and a sweep some hours later
// deletes them. kSave1 loses its owner with the game, while kSave2 was uploaded but never named by
// a version, which leaves it the user's for a day.
TEST(Saves, BytesNobodyHasGoAfterAWhile) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  upload(ann, {kSave1, kSave2});
  auto v = ann.post("/api/saves/g/versions", version({file("<base>/a", kSave1)})).json();
  ASSERT_EQ(ann.del("/api/saves/g").status, 204);
  // With SQLite a blob is a file in a folder named by the first two digits of its hash. With
  // PostgreSQL the bytes are in save_parts and no such file ever exists, so the check below turns
  // on the database.
  std::filesystem::path stored = s.dir.path() / "saves" / sha(kSave1).substr(0, 2) / sha(kSave1);
  EXPECT_EQ(std::filesystem::exists(stored), !s.db.postgres());
  s.api->sweepSaves();  // marks the bytes nobody has
  // Both contents are still stored: the first sweep deletes nothing.
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 2);
  s.clock += 7 * 3600;
  s.api->sweepSaves();
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 1) << "the never-named upload is still the user's";
  EXPECT_FALSE(std::filesystem::exists(stored));
  // By now kSave2 has gone 31 hours without a version. It gets two sweeps with 7 hours between
  // them, as kSave1 did, since losing its owner and losing its bytes are separate steps.
  s.clock += 24 * 3600;
  s.api->sweepSaves();
  s.clock += 7 * 3600;
  s.api->sweepSaves();
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 0) << "an upload no version named for a day";
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_parts"), 0);
  EXPECT_EQ(ann.get("/api/saves").json()["used"], 0);
  // Sent again, the bytes are stored afresh.
  upload(ann, {kSave1});
  ASSERT_EQ(ann.post("/api/saves/g/versions", version({file("<base>/a", kSave1)})).status, 201);
  EXPECT_EQ(ann.get("/api/saves/blobs/" + sha(kSave1)).body, kSave1);
}

// Both users hold kSave2 and only ann holds kSave1. Her rows go with the account at once; the
// bytes wait for the sweeps, which must spare those bob still has.
TEST(Saves, ADeletedAccountTakesItsSaves) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann"), bob = c.add("bob");
  upload(ann, {kSave1, kSave2});
  upload(bob, {kSave2});
  ASSERT_EQ(ann.post("/api/saves/g/versions", version({file("<base>/a", kSave1), file("<base>/b", kSave2)})).status, 201);
  ASSERT_EQ(ann.del("/api/me", {{"password", kPassword}}).status, 204);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_versions"), 0);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_files"), 0);
  // save_blobs has a row for each user and hash, so ann's two go and bob's one remains, though it
  // names bytes she had as well.
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_blobs"), 1) << "bob's own stays";
  s.api->sweepSaves();
  s.clock += 7 * 3600;
  s.api->sweepSaves();
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 1) << "the bytes only ann had are gone";
  EXPECT_EQ(bob.get("/api/saves").json()["used"], kSave2.size());
}

TEST(Saves, ZipOfAVersion) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  std::string big(3 << 20, '\0');
  // Values run 0, 138, 25 and so on, repeating every 251 bytes. As 251 is prime and shares no
  // factor with a power-of-two buffer size, a block lost, repeated or swapped on the way changes
  // the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  upload(ann, {kSave1, kSave2, big, ""});
  Json files = {file("<base>/empty.lock", ""), file("<winDocuments>/My Games/Skyrim/Saves/save 3.ess", kSave1, 1'600'000'000),
                file("<steamUserdata>/38177241/400/remote/cloud.sav", kSave2, 1'650'000'000),
                file("<base>/big.dat", big, 1'700'000'000)};
  // Set before the version is made, because the date in the ZIP's name comes from it.
  s.clock = 1'767'225'600;  // 2026-01-01 00:00 UTC
  auto v = ann.post("/api/saves/steam:400/versions", version(files)).json();
  auto zip = ann.get("/api/saves/steam:400/versions/" + std::to_string(v["id"].get<std::int64_t>()) + "/zip");
  ASSERT_EQ(zip.status, 200) << zip.body;
  EXPECT_EQ(zip.header("Content-Type"), "application/zip");
  EXPECT_NE(zip.header("Content-Disposition").find("filename=\"steam:400 saves 2026-01-01.zip\""), std::string::npos)
      << zip.header("Content-Disposition") << ": a game not in the library is named by its gid";
  auto entries = unzip(zip.body);
  // Has to come before the lookups: operator[] on a map adds an empty entry for a name that isn't
  // there.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries["base/empty.lock"].data, "") << "an empty file is a file too";
  // The placeholder's angle brackets are dropped and its name becomes the top folder, so files of
  // different placeholders stay apart in the ZIP.
  EXPECT_EQ(entries["winDocuments/My Games/Skyrim/Saves/save 3.ess"].data, kSave1);
  EXPECT_EQ(entries["winDocuments/My Games/Skyrim/Saves/save 3.ess"].mtime, 1'600'000'000);
  EXPECT_EQ(entries["steamUserdata/38177241/400/remote/cloud.sav"].data, kSave2);
  EXPECT_EQ(entries["base/big.dat"].data, big);
  EXPECT_EQ(entries["base/big.dat"].mtime, 1'700'000'000);
}

TEST(Saves, RefusedUploadsKeepNothing) {
  TestServer s([](Options& o) {
    o.savesMaxFile = 10'000'000;
    o.savesQuota = 12'000'000;
  });
  Community c(s);
  User ann = c.add("ann");
  // `big` is one byte over the file limit. `fits` and `more` are each under it, but together make
  // 13,000,000 bytes against a quota of 12,000,000, so the second is refused for space alone.
  std::string big(10'000'001, 'b'), fits(9'000'000, 'f'), more(4'000'000, 'm');
  struct Case {
    std::string name, body;
    int status;
    std::string error;
  } cases[] = {
      {"not-a-hash", "x", 400, "a blob's name is its SHA-256: 64 lower-case hexadecimal digits"},
      {"AB" + sha("x").substr(2), "x", 400, "a blob's name is its SHA-256: 64 lower-case hexadecimal digits"},
      {sha("something else"), "x", 400, "the file doesn't match its name"},
      {sha(big), big, 413, "this file is too big to back up"},
  };
  // The second name has the right length and fails only for its upper-case letters; the third is
  // well formed but belongs to other bytes.
  for (const auto& k : cases) {
    auto r = ann.putBytes("/api/saves/blobs/" + k.name, k.body);
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_EQ(r.error(), k.error) << k.name;
  }
  upload(ann, {fits});
  auto over = ann.putBytes("/api/saves/blobs/" + sha(more), more);
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.error(), "your saves would use more than your space (9 MB of 12 MB)") << "sizes as the page writes them";
  EXPECT_EQ(ann.get("/api/saves").json()["used"], fits.size());
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 1);
  // Two parts of 4,194,304 bytes hold 8,388,608, and the third holds the remaining 611,392.
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_parts"), s.db.postgres() ? 3 : 0) << "9 MB in parts of 4 MiB";

  // A body cut off midway: the sender stops after 500 of the 2,000 bytes it announced.
  {
    // A raw connection, since the request has to announce more than it sends. It therefore writes
    // out the session cookie and the X-TK header itself.
    test::Conn conn(s.port);
    std::string head = "PUT /api/saves/blobs/" + sha(more) + " HTTP/1.1\r\nHost: x\r\nX-TK: 1\r\nCookie: tk_session=" +
                       ann.session + "\r\nContent-Type: application/octet-stream\r\nContent-Length: 2000\r\n\r\n";
    ASSERT_TRUE(conn.send(head + more.substr(0, 500)));
    ::shutdown(conn.fd(), SHUT_WR);
    std::string answer = conn.read();
    // The server may close without a word or answer 400; what matters is that it stores nothing,
    // which the counts below check.
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400")) << answer;
  }
  ASSERT_TRUE(test::eventually([&] { return s.db.count("SELECT count(*) FROM save_contents") == 1; },
                               std::chrono::seconds(10)));
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_blobs"), 1);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_parts"), s.db.postgres() ? 3 : 0) << "9 MB in parts of 4 MiB";
  if (!s.db.postgres()) {
    // With an error_code, is_empty returns false instead of throwing when the folder can't be
    // read, so that case fails the check rather than ending the test with an exception.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(s.dir.path() / "saves" / "tmp", ec)) << "the cut upload's temporary file is gone";
  }

  // Backups off: a quota of 0 refuses every blob.
  TestServer off([](Options& o) { o.savesQuota = 0; });
  Community c2(off);
  User bob = c2.add("bob");
  auto r = bob.putBytes("/api/saves/blobs/" + sha(kSave2), kSave2);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.error(), "your saves would use more than your space (0 GB of 0 GB)");
}

TEST(Saves, RefusedVersionsMakeNothing) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  upload(ann, {kSave1, kSave2});
  // Gives the answer back for callers that look further than status and error. The body is cut to
  // 300 characters in messages because one of them lists 20,001 files.
  auto refused = [&](const Json& body, int status, const std::string& error) {
    auto r = ann.post("/api/saves/g/versions", body);
    EXPECT_EQ(r.status, status) << body.dump().substr(0, 300);
    EXPECT_EQ(r.error(), error) << body.dump().substr(0, 300);
    return r;
  };
  const std::string badPath = "a file's path isn't one this program can restore";
  // The last path is 7 + 1,018 = 1,025 bytes, one too many. "\x01" and "b" are separate literals
  // because a hex escape takes every hex digit after it and would read \x01b as one character.
  // \xc2\x85 is the control character U+0085 in UTF-8.
  for (std::string path : std::vector<std::string>{"", "/etc/passwd", "<base>", "<base>/", "<base>//a", "<base>/./a", "<base>/../a",
                           "<base>/a/..", "<base>/a\\b", "<base>/a\x01" "b", "<base>/a\x7f", "<base>/a\xc2\x85",
                           "<nothere>/a", "<Base>/a", "base/a", "C:/Users/a",
                           "<base>/" + std::string(1018, 'a')})
    refused(version({file(path, kSave1)}), 400, badPath);
  ASSERT_TRUE(validSavePath("<base>/" + std::string(1017, 'a'))) << "1,024 bytes is still a path";
  // Invalid UTF-8 can't be in a JSON text at all: refused before its path is looked at.
  std::string invalid = version({file("<base>/INVALID", kSave1)}).dump();
  // The bad bytes are put in after dump(), which by default throws on a string that isn't UTF-8.
  invalid.replace(invalid.find("INVALID"), 7, "\xff\xfe");
  EXPECT_EQ(ann.send("POST", "/api/saves/g/versions", invalid, "application/json").status, 400);
  EXPECT_FALSE(validSavePath("<base>/\xff\xfe"));
  // Each path is fine alone, but they differ only in case and would be one file on a file system
  // that ignores case.
  refused(version({file("<base>/Save.dat", kSave1), file("<base>/save.DAT", kSave2)}), 400, badPath);
  refused(version({{{"path", "<base>/a"}, {"sha256", "ABC"}, {"size", 1}, {"mtime", 1}}}), 400,
          "a file's sha256 isn't 64 lower-case hexadecimal digits");
  refused(version({{{"path", "<base>/a"}, {"sha256", sha(kSave1)}, {"size", kSave1.size() + 1}, {"mtime", 1}}}), 400,
          "a file's size isn't the size of its upload");
  Json tooMany = Json::array();
  // All entries name bytes that were uploaded, so the number of files is the only thing left to
  // refuse.
  for (int i = 0; i < 20'001; ++i) tooMany.push_back(file("<base>/f" + std::to_string(i), kSave1));
  refused(version(tooMany), 400, "a version has at most 20000 files");
  for (const char* pc : {"", "has space", "ünï", "x/y"}) {
    Json body = version({file("<base>/a", kSave1)});
    body["pc_id"] = pc;
    refused(body, 400, "pc_id is 1 to 64 letters, digits and dashes");
  }
  Json body = version({file("<base>/a", kSave1)});
  body["pc_id"] = std::string(65, 'a');
  refused(body, 400, "pc_id is 1 to 64 letters, digits and dashes");
  // Built anew, as the body before still has a bad pc_id, which would be reason enough for a
  // refusal.
  body = version({file("<base>/a", kSave1)});
  body["pc_name"] = std::string(101, 'n');
  refused(body, 400, "pc_name is 1 to 100 characters");
  // 100 characters is the most allowed, so this name passes and the error that comes back is about
  // `base`.
  body["pc_name"] = std::string(100, 'n');
  body["base"] = -1;
  refused(body, 400, "base is a whole number");

  auto r = refused(version({file("<base>/a", kSave1), file("<base>/b", kConfig), file("<base>/c", "never sent")}), 409,
                   "some files weren't uploaded");
  // Only the two absent hashes are listed, in the order of the files; kSave1 was uploaded and is
  // left out.
  EXPECT_EQ(r.json()["missing"], (Json{sha(kConfig), sha("never sent")}));
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_versions"), 0);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_files"), 0);

  // Lists of names: at most 10,000, each a SHA-256.
  Json names = Json::array();
  for (int i = 0; i < 10'001; ++i) names.push_back(sha(std::to_string(i)));
  EXPECT_EQ(ann.post("/api/saves/blobs/missing", {{"sha256", names}}).status, 400);
  // One name fewer makes exactly 10,000, which is accepted, and since none was uploaded all come
  // back as missing.
  names.erase(names.end() - 1);
  EXPECT_EQ(ann.post("/api/saves/blobs/missing", {{"sha256", names}}).json()["missing"].size(), 10'000u);
  EXPECT_EQ(ann.post("/api/saves/blobs/missing", {{"sha256", {"nothex"}}}).status, 400);
  EXPECT_EQ(ann.get("/api/saves/g/versions/99").status, 404);
  EXPECT_EQ(ann.get("/api/saves/g/versions/99").error(), "no such saves");
  EXPECT_EQ(ann.get("/api/saves/g/versions/x1").status, 404);
}

// A blob's file is given its name and flushed before the transaction that records the
// blob, so that uploads wait on the disk side by side. That transaction still finds the
// file at its place or puts it back (a sweep took bytes of that name meanwhile), and an
// upload refused there takes away the name it gave, unless someone's row names the bytes.
TEST(Saves, TheFileAtABlobsPlaceIsTheOneRecorded) {
  TestServer s;
  if (s.db.postgres()) GTEST_SKIP() << "blobs are files with SQLite only";
  Community c(s);
  c.add("ann");
  c.add("bob");
  // A second store on the running server's own database file. It lets the test call the steps of
  // an upload one by one and act between them, which a request over HTTP doesn't allow.
  auto store = store::Store::open({store::Dialect::SQLite, (s.dir.path() / "tarnek.db").string()});
  auto idOf = [&](const char* name) {
    auto conn = s.db.connect();
    auto q = conn->prepare("SELECT id FROM users WHERE username = ?1");
    q.bind(std::string(name)).step();
    return q.integer(0);
  };
  std::int64_t ann = idOf("ann"), bob = idOf("bob");
  const auto folder = s.dir.path() / "saves";
  SaveBytes bytes(*store, folder);
  auto placeOf = [&](const std::string& b) { return folder / sha(b).substr(0, 2) / sha(b); };
  // A file that isn't there reads as an empty string, so comparing with the expected bytes also
  // proves that it exists.
  auto read = [](const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Uploads `b` for `user` within `quota`; `meanwhile` runs between the flush and the store.
  auto put = [&](std::int64_t user, const std::string& b, std::int64_t quota, const std::function<void()>& meanwhile) {
    auto in = bytes.incoming(s.clock);
    in->write(b);
    in->finish(sha(b));
    if (meanwhile) meanwhile();
    std::int64_t used = 0;
    return store->storeBlob(user, sha(b), static_cast<std::int64_t>(b.size()), quota, s.clock, in->pending(),
                            [&](bool recorded) { in->settle(recorded); }, used);
  };
  const std::string swept = "taken meanwhile", leftover = "left by a killed server", refused = "over the quota";
  std::error_code ec;

  // Removing the file after finish() plays the sweep that takes it before the row is written.
  EXPECT_EQ(put(ann, swept, 1 << 20, [&] { std::filesystem::remove(placeOf(swept)); }), store::BlobOutcome::Stored);
  EXPECT_EQ(read(placeOf(swept)), swept) << "put back from the upload's own bytes";

  std::filesystem::create_directories(placeOf(leftover).parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the upload starts.
  std::ofstream(placeOf(leftover), std::ios::binary) << leftover;
  EXPECT_EQ(put(ann, leftover, 1 << 20, {}), store::BlobOutcome::Stored);
  EXPECT_EQ(read(placeOf(leftover)), leftover);

  // A quota of 1 byte refuses any of these texts, so finish() has placed a file that no row will
  // name.
  EXPECT_EQ(put(ann, refused, 1, {}), store::BlobOutcome::OverQuota);
  EXPECT_FALSE(std::filesystem::exists(placeOf(refused))) << "no row names those bytes";
  // The same refusal for bob, but ann's row names these bytes, so cleaning up after him must leave
  // the file alone.
  EXPECT_EQ(put(bob, swept, 1, {}), store::BlobOutcome::OverQuota);
  EXPECT_EQ(read(placeOf(swept)), swept) << "ann's blob keeps its file";
  EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp", ec)) << "no temporary name stays";
  EXPECT_EQ(s.db.count("SELECT count(*) FROM save_contents"), 2);
}

TEST(SavesRules, PortablePathsAndTexts) {
  EXPECT_EQ(zipEntryName("<winDocuments>/My Games/a.sav"), "winDocuments/My Games/a.sav");
  EXPECT_EQ(pathKey("<base>/ÄB/c.SAV"), pathKey("<base>/äb/C.sav"));
  // Units are decimal. Below 1,000,000,000 bytes sizes are rounded to whole MB, with anything
  // above zero shown as at least 1 MB; from there on they have three significant digits, so
  // 12,340,000,000 becomes 12.3 GB.
  struct {
    std::int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 GB"},         {1, "1 MB"},          {1'499'999, "1 MB"},       {1'500'000, "2 MB"},
               {999'000'000, "999 MB"}, {1'000'000'000, "1.00 GB"}, {12'340'000'000, "12.3 GB"}, {123'400'000'000, "123 GB"}};
  for (auto [bytes, text] : sizes) EXPECT_EQ(sizeText(bytes), text) << bytes;
  // The last second of 2025 in UTC, so a date worked out in a time zone ahead of it would come out
  // as 2026-01-01.
  EXPECT_EQ(zipFileName("Skyrim", 1'767'225'599), "Skyrim saves 2025-12-31.zip");
  // In the plain name each byte outside ASCII and each quote becomes an underscore, so the
  // two-byte é gives two. The filename* form carries the real name, percent-encoded as UTF-8.
  EXPECT_EQ(attachmentHeader("Café \"x\".zip"), "attachment; filename=\"Caf__ _x_.zip\"; filename*=UTF-8''Caf%C3%A9%20%22x%22.zip");
}

}  // namespace
}  // namespace tk::server::testing
