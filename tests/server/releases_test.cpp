// Publishing a signed release, and what the program and the landing page read of it.
#include <fstream>

#include "release_samples.h"
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

std::string exeBytes(char fill, std::size_t n) { return "MZ" + std::string(n, fill); }

TEST(Releases, NothingPublishedYet) {
  TestServer s;
  User anyone(s);
  EXPECT_EQ(anyone.get("/api/info").json(), (Json{{"app_version", ""}}));
  EXPECT_EQ(anyone.get("/api/update").json(),
            (Json{{"version", ""}, {"size", 0}, {"manifest", ""}, {"sig", ""}, {"notes", ""}}));
  EXPECT_EQ(anyone.get("/api/update/download").status, 404);
  EXPECT_EQ(anyone.get("/download/TarnekLauncher.exe").status, 404);
}

TEST(Releases, SignedReleaseIsPublishedAndReplaced) {
  TestServer s;
  Community c(s);
  std::string exe = exeBytes('a', 5000), manifest = manifestFor("1.2.3", exe);
  std::string sig = test::signRelease(manifest);
  auto r = c.admin.send("POST", "/api/admin/update", releaseForm(manifest, sig + "\n", exe), formType());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"version", "1.2.3"}, {"system", "windows-x86_64"}})) << "a manifest naming no system";

  User program(s);
  auto update = program.get("/api/update").json();
  EXPECT_EQ(update["version"], "1.2.3");
  EXPECT_EQ(update["size"], exe.size());
  EXPECT_EQ(update["manifest"], manifest) << "the manifest exactly as signed";
  EXPECT_EQ(update["sig"], sig);
  EXPECT_EQ(update["notes"], "Faster scans");
  EXPECT_EQ(program.get("/api/info").json()["app_version"], "1.2.3");
  // The download needs no header and no session.
  for (const char* path : {"/api/update/download", "/download/TarnekLauncher.exe"}) {
    auto d = program.get(path);
    EXPECT_EQ(d.status, 200) << path;
    EXPECT_EQ(d.body, exe) << path;
    EXPECT_EQ(d.header("Content-Length"), std::to_string(exe.size())) << path;
  }

  std::string next = exeBytes('b', 7000), m2 = manifestFor("1.2.4", next);
  ASSERT_EQ(c.admin.send("POST", "/api/admin/update", releaseForm(m2, test::signRelease(m2), next), formType()).status, 200);
  EXPECT_EQ(program.get("/api/update/download").body, next);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM executables"), 2) << "the replaced executable, kept for a while";
  s.clock += 3600;
  std::string third = exeBytes('c', 3000), m3 = manifestFor("1.2.5", third);
  ASSERT_EQ(c.admin.send("POST", "/api/admin/update", releaseForm(m3, test::signRelease(m3), third), formType()).status, 200);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM executables"), 2) << "the one replaced an hour ago is gone";
  EXPECT_EQ(s.db.count("SELECT count(*) FROM executable_chunks"), 2);
  EXPECT_EQ(c.admin.get("/api/admin/activity").json()[0]["action"], "release published");
}

// Each system has its newest release; a program that names no system is a Windows one
// from before Linux had releases.
TEST(Releases, EachSystemHasItsOwn) {
  TestServer s;
  Community c(s);
  std::string win = exeBytes('w', 4000), lin = "\x7f" "ELF" + std::string(3000, 'l');
  std::string mw = manifestFor("2.0.0", win, "windows-x86_64"), ml = manifestFor("2.1.0", lin, "linux-x86_64");
  auto upload = [&](const std::string& m, const std::string& exe) {
    return c.admin.send("POST", "/api/admin/update", releaseForm(m, test::signRelease(m), exe), formType());
  };
  auto w = upload(mw, win);
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.json(), (Json{{"version", "2.0.0"}, {"system", "windows-x86_64"}}));
  auto l = upload(ml, lin);
  ASSERT_EQ(l.status, 200) << l.body;
  EXPECT_EQ(l.json(), (Json{{"version", "2.1.0"}, {"system", "linux-x86_64"}}));

  User program(s);
  struct Case {
    const char* ask;
    std::string manifest, exe;
  } cases[] = {{"", mw, win}, {"?system=windows-x86_64", mw, win}, {"?system=linux-x86_64", ml, lin}};
  for (const auto& k : cases) {
    auto update = program.get(std::string("/api/update") + k.ask).json();
    EXPECT_EQ(update["manifest"], k.manifest) << k.ask;
    EXPECT_EQ(update["size"], k.exe.size()) << k.ask;
    EXPECT_EQ(program.get(std::string("/api/update/download") + k.ask).body, k.exe) << k.ask;
  }
  EXPECT_EQ(program.get("/download/TarnekLauncher.exe").body, win);
  auto d = program.get("/download/TarnekLauncher");
  EXPECT_EQ(d.body, lin);
  EXPECT_EQ(d.header("Content-Disposition"), "attachment; filename=\"TarnekLauncher\"");
  EXPECT_EQ(program.get("/api/info").json()["app_version"], "2.0.0") << "the landing page's Windows download";
  for (const char* path : {"/api/update?system=linux-arm64", "/api/update/download?system=", "/api/update?system=Windows"})
    EXPECT_EQ(program.get(path).status, 400) << path;

  // A newer Linux release replaces only Linux's; a day on, Windows's executable is
  // still there, however long ago it was uploaded.
  std::string lin2 = lin + "2", ml2 = manifestFor("2.1.1", lin2, "linux-x86_64");
  s.clock += 2 * 24 * 3600;
  ASSERT_EQ(upload(ml2, lin2).status, 200);
  s.clock += 2 * 3600;
  std::string lin3 = lin + "3", ml3 = manifestFor("2.1.2", lin3, "linux-x86_64");
  ASSERT_EQ(upload(ml3, lin3).status, 200);
  EXPECT_EQ(program.get("/api/update/download").body, win);
  EXPECT_EQ(program.get("/api/update/download?system=linux-x86_64").body, lin3);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM executables"), 3) << "Windows's, Linux's and the Linux one just replaced";

  std::string other = manifestFor("3.0.0", win, "linux-arm64");
  auto refused = upload(other, win);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.error(), "release.json names a system this server doesn't know");
  EXPECT_EQ(program.get("/api/update").json()["version"], "2.0.0");
}

TEST(Releases, RefusedUploadsLeaveThePublishedRelease) {
  TestServer s;
  Community c(s);
  std::string exe = exeBytes('a', 100), manifest = manifestFor("2.0.0", exe), sig = test::signRelease(manifest);
  ASSERT_EQ(c.admin.send("POST", "/api/admin/update", releaseForm(manifest, sig, exe), formType()).status, 200);

  std::string other = exeBytes('z', 100), m3 = manifestFor("3.0.0", other), s3 = test::signRelease(m3);
  std::string tampered = m3;
  tampered.replace(tampered.find("3.0.0"), 5, "3.0.1");
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"bad signature", releaseForm(tampered, s3, other), "release signature is not valid"},
      {"another executable", releaseForm(m3, s3, other + "x"), ""},
      {"missing part", formPart("manifest", "release.json", m3) + formPart("sig", "release.json.sig", s3) + formEnd(),
       "send the release as a form with manifest, sig and exe"},
      {"form without its end", releaseForm(m3, s3, other).substr(0, 300), ""},
      {"form with parts of another boundary", "--other\r\n" + releaseForm(m3, s3, other).substr(2), ""},
  };
  for (const auto& k : cases) {
    auto r = c.admin.send("POST", "/api/admin/update", k.body, formType());
    EXPECT_EQ(r.status, 400) << k.name;
    if (!k.error.empty()) {
      EXPECT_EQ(r.error(), k.error) << k.name;
    }
    EXPECT_FALSE(r.error().empty()) << k.name;
  }
  EXPECT_EQ(c.admin.send("POST", "/api/admin/update", "{}", "application/json").status, 400);
  EXPECT_EQ(User(s).get("/api/update").json()["version"], "2.0.0");
  EXPECT_EQ(User(s).get("/api/update/download").body, exe);
  EXPECT_EQ(s.db.count("SELECT count(*) FROM executables"), 1) << "no upload leftovers";
}

TEST(Releases, ServerWithoutAKeyRefusesEveryRelease) {
  TestServer s([](Options& o) { o.releaseKey = ""; });
  Community c(s);
  std::string exe = exeBytes('a', 10), manifest = manifestFor("1.0.0", exe);
  auto r = c.admin.send("POST", "/api/admin/update", releaseForm(manifest, test::signRelease(manifest), exe), formType());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(User(s).get("/api/update").json()["version"], "");
}

// An older server kept the published executable as a file beside its SQLite database;
// the first start of this one takes it into the database.
TEST(Releases, AReleaseKeptAsAFileMovesIntoTheDatabase) {
  std::string exe = exeBytes('q', 3 << 20), manifest = manifestFor("0.9.0", exe);
  TestServer s([&](Options& o) {
    o.database = "";  // this comes only from SQLite installations
    auto store = store::Store::open({store::Dialect::SQLite, (o.data / "tarnek.db").string()});
    auto c = store::openSQLite((o.data / "tarnek.db").string());
    c->prepare("INSERT INTO releases (id, version, size, notes, manifest, sig, file, published_at) "
               "VALUES (1, '0.9.0', ?1, 'Older', ?2, 'c2ln', '0.9.0-ab12.exe', 1)")
        .bind(static_cast<std::int64_t>(exe.size()), manifest)
        .run();
    std::filesystem::create_directories(o.data / "releases");
    std::ofstream(o.data / "releases" / "0.9.0-ab12.exe", std::ios::binary) << exe;
  });
  EXPECT_EQ(User(s).get("/api/update").json()["version"], "0.9.0");
  EXPECT_EQ(User(s).get("/api/update/download").body, exe);
  EXPECT_FALSE(std::filesystem::exists(s.dir.path() / "releases" / "0.9.0-ab12.exe"));
}

// A database of the servers that published one release for everyone: that release, and
// its stored executable, become Windows's.
TEST(Releases, TheReleaseOfAnOlderServerIsWindows) {
  std::string exe = exeBytes('o', 5000), manifest = manifestFor("1.5.0", exe);
  TestServer s([&](Options& o) {
    o.database = "";
    auto file = (o.data / "tarnek.db").string();
    store::Store::open({store::Dialect::SQLite, file});
    auto c = store::openSQLite(file);
    // The schema as the server before releases per system left it.
    std::int64_t version = 0;
    {
      auto v = c->prepare("PRAGMA user_version");
      ASSERT_TRUE(v.step());
      version = v.integer(0);
    }
    c->exec("DROP TABLE system_releases; PRAGMA user_version = " + std::to_string(version - 1));
    c->exec("INSERT INTO executables (id, created_at) VALUES (7, 1)");
    c->prepare("INSERT INTO executable_chunks (executable_id, seq, data) VALUES (7, 0, ?1)").bind(store::Blob{exe}).run();
    c->prepare("INSERT INTO releases (id, version, size, notes, manifest, sig, file, published_at, executable_id) "
               "VALUES (1, '1.5.0', ?1, 'Older', ?2, 'c2ln', '', 1, 7)")
        .bind(static_cast<std::int64_t>(exe.size()), manifest)
        .run();
  });
  User program(s);
  EXPECT_EQ(program.get("/api/update?system=windows-x86_64").json()["manifest"], manifest);
  EXPECT_EQ(program.get("/api/update/download").body, exe);
  EXPECT_EQ(program.get("/api/update?system=linux-x86_64").json()["manifest"], "");
  EXPECT_EQ(program.get("/download/TarnekLauncher").status, 404);
}

}  // namespace
}  // namespace tk::server::testing
