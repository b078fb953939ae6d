#pragma once
// A generated Steam install for the benchmarks: `manifests` app manifests spread over
// the Steam folder and further library folders, and a localconfig.vdf with the play
// history of `played` apps (every second app id from the first one on, so apps past the
// manifests are played but not installed). Gives every file it wrote.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tk::bench {

inline std::vector<std::string> makeSteamHome(const std::filesystem::path& steam,
                                              const std::vector<std::filesystem::path>& moreLibraries, int manifests,
                                              int played) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  auto write = [&](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    files.push_back(p.string());
  };
  std::vector<fs::path> libs = {steam};
  libs.insert(libs.end(), moreLibraries.begin(), moreLibraries.end());
  std::string folders = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < libs.size(); ++i)
    folders += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libs[i].string() +
               "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"123456789\"\n\t}\n";
  write(steam / "steamapps" / "libraryfolders.vdf", folders + "}\n");
  for (int i = 0; i < manifests; ++i) {
    std::string id = std::to_string(100000 + i);
    write(libs[i % libs.size()] / "steamapps" / ("appmanifest_" + id + ".acf"),
          "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"universe\"\t\t\"1\"\n\t\"LauncherPath\"\t\t\"C:\\\\Program Files "
          "(x86)\\\\Steam\\\\steam.exe\"\n\t\"name\"\t\t\"Generated Game " + id +
          "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Game " + id +
          "\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n\t\"LastPlayed\"\t\t\"1700000100\"\n\t\"SizeOnDisk\"\t\t\"" +
          std::to_string(1000000LL * i) + "\"\n\t\"buildid\"\t\t\"1234\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"" + id +
          "1\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"1234567890\"\n\t\t\t\"size\"\t\t\"1000\"\n\t\t}\n\t}\n}\n");
  }
  std::string apps;
  for (int i = 0; i < played; ++i)
    apps += "\t\t\t\t\t\"" + std::to_string(100000 + i * 2) +
            "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000200\"\n\t\t\t\t\t\t\"Playtime\"\t\t\"" +
            std::to_string(i) + "\"\n\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n"
            "\t\t\t\t\t\t}\n\t\t\t\t\t}\n";
  write(steam / "userdata" / "12345" / "config" / "localconfig.vdf",
        "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"apps\"\n"
        "\t\t\t\t{\n" + apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
  return files;
}

}  // namespace tk::bench
