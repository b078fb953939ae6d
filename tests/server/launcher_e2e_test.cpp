// The launcher and the account server together: an account made through the program's
// forwarding, a scan synced into it, and a release signed by tools/release.sh, published through it and
// installed by the program from the server.
#include <fstream>

#include "release_samples.h"
#include "server_fixture.h"
#include "support/launcher_process.h"

namespace tk::server::testing {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) { return common::readFile(p).value_or(""); }

TEST(LauncherWithServer, RegistersSyncsItsScanAndInstallsAPublishedRelease) {
  TestServer s;
  test::RunningLauncher app(s.origin());
  ASSERT_FALSE(app.origin.empty());

  // Registering in the app window: the program keeps the session, the page never sees it.
  auto reg = app.call("POST", "/api/register",
                      Json{{"invite", s.firstInvite}, {"username", "owner"}, {"password", kPassword}}.dump(),
                      "application/json");
  ASSERT_EQ(reg.status, 200) << reg.body;
  EXPECT_EQ(reg.header("Set-Cookie"), "");
  auto me = app.call("GET", "/api/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(Json::parse(me.body)["user"]["role"], "admin");

  // A scan of the PC goes to the account: the first real sync.
  fs::path steam = app.dir / ".steam" / "steam";
  test::writeText(steam / "steamapps" / "libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\t{ \"path\" \"" + steam.string() + "\" }\n}\n");
  test::writeText(steam / "steamapps" / "appmanifest_440.acf",
                  "\"AppState\"\n{\n\t\"appid\"\t\"440\"\n\t\"name\"\t\"Team Fortress 2\"\n"
                  "\t\"SizeOnDisk\"\t\"1234\"\n}\n");
  auto scan = app.post("/local/scan");
  ASSERT_EQ(scan.status, 200) << scan.body;
  auto lib = app.call("GET", "/api/library");
  ASSERT_EQ(lib.status, 200) << lib.body;
  auto games = Json::parse(lib.body);
  ASSERT_EQ(games.size(), 1u) << lib.body;
  EXPECT_EQ(games[0]["gid"], "steam:440");
  EXPECT_EQ(games[0]["title"], "Team Fortress 2");
  EXPECT_EQ(games[0]["installed"], true);
  EXPECT_EQ(games[0]["size_bytes"], 1234);
  EXPECT_EQ(games[0]["cover"], "steam:440");

  // Releases made by the release tool, uploaded through the window as the panel does:
  // a newer Windows one and this program's own, of which the program is offered only
  // its own.
  auto sign = [&](const fs::path& exe, const std::string& version, const fs::path& out) {
    std::string cmd = std::string(TK_RELEASE_TOOL) + " sign '" TK_FIXTURES "/release-test.pem' '" + exe.string() + "' " +
                      version + " 'Better' '" + out.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  };
  auto upload = [&](const fs::path& out, const char* exeName) {
    return app.call("POST", "/api/admin/update",
                    releaseForm(readText(out / "release.json"), readText(out / "release.json.sig"), readText(out / exeName)),
                    formType());
  };
  fs::path windows = app.dir / "windows-build";
  std::ofstream(windows, std::ios::binary) << "MZ a Windows program\n";
  sign(windows, "9.9.10", app.dir / "signed-windows");
  auto win = upload(app.dir / "signed-windows", "TarnekLauncher.exe");
  ASSERT_EQ(win.status, 200) << win.body;
  EXPECT_EQ(Json::parse(win.body)["system"], "windows-x86_64");

  fs::path release = app.dir / "release-build";
  fs::copy_file(test::launcherUnderTest(), release);
  std::ofstream(release, std::ios::app) << "\nrelease 9.9.9\n";
  sign(release, "9.9.9", app.dir / "signed");
  auto published = upload(app.dir / "signed", "TarnekLauncher");
  ASSERT_EQ(published.status, 200) << published.body << readText(app.data / "app.log");
  EXPECT_EQ(Json::parse(published.body)["version"], "9.9.9");
  EXPECT_EQ(Json::parse(published.body)["system"], "linux-x86_64");

  auto check = app.call("GET", "/local/update");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(Json::parse(check.body)["available"], true);
  EXPECT_EQ(Json::parse(check.body)["version"], "9.9.9");

  auto installed = app.post("/local/update");
  ASSERT_EQ(installed.status, 200) << installed.body;
  EXPECT_EQ(readText(app.exe), readText(release)) << "the executable from the server was swapped in";
}

}  // namespace
}  // namespace tk::server::testing
