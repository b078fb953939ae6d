#pragma once
// The scan records: one game as the scanners see it, how to start or install
// something, the outcome of a scan, and where each launcher keeps its data.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/game_record.h"
#include "common/json.h"

namespace tk::platform {
class Registry;
}

namespace tk::scan {

struct Launch {
  std::string kind;  // "url", "exe" or "shell"
  std::string target;
  std::vector<std::string> args;
  std::string dir;
  // Started through Wine in this prefix: a game of a Windows store found in the prefix on
  // Linux. The target, arguments and folder may be Windows paths, as the store wrote them.
  std::string wine_prefix;
  // An address's own launcher as a Flatpak app: started with `flatpak run` and the
  // address when no program on this system opens such addresses.
  std::string flatpak;
  bool operator==(const Launch&) const = default;
};

// The record that scan.json keeps and a sync sends, and what this PC alone needs.
struct Game : common::GameRecord {
  // Not written to JSON: a game read back from scan.json has none of these.
  std::optional<Launch> launch;
  std::optional<Launch> install;
  std::string folder;
  std::string icon_path;
  std::string poster_url;
  bool operator==(const Game&) const = default;
};

struct Result {
  std::vector<Game> games;
  std::vector<std::string> sources;
  std::map<std::string, std::string> errors;
  std::map<std::string, bool> found;
  std::int64_t at = 0;
};

// The folders of the stores made only for Windows, as paths of this system. On Windows
// the system's own; on Linux those inside the Wine prefix where such stores were
// installed, or none.
struct WindowsFolders {
  std::string program_data, app_data, local_app_data, program_files, program_files_x86, windows;
  std::string profile;  // the user's own folder (USERPROFILE)
  bool operator==(const WindowsFolders&) const = default;
};

struct Env {
  std::string steam_path;
  std::string epic_dir;
  std::string prism_path;
  std::vector<std::string> modrinth_dirs;
  std::string curseforge_dir;
  // Where the Windows launchers keep their programs: on Linux those of the Wine prefix
  // (none without one), whose programs then start through Wine.
  std::string local_app_data;
  std::vector<std::string> program_files;
  // The Windows stores read their files through `win` and their keys through `registry`
  // (none: no keys). On Linux `wine_prefix` names the prefix that all three come from, and
  // the Windows paths that the stores write are read through its drive links.
  WindowsFolders win;
  std::vector<std::string> fixed_drives;  // their roots, as paths of this system
  std::string wine_prefix;
  std::shared_ptr<const platform::Registry> registry;
  // Linux: the home folder, the XDG data and config homes, the Minecraft Launcher's
  // folders (native, Flatpak) and the folders of PATH; empty on Windows.
  std::string home, data_home, config_home;
  std::vector<std::string> minecraft_dirs;
  std::vector<std::string> path;
  std::map<std::string, bool> disabled;
  // Whether a scanner lists the games owned but not installed; true when not named.
  std::map<std::string, bool> owned;
  bool operator==(const Env&) const = default;
};

void to_json(common::Json& j, const Launch& l);
void to_json(common::Json& j, const Game& g);
void to_json(common::Json& j, const Result& r);

// Reads a Result as scan.json holds it; members of the wrong type make it unreadable.
common::Expected<Result> resultFromJSON(const common::Json& j);

// The games of a scan packed into one string, everything of each kept, to hold between
// uses: as records, every game and most of its texts are allocations of their own, and
// ten thousand games take about five times the room.
std::string packGames(const std::vector<Game>& games);
// The games that `packed` was made from; an error when it isn't a packing of games.
common::Expected<std::vector<Game>> unpackGames(std::string_view packed);

}  // namespace tk::scan
