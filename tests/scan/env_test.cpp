#include "scan/env.h"

#include <gtest/gtest.h>

#include <set>

namespace tk::scan {
namespace {

EnvInputs windows(std::set<std::string> existing = {}) {
  EnvInputs in;
  in.flavour = Flavour::Windows;
  in.vars = {{"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
             {"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"},
             {"USERPROFILE", "C:\\Users\\me"},
             {"ProgramFiles", "C:\\Program Files"},
             {"ProgramFiles(x86)", "C:\\Program Files (x86)"}};
  in.exists = [existing](const std::string& p) { return existing.contains(p); };
  return in;
}

TEST(DefaultEnv, TheWindowsTable) {
  EnvInputs in = windows({"C:\\Program Files\\Steam"});
  Env env = defaultEnv(in, "", "");
  EXPECT_EQ(env.steam_path, "C:\\Program Files\\Steam");
  EXPECT_EQ(env.epic_dir, "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data");  // ProgramData unset
  EXPECT_EQ(env.prism_path, "C:\\Users\\me\\AppData\\Roaming\\PrismLauncher");
  EXPECT_EQ(env.modrinth_dirs, (std::vector<std::string>{"C:\\Users\\me\\AppData\\Roaming\\ModrinthApp",
                                                         "C:\\Users\\me\\AppData\\Roaming\\com.modrinth.theseus"}));
  EXPECT_EQ(env.curseforge_dir, "C:\\Users\\me\\curseforge\\minecraft\\Instances");
  EXPECT_EQ(env.local_app_data, "C:\\Users\\me\\AppData\\Local");
  EXPECT_EQ(env.program_files, (std::vector<std::string>{"C:\\Program Files", "C:\\Program Files (x86)"}));
  EXPECT_TRUE(env.disabled.empty());
  EXPECT_EQ(env.win, (WindowsFolders{"C:\\ProgramData", "C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\AppData\\Local",
                                     "C:\\Program Files", "C:\\Program Files (x86)", "C:\\Windows", "C:\\Users\\me"}))
      << "the Windows stores' folders are the system's own";
  EXPECT_EQ(env.wine_prefix, "");

  in.vars["ProgramData"] = "D:\\Data";
  in.vars.erase("ProgramFiles(x86)");
  in.registrySteam = "c:/program files (x86)/steam";  // Steam writes forward slashes
  env = defaultEnv(in, "", "");
  EXPECT_EQ(env.steam_path, "c:\\program files (x86)\\steam");
  EXPECT_EQ(env.epic_dir, "D:\\Data\\Epic\\EpicGamesLauncher\\Data");
  EXPECT_EQ(env.program_files, (std::vector<std::string>{"C:\\Program Files"}));

  // The user's folders win over what was found.
  env = defaultEnv(in, "E:\\Steam", "E:\\Prism");
  EXPECT_EQ(env.steam_path, "E:\\Steam");
  EXPECT_EQ(env.prism_path, "E:\\Prism");
  EXPECT_EQ(defaultEnv(windows(), "", "").steam_path, "") << "no registry value, no candidate";
}

}  // namespace
}  // namespace tk::scan
