#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tk::platform {
namespace {

TEST(WindowsBrowserCandidates, EdgeThenChromeInEachSetFolder) {
  EXPECT_EQ(windowsBrowserCandidates("C:\\Program Files (x86)", "C:\\Program Files", "C:\\Users\\me\\AppData\\Local"),
            (std::vector<std::string>{
                "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                "C:\\Users\\me\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe",
                "C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe",
            }));
  // ProgramFiles(x86) unset: the ProgramFiles pair, then the LOCALAPPDATA pair.
  auto two = windowsBrowserCandidates("", "C:\\Program Files", "D:\\Local");
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(two[0], "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(two[2], "D:\\Local\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_TRUE(windowsBrowserCandidates("", "", "").empty());
}

TEST(AppWindowArgs, TheSixArgumentsInOrder) {
  EXPECT_EQ(appWindowArgs("http://127.0.0.1:5/boot?t=ab", "/p/window"),
            (std::vector<std::string>{"--app=http://127.0.0.1:5/boot?t=ab", "--user-data-dir=/p/window",
                                      "--no-first-run", "--no-default-browser-check", "--window-size=1600,1000",
                                      "--disable-features=Translate"}));
  EXPECT_EQ(appWindowArgs("http://x/", "/p", true).back(), "--start-fullscreen");
}

TEST(FileURL, LinuxAndWindowsPathsPercentEncoded) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/home/me/.local/share/Tarnek Launcher/sign-in-1.html",
       "file:///home/me/.local/share/Tarnek%20Launcher/sign-in-1.html"},
      {"/tmp/a#b?c%d\\e", "file:///tmp/a%23b%3Fc%25d%5Ce"},
      {"/home/j\xc3\xb6rg/x", "file:///home/j%C3%B6rg/x"},
      {"C:\\Users\\me\\AppData\\Roaming\\Tarnek Launcher\\s.html",
       "file:///C:/Users/me/AppData/Roaming/Tarnek%20Launcher/s.html"},
      {"d:\\a:b", "file:///d:/a%3Ab"},
      {"\\\\host\\share\\s.html", "file://host/share/s.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileURL(c.path), c.url) << c.path;
}

TEST(InsideFolder, ByWholeNamesWithEitherSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    bool foldCase, inside;
  } cases[] = {
      {"C:\\Games\\Foo\\bin\\foo.exe", "C:\\Games\\Foo", true, true},
      {"C:\\Games\\FooBar\\foo.exe", "C:\\Games\\Foo", true, false},
      {"C:\\Games\\Foo", "C:\\Games\\Foo", true, false},
      {"c:\\games\\FOO\\foo.exe", "C:/Games/Foo/", true, true},
      {"C:\\Games\\Foo\\foo.exe", "C:\\Games\\\\Foo\\.", true, true},
      {"\\\\?\\C:\\Games\\Foo\\foo.exe", "C:\\Games\\Foo", true, true},
      {"C:\\Games\\Foo\\..\\Other\\x.exe", "C:\\Games\\Foo", true, false},
      {"C:\\Spiele\\Ärger\\x.exe", "c:\\spiele\\ärger", true, true},
      {"/opt/Game/x", "/opt/game", false, false},
      {"/opt/game/x", "/opt/game", false, true},
      {"/opt/game/x", "opt/game", false, false},
      {"/opt/game/x", "", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(insideFolder(c.path, c.folder, c.foldCase), c.inside) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace tk::platform
