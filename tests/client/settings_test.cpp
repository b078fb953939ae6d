// The settings store and GET/PUT /local/config, through HTTP on a real App.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_fixture.h"
#include "client/config.h"
#include "common/files.h"
#include "common/log.h"

namespace tk::client {
namespace {

using common::Json;
using test::AppServer;

constexpr const char* kBadServer = "server address must start with https:// (http:// only for a home network address)";
constexpr const char* kBadFolder = "folder paths must be full paths like D:\\Steam";

TEST(Settings, Defaults) {
  AppServer s;
  auto [status, body] = s.json("GET", "/local/config");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body["config"].dump(),
            R"({"server_url":"http://127.0.0.1:9","steam_path":"","prism_path":"","disabled":{},"owned":{},"auto_scan":true,"big_screen":false,"custom":null})");
  EXPECT_EQ(body["detected"].dump(), R"({"steam":"","prism":")" + (s.fixture.home / "share" / "PrismLauncher").string() + R"("})");
}

TEST(Settings, AFileWithOnlyAutoScan) {
  test::FixtureHome home;
  tk::test::TempDir dir;
  ASSERT_TRUE(common::writeFile(dir / "config.json", R"({"auto_scan": false})"));
  auto store = ConfigStore::loadConfig(dir.path(), "http://127.0.0.1:9");
  EXPECT_FALSE(store->get().auto_scan);
  EXPECT_EQ(store->get().server_url, "http://127.0.0.1:9");
  EXPECT_FALSE(store->get().big_screen) << "a file from before the big screen starts in the window";
}

// A settings file that can't be read still holds the user's hand-added games: it is kept
// aside, byte for byte, before anything is saved over it, and the log says where.
TEST(Settings, AnUnreadableFileIsKeptAsideBeforeAnySave) {
  test::FixtureHome home;
  tk::test::TempDir dir, logs;
  ASSERT_TRUE(common::logToFile(logs / "app.log"));
  const std::string cut = R"({"custom": [{"gid": "custom:1", "title": "Mine", "path": "C:\Games\mine.exe")";
  for (const std::string& bad : {cut, std::string(), std::string("[1, 2]"), std::string("\xff\xfe{")}) {
    ASSERT_TRUE(common::writeFile(dir / "config.json", bad));
    ASSERT_TRUE(common::writeFile(dir / "config.json.broken", "an older one"));
    auto store = ConfigStore::loadConfig(dir.path(), "http://127.0.0.1:9");
    EXPECT_TRUE(store->get().custom.empty());
    EXPECT_EQ(store->get().server_url, "http://127.0.0.1:9");
    ASSERT_TRUE(store->update([](Config& c) { c.auto_scan = false; }));
    EXPECT_EQ(common::readFile(dir / "config.json.broken").value_or("gone"), bad);
    EXPECT_FALSE(ConfigStore::loadConfig(dir.path(), "x")->get().auto_scan) << "the new file is read back";
  }
  common::closeLog();
  EXPECT_NE(common::readFile(logs / "app.log").value_or("").find("config.json couldn't be read; kept as config.json.broken"),
            std::string::npos);
}

TEST(Settings, PutChecksAndStores) {
  AppServer s;
  s.app->cfg().setSession("token-1");
  struct Case {
    std::string body;
    int status;
    std::string error;       // for a refusal
    std::string serverAfter; // stored address after the request
    bool signedIn;
  } cases[] = {
      {R"({"server_url":"http://127.0.0.1:9"})", 200, "", "http://127.0.0.1:9", true},  // same: stays in
      {R"({"server_url":"http://8.8.8.8"})", 400, kBadServer, "http://127.0.0.1:9", true},
      {R"({"server_url":"http://example.com"})", 400, kBadServer, "http://127.0.0.1:9", true},
      {R"({"server_url":"http://169.254.1.1"})", 400, kBadServer, "http://127.0.0.1:9", true},
      {R"({"server_url":"https://me:pw@example.com"})", 400, kBadServer, "http://127.0.0.1:9", true},
      {R"({"server_url":"ftp://example.com"})", 400, kBadServer, "http://127.0.0.1:9", true},
      {R"({"server_url":"https://"})", 400, kBadServer, "http://127.0.0.1:9", true},
      {R"({"server_url":"  http://192.168.1.20:8790///  "})", 200, "", "http://192.168.1.20:8790", false},
      {R"({"server_url":"http://[fd00::1]:80"})", 200, "", "http://[fd00::1]:80", false},
      {R"({"server_url":"http://localhost:8790"})", 200, "", "http://localhost:8790", false},
      {R"({"server_url":5})", 400, "invalid JSON", "http://localhost:8790", false},
      {"{", 400, "invalid JSON", "http://localhost:8790", false},
  };
  for (const auto& c : cases) {
    auto [status, body] = s.json("PUT", "/local/config", c.body);
    EXPECT_EQ(status, c.status) << c.body;
    if (!c.error.empty()) {
      EXPECT_EQ(body["error"], c.error) << c.body;
    } else {
      EXPECT_EQ(body["config"]["server_url"], c.serverAfter) << c.body;
    }
    EXPECT_EQ(s.app->cfg().get().server_url, c.serverAfter) << c.body;
    EXPECT_EQ(!s.app->cfg().session().empty(), c.signedIn) << c.body;
  }
}

TEST(Settings, PutFoldersAndMaps) {
  AppServer s;
  s.app->cfg().update([](Config& c) { c.custom.push_back({"custom:1", "Mine", "/x.exe", ""}); });
  for (const char* bad : {R"({"steam_path":"Steam"})", R"({"prism_path":"games\\prism"})"}) {
    auto [status, body] = s.json("PUT", "/local/config", bad);
    EXPECT_EQ(status, 400) << bad;
    EXPECT_EQ(body["error"], kBadFolder) << bad;
  }
  auto [status, body] = s.json("PUT", "/local/config",
                               R"({"steam_path":"D:\\Steam","prism_path":"/home/me/prism","disabled":{"steam":true},)"
                               R"("auto_scan":false,"custom":[]})");
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(body["config"]["steam_path"], "D:\\Steam");
  EXPECT_EQ(body["detected"]["steam"], "D:\\Steam");
  EXPECT_EQ(body["detected"]["prism"], "/home/me/prism");
  EXPECT_FALSE(body["config"]["auto_scan"]);
  EXPECT_EQ(body["config"]["custom"].size(), 1u) << "custom is not changed through this request";

  auto [s2, b2] = s.json("PUT", "/local/config", R"({"disabled":{"epic":true},"owned":{"gog":false},"steam_path":""})");
  EXPECT_EQ(b2["config"]["disabled"].dump(), R"({"epic":true})") << "the whole map is replaced";
  EXPECT_EQ(b2["config"]["owned"].dump(), R"({"gog":false})");
  EXPECT_EQ(b2["config"]["steam_path"], "");
  EXPECT_EQ(b2["detected"]["steam"], "") << "no Steam in the fixture home";

  // What was stored survives a restart, indented in config.json.
  auto text = common::readFile(s.dir / "config.json");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\n  \"disabled\": {\n    \"epic\": true\n  },"), std::string::npos) << *text;
  EXPECT_EQ(std::filesystem::status(s.dir / "config.json").permissions() & std::filesystem::perms::all,
            common::kPrivateFile);
  auto again = ConfigStore::loadConfig(s.dir.path(), "http://127.0.0.1:9");
  EXPECT_EQ(again->get().disabled, (std::map<std::string, bool>{{"epic", true}}));
  EXPECT_EQ(again->get().owned, (std::map<std::string, bool>{{"gog", false}}));
  EXPECT_EQ(again->env().owned, (std::map<std::string, bool>{{"gog", false}})) << "and reaches the scan";
  EXPECT_FALSE(again->get().auto_scan);
}

TEST(Settings, SessionFileHoldsOnlyProtectedBytes) {
  test::FixtureHome home;
  tk::test::TempDir dir;
  auto store = ConfigStore::loadConfig(dir.path(), "http://127.0.0.1:9");
  const std::string token = "tk-session-7f3a9c0e11";
  store->setSession(token);
  auto stored = common::readFile(dir / "session.dat");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find(token), std::string::npos);
  EXPECT_EQ(std::filesystem::status(dir / "session.dat").permissions() & std::filesystem::perms::all,
            common::kPrivateFile);
  EXPECT_EQ(ConfigStore::loadConfig(dir.path(), "x")->session(), token) << "read back at the next start";
  store->setSession("");
  EXPECT_FALSE(std::filesystem::exists(dir / "session.dat"));
  EXPECT_EQ(ConfigStore::loadConfig(dir.path(), "x")->session(), "");
}

TEST(Settings, ReadersNeverSeeAHalfWrittenFile) {
  test::FixtureHome home;
  tk::test::TempDir dir;
  auto store = ConfigStore::loadConfig(dir.path(), "http://127.0.0.1:9");
  ASSERT_TRUE(store->update([](Config& c) { c.custom.assign(100, {"custom:0", std::string(300, 'x'), "/p.exe", ""}); }));
  std::atomic<bool> stop = false;
  std::jthread writer([&] {
    for (int i = 0; !stop; ++i) (void)store->update([&](Config& c) { c.custom[0].gid = "custom:" + std::to_string(i); });
  });
  for (int reads = 0; reads < 100; ++reads) {
    auto text = common::readFile(dir / "config.json");
    ASSERT_TRUE(text);
    ASSERT_FALSE(Json::parse(*text, nullptr, false).is_discarded()) << "read a torn file";
  }
  stop = true;
}

TEST(PrivateHost, Table) {
  for (const char* yes : {"localhost", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.20", "127.0.0.1",
                          "::1", "fc00::1", "fdab::5", "::ffff:192.168.0.1"})
    EXPECT_TRUE(privateHost(yes)) << yes;
  for (const char* no : {"LOCALHOST", "8.8.8.8", "172.32.0.1", "169.254.1.1", "example.com", "fe80::1", "2001:db8::1",
                         "192.168.1", ""})
    EXPECT_FALSE(privateHost(no)) << no;
}

}  // namespace
}  // namespace tk::client
