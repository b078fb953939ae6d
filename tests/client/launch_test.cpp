// Starting, installing and opening folders, through HTTP on a real App with stand-in
// programs that record how they were started.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <fstream>

#include "app_fixture.h"
#include "common/files.h"
#include "scan/sqlite_fixture.h"
#include "scan/wine_prefix.h"
#include "support/process.h"
#include "upstream.h"

namespace tk::client {
namespace {

using common::Json;
using test::AppServer;
using test::windowsProgram;
namespace fs = std::filesystem;

// A Steam folder in the fixture home: app 440 installed, app 570 only played.
void steam(const test::FixtureHome& f) {
  // The open-folder test expects the folder that installdir names under steamapps/common. App 570
  // has no manifest, only playtime in a user's localconfig.vdf, which is why launching it opens
  // the install page instead.
  auto root = f.home / ".steam" / "steam";
  tk::test::writeText(root / "steamapps" / "appmanifest_440.acf", R"("AppState" { "appid" "440" "name" "TF2" "installdir" "tf2" })");
  fs::create_directories(root / "steamapps" / "common" / "tf2");
  tk::test::writeText(root / "userdata" / "1" / "config" / "localconfig.vdf",
        R"("UserLocalConfigStore" { "Software" { "Valve" { "Steam" { "apps" { "570" { "Playtime" "9" } } } } } })");
}

std::string gidBody(const std::string& gid) { return Json{{"gid", gid}}.dump(); }

// A wine in the fixture's bin folder that records its prefix, folder and arguments.
fs::path recordingWine(const fs::path& home) {
  const fs::path record = home / "wine.record";
  // Until this is called Wine counts as missing, since the fixture's bin folder is the whole PATH.
  // The script therefore uses only what the shell has built in. It appends, so a second start adds
  // to the record of the first.
  std::ofstream(home / "bin" / "wine") << "#!/bin/sh\n{ echo \"$WINEPREFIX\"; pwd; printf '%s\\n' \"$@\"; } >> '"
                                        << record.string() << "'\n";
  fs::permissions(home / "bin" / "wine", fs::perms::owner_all);
  return record;
}

TEST(Run, RefusesWhatScannersNeverMake) {
  tk::test::TempDir dir;
  tk::test::writeText(dir / "game.EXE", "");
  tk::test::writeText(dir / "tool.bat", "");
  struct Case {
    scan::Launch launch;
    std::string error;
  } cases[] = {
      {{"url", "STEAM://rungameid/1", {}, {}}, "blocked link"},
      {{"url", "https://example.com", {}, {}}, "blocked link"},
      {{"url", "file:///etc/passwd", {}, {}}, "blocked link"},
      {{"exe", (dir / "tool.bat").string(), {}, {}}, "not a program"},
      {{"exe", (dir / "missing.exe").string(), {}, {}}, "the program isn't there any more, rescan"},
      {{"shell", (dir / "tool.bat").string(), {}, {}}, "not a shortcut"},
      {{"EXE", (dir / "game.EXE").string(), {}, {}}, "unknown launch type"},
  };
  for (const auto& c : cases) {
    auto r = run(c.launch);
    ASSERT_FALSE(r) << c.launch.target;
    EXPECT_EQ(r.error().message, c.error) << c.launch.target;
  }
}

// On Linux a program of the system's own (a native game that itch installed) starts when
// it may be run; a file that may not is not a program.
TEST(Run, NativeProgramsOnLinux) {
  tk::test::TempDir dir;
  const fs::path game = dir / "game.x86_64", ran = dir / "ran";
  // The script writes its working folder, so the one file shows both that it ran and where.
  std::ofstream(game) << "#!/bin/sh\npwd > '" << ran.string() << "'\n";
  auto plain = run({"exe", game.string(), {}, {}});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "not a program");
  fs::permissions(game, fs::perms::owner_all);
  ASSERT_TRUE(run({"exe", game.string(), {}, dir.path().string()}));
  // run may return before the program has written its line, so the file is polled; the line break
  // at the end comes from pwd.
  EXPECT_TRUE(tk::test::eventually([&] { return common::readFile(ran).value_or("") == dir.path().string() + "\n"; },
                                   std::chrono::seconds(5)));
}

// On Linux a file named .exe is a Windows program for Wine, in the user's prefix, or it is
// refused; the system never runs it itself, so a script with that name never runs.
TEST(Run, WindowsProgramsOnLinuxOnlyThroughWine) {
  test::FixtureHome home;
  const fs::path dir = home.home / "games", ran = home.home / "ran";
  fs::create_directories(dir / "folder.exe");
  tk::test::writeText(dir / "game.exe", windowsProgram());
  std::ofstream(dir / "script.exe") << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
  fs::permissions(dir / "script.exe", fs::perms::owner_all);
  // The offset read at 0x3C is 0 here, so the signature is looked for at the start of the file,
  // where MZ stands.
  tk::test::writeText(dir / "dos.exe", "MZ" + std::string(0x40, '\0'));  // no PE signature where it points
  // Ends long before 0x3C, so there is no offset to read at all.
  tk::test::writeText(dir / "short.exe", "MZ");
  // Opening a pipe for reading normally waits until someone writes, and nobody does here, so a
  // check that simply opened the file would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.exe").c_str(), 0600), 0);

  auto refused = run({"exe", (dir / "game.exe").string(), {"-a"}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Wine is not installed");

  const fs::path record = recordingWine(home.home.path());
  // Wine is there now, so each of these is refused for what the file is. The last one is a folder,
  // which has the right name but no content to check.
  for (const char* name : {"script.exe", "dos.exe", "short.exe", "fifo.exe", "folder.exe"}) {
    auto r = run({"exe", (dir / name).string(), {}, {}});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "this file isn't a Windows program") << name;
  }
  // The fixture saved the old WINEPREFIX when it cleared it, so its destructor puts that back.
  platform::setEnv("WINEPREFIX", (home.home / "prefix").string());
  ASSERT_TRUE(run({"exe", (dir / "game.exe").string(), {"-a", "b c"}, {}}));
  // With no working folder given, the program's own folder is used. The last argument stays on one
  // line because it was passed as one, space included.
  std::string expected = (home.home / "prefix").string() + "\n" + dir.string() + "\n" + (dir / "game.exe").string() +
                         "\n-a\nb c\n";
  EXPECT_TRUE(tk::test::eventually([&] { return common::readFile(record).value_or("") == expected; },
                                   std::chrono::seconds(5)))
      << common::readFile(record).value_or("");
  EXPECT_FALSE(fs::exists(ran)) << "the script ran";
}

// The page is told why a hand-added file that is no program doesn't start.
TEST(Launch, AHandAddedExeThatIsNoProgramIsRefused) {
  AppServer s;
  // Wine is put in place so that the refusal can only be about the file.
  recordingWine(s.fixture.home.path());
  const fs::path script = s.fixture.home / "notes.exe";
  std::ofstream(script) << "#!/bin/sh\ntouch '" << (s.fixture.home / "ran").string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  auto [added, body] = s.json("POST", "/local/custom", Json{{"title", "Notes"}, {"path", script.string()}}.dump());
  ASSERT_EQ(added, 200) << body;
  auto res = s.window("POST", "/local/launch", gidBody(body["gid"]));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, R"({"error":"couldn't start it: this file isn't a Windows program"})" "\n");
  EXPECT_FALSE(fs::exists(s.fixture.home / "wine.record"));
  EXPECT_FALSE(fs::exists(s.fixture.home / "ran"));
}

// Each store address only in the form its scanner makes, ids percent-encoded.
TEST(Run, StoreAddressesInTheirScannersForms) {
  // allowedAddress judges the whole string, and nothing is opened here. 44a0 is no Steam id, and
  // whatever follows the expected end refuses the address: a further path, another parameter, a
  // line break. A character with a meaning of its own has to be percent-encoded: a%26b stands for
  // a&b, where a plain & would start another parameter.
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"steam://rungameid/440", true},
      {"steam://install/440", true},
      {"steam://rungameid/440//+connect 203.0.113.9:27015 -novid", false},
      {"steam://rungameid/440/../../openurl/https://example.com", false},
      {"steam://rungameid/440\n", false},
      {"steam://rungameid/", false},
      {"steam://rungameid/44a0", false},
      {"steam://run/440", false},
      {"steam://openurl/https://example.com", false},
      {"com.epicgames.launcher://apps/a%3Ab%3Ac?action=launch&silent=true", true},
      {"roblox-player:1", true},
      {"goggalaxy://openGameView/1207658924", true},
      {"goggalaxy://openGameView/", false},
      {"goggalaxy://openGameView/1/../../x", false},
      {"goggalaxy://runGame/1", false},
      {"origin2://game/launch?offerIds=Origin.OFR.50.0001", true},
      {"origin2://game/launch?offerIds=1&cmdParams=-evil", false},
      {"uplay://launch/635/0", true},
      {"uplay://launch/635/1", false},
      {"uplay://launch/6 35/0", false},
      {"amazon-games://play/amzn1.adg.product.a%20b", true},
      {"amazon-games://install/amzn1.adg.product.a", true},
      {"amazon-games://play/a?x=1", false},
      {"amazon-games://uninstall/a", false},
      {"itch://install?game_id=4", true},
      {"itch://install?game_id=4&upload_id=1", false},
      {"itch://launch?game_id=4", false},
      {"heroic://launch?appName=Hades&runner=legendary", true},
      {"heroic://launch?appName=a%26b&runner=sideload", true},
      {"heroic://launch?appName=Hades&runner=legendary&arg=-evil", false},
      {"heroic://launch?appName=Hades&runner=wine", false},
      {"lutris:rungameid/3", true},
      {"lutris:rungameid/3/../x", false},
      {"lutris:install/3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowedAddress(c.address), c.allowed) << c.address;
}

// A Windows store's game found in the Wine prefix starts through Wine in that prefix, or
// says that Wine is missing.
TEST(Launch, WindowsStoresThroughWine) {
  AppServer s;
  const fs::path home = s.fixture.home.path();
  scan::testing::WinePrefix prefix(home / ".wine");
  // The Ubisoft entry gives only a folder on drive D:, the GOG entry a program with its arguments;
  // that difference decides how each starts below.
  prefix.machine("Software\\Wow6432Node\\Ubisoft\\Launcher\\Installs\\635", "InstallDir", "D:/Far Cry 3/");
  fs::create_directories(prefix.d("Far Cry 3"));
  const std::string gog = "Software\\GOG.com\\Games\\100";
  prefix.machine(gog, "path", "C:\\GOG Games\\Hundred").machine(gog, "gameName", "Hundred");
  prefix.machine(gog, "exe", "C:\\GOG Games\\Hundred\\Hundred.exe").machine(gog, "launchParam", "-window \"a b\"");
  tk::test::writeText(prefix.c("GOG Games/Hundred/Hundred.exe"), windowsProgram());
  prefix.write();
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);

  // The scan finds the game without Wine; only starting it needs Wine.
  auto res = s.window("POST", "/local/launch", gidBody("ubisoft:635"));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, R"({"error":"couldn't start it: Wine is not installed"})" "\n");

  const fs::path record = recordingWine(home);
  // Links in the path are resolved, since the expected folder has to match what pwd prints in the
  // stub.
  const std::string c = fs::canonical(prefix.c("")).string();
  struct Case {
    std::string gid, recorded;
  } cases[] = {
      {"ubisoft:635", prefix.path() + "\n" + fs::current_path().string() + "\nstart\nuplay://launch/635/0\n"},
      {"gog:100", prefix.path() + "\n" + c + "/GOG Games/Hundred\nC:\\GOG Games\\Hundred\\Hundred.exe\n-window\na b\n"},
  };
  for (const auto& [gid, recorded] : cases) {
    // The stub appends, so the record of the last start has to go first.
    fs::remove(record);
    res = s.window("POST", "/local/launch", gidBody(gid));
    EXPECT_EQ(res.status, 200) << gid << res.body;
    EXPECT_TRUE(tk::test::eventually([&] { return common::readFile(record).value_or("") == recorded; }, std::chrono::seconds(5)))
        << gid << ": " << common::readFile(record).value_or("");
  }
}

// On Linux an address opens through xdg-open; when nothing opens it, through the
// launcher's Flatpak if it was found there, else the page is told what is missing.
TEST(Launch, LinuxAddressesThroughXdgOpenElseTheLaunchersFlatpak) {
  AppServer s;
  const fs::path home = s.fixture.home.path();
  // share is the fixture's XDG_DATA_HOME. The gid is built from the slug, lutris:osu, but the
  // address from the id, lutris:rungameid/3.
  scan::testing::sql(home / "share/lutris/pga.db",
                     "CREATE TABLE games (id, slug, name, installed); INSERT INTO games VALUES (3, 'osu', 'osu!', 1)");
  fs::create_directories(home / "Games/Hades");
  // This path lies in the Flatpak's own folder under .var/app, so the scan can tell that Heroic is
  // there as a Flatpak. Lutris's database lies outside such a folder, so its game gets no
  // fallback.
  tk::test::writeText(home / ".var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary/installed.json",
                      R"({"Hades":{"title":"Hades","install_path":")" + (home / "Games/Hades").string() + R"("}})");
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);
  auto launch = [&](const std::string& gid) { return s.window("POST", "/local/launch", gidBody(gid)); };

  struct Case {
    std::string gid, answer;
  } nothing[] = {
      {"lutris:osu", R"({"error":"couldn't start it: No program on this PC opens lutris: addresses"})"},
      {"epic:Hades", R"({"error":"couldn't start it: No program on this PC opens heroic:// addresses"})"},
  };
  // Neither xdg-open nor flatpak is in PATH yet, so even Heroic's game has no way to start.
  for (const auto& c : nothing) EXPECT_EQ(launch(c.gid).body, c.answer + "\n") << "no xdg-open: " << c.gid;

  // xdg-open finds no program for either; Heroic's Flatpak takes its address.
  s.fixture.stub("xdg-open", 4);
  s.fixture.stub("flatpak");
  // The stub's exit status 4 counts as nothing having opened the address.
  EXPECT_EQ(launch("lutris:osu").body, nothing[0].answer + "\n");
  EXPECT_EQ(launch("epic:Hades").status, 200);
  EXPECT_TRUE(tk::test::eventually([&] { return !s.fixture.recorded("flatpak").empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(s.fixture.recorded("flatpak"), fs::current_path().string() +
                                               "\nrun\ncom.heroicgameslauncher.hgl\n"
                                               "heroic://launch?appName=Hades&runner=legendary\n");

  // Writing the stub again replaces the script, so xdg-open now reports success.
  s.fixture.stub("xdg-open");
  EXPECT_EQ(launch("lutris:osu").status, 200);
  EXPECT_NE(s.fixture.recorded("xdg-open").find("\nlutris:rungameid/3\n"), std::string::npos);
}

TEST(Launch, AGameKnownOnlyFromTheFileRescansOnceThenStarts) {
  // The file has to be there before the App is created. Its entry has a title but nothing that
  // says how to start the game.
  AppServer s("1.0.2", [](const fs::path& data) {
    ASSERT_TRUE(common::writeFile(data / "scan.json", R"({"games":[{"gid":"custom:1","title":"Mine","installed":true}]})"));
  });
  const fs::path record = recordingWine(s.fixture.home.path());
  const fs::path game = s.fixture.home / "games" / "game.exe";
  tk::test::writeText(game, windowsProgram());
  // The program's path is set after the App was created, so a new scan is needed to pick it up.
  // The quotes keep the two words one argument.
  s.app->cfg().update([&](Config& c) { c.custom = {{"custom:1", "Mine", game.string(), R"(-x "two words")"}}; });
  auto before = s.app->lastScan();
  auto [status, body] = s.json("POST", "/local/launch", gidBody("custom:1"));
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(body.dump(), R"({"ok":true,"installing":false})");
  EXPECT_NE(s.app->lastScan(), before) << "one scan run brought the start instructions";
  ASSERT_TRUE(tk::test::eventually([&] { return fs::exists(record); }, std::chrono::seconds(5)));
  // The record exists as soon as the shell opens it, before all lines are written, so its text is
  // polled too. WINEPREFIX is unset in the fixture, which leaves .wine in the home as the prefix.
  EXPECT_TRUE(tk::test::eventually(
      [&] {
        return common::readFile(record).value_or("") == (s.fixture.home / ".wine").string() + "\n" +
                                                            (s.fixture.home / "games").string() + "\n" +
                                                            game.string() + "\n-x\ntwo words\n";
      },
      std::chrono::seconds(5)))
      << "started through Wine in its own folder with its arguments: " << common::readFile(record).value_or("");

  auto after = s.app->lastScan();
  // The member name is accepted in capitals too, and the start instructions that the first
  // launch's scan brought are still held.
  auto [again, body2] = s.json("POST", "/local/launch", R"({"GID":"custom:1"})");
  EXPECT_EQ(again, 200) << body2;
  EXPECT_EQ(s.app->lastScan(), after) << "no second scan";
}

TEST(Launch, Answers) {
  AppServer s;
  steam(s.fixture);
  s.fixture.stub("xdg-open");
  // It exists during the scan and is removed after it, so the scan's entry is out of date when the
  // launch comes.
  auto gone = s.fixture.home / "gone.exe";
  tk::test::writeText(gone, "");
  s.app->cfg().update([&](Config& c) {
    c.custom = {{"custom:gone", "Gone", gone.string(), ""}, {"custom:bat", "Bat", "/tools/run.bat", ""}};
  });
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);
  fs::remove(gone);

  // A body that can't be read, including a gid that is a number, is 400; an id the scan didn't
  // find is 404; a game that is known but doesn't start is 500. run.bat is handled as a shortcut,
  // hence its message.
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"{", 400, R"({"error":"invalid JSON"})"},
      {R"({"gid":7})", 400, R"({"error":"invalid JSON"})"},
      {gidBody("steam:999"), 404, R"({"error":"this game isn't on this PC"})"},
      {gidBody("custom:gone"), 500, R"({"error":"couldn't start it: the program isn't there any more, rescan"})"},
      {gidBody("custom:bat"), 500, R"({"error":"couldn't start it: not a shortcut"})"},
      {gidBody("steam:570"), 200, R"({"ok":true,"installing":true})"},
      {gidBody("steam:440"), 200, R"({"ok":true,"installing":false})"},
  };
  for (const auto& c : cases) {
    auto res = s.window("POST", "/local/launch", c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.answer + "\n") << c.body;
  }
  // The not-installed game opened its install page; the installed one started.
  std::string opened = s.fixture.recorded("xdg-open");
  // No polling here: the answer to a launch depends on xdg-open's exit status, so the stub has
  // finished by then.
  EXPECT_NE(opened.find("\nsteam://install/570\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("\nsteam://rungameid/440\n"), std::string::npos) << opened;
}

TEST(Launch, ThePlayedReportGoesOutOnlyForInstalledGames) {
  test::Upstream up;
  up.svr.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    up.record(req);
    res.set_content("{}", "application/json");
  });
  AppServer s;
  s.app->cfg().update([&](Config& c) { c.server_url = up.origin(); });
  s.app->cfg().setSession("tok");
  steam(s.fixture);
  s.fixture.stub("xdg-open");
  // The scan's own upload is answered too; only what comes after it counts here.
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);
  auto before = up.requests().size();
  // 570 goes first, so a report sent for it would be counted as well, and the last request seen
  // has to be 440's.
  EXPECT_EQ(s.json("POST", "/local/launch", gidBody("steam:570")).second["installing"], true);
  EXPECT_EQ(s.json("POST", "/local/launch", gidBody("steam:440")).second["installing"], false);
  ASSERT_TRUE(tk::test::eventually([&] { return up.requests().size() > before; }, std::chrono::seconds(5)));
  // The wait above ends at the first report. The pause gives a second, unwanted one time to arrive
  // before they are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto seen = up.requests();
  ASSERT_EQ(seen.size(), before + 1) << "one report, for the installed game only";
  EXPECT_EQ(seen.back().target, "/api/library/steam:440/played");
  // get_header_value comes from cpp-httplib's internal detail namespace, so an update of the
  // library can break this call.
  EXPECT_EQ(httplib::detail::get_header_value(seen.back().headers, "Cookie", 0, ""), std::string("tk_session=tok"));
}

TEST(Install, Answers) {
  AppServer s;
  steam(s.fixture);
  s.fixture.stub("xdg-open");
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);
  EXPECT_EQ(s.window("POST", "/local/install", gidBody("steam:440")).body, "{\"ok\":true}\n");
  EXPECT_NE(s.fixture.recorded("xdg-open").find("\nsteam://install/440\n"), std::string::npos);
  // An unknown game and an unreadable body get the same answer here, unlike in launch, which tells
  // 404 from 400.
  for (std::string body : {gidBody("steam:999"), std::string("not json")}) {
    auto res = s.window("POST", "/local/install", body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "{\"error\":\"install it from its own launcher\"}\n");
  }
  // A status other than 0 from xdg-open is a failure; the message comes without the prefix that
  // launching puts before it.
  s.fixture.stub("xdg-open", 3);
  auto failed = s.json("POST", "/local/install", gidBody("steam:440"));
  EXPECT_EQ(failed.first, 500);
  EXPECT_EQ(failed.second["error"], "No program on this PC opens steam:// addresses");
}

TEST(OpenFolder, Answers) {
  AppServer s;
  steam(s.fixture);
  s.fixture.stub("xdg-open");
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);
  auto folder = s.fixture.home / ".steam" / "steam" / "steamapps" / "common" / "tf2";
  EXPECT_EQ(s.window("POST", "/local/open-folder", gidBody("steam:440")).body, "{\"ok\":true}\n");
  EXPECT_NE(s.fixture.recorded("xdg-open").find("\n" + folder.string() + "\n"), std::string::npos);
  // 570 was only played, so the scan has no folder for it; an unreadable body gets the same
  // answer.
  EXPECT_EQ(s.window("POST", "/local/open-folder", gidBody("steam:570")).body,
            "{\"error\":\"no folder for this game\"}\n");
  EXPECT_EQ(s.window("POST", "/local/open-folder", "junk").body, "{\"error\":\"no folder for this game\"}\n");
  // The scan result still names the folder, so this shows that the disk is looked at again when
  // the request comes.
  fs::remove_all(folder);
  auto res = s.window("POST", "/local/open-folder", gidBody("steam:440"));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "{\"error\":\"the folder isn't there\"}\n");
}

}  // namespace
}  // namespace tk::client
