#pragma once
// A scan: every scanner of the table, one after another, each isolated from the others.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "scan/model.h"

namespace tk::scan {

struct ScanOutcome {
  std::vector<Game> games;
  bool found = false;
  std::optional<common::Error> error;
};

using Scanner = std::function<ScanOutcome(const Env&)>;

struct ScannerEntry {
  std::string name;
  Scanner scan;
};

// The scanners in their fixed order.
const std::vector<ScannerEntry>& scanners();

// Runs one scanner; anything it throws becomes the error "scanner crashed".
ScanOutcome safeScan(const Scanner& scanner, const Env& env);

// Runs the table over the environment and sorts the games by lower-cased title.
Result All(const Env& env);
Result runScanners(const std::vector<ScannerEntry>& table, const Env& env);

// The scanners.
ScanOutcome ScanSteam(const Env& env);

// The path of the localconfig.vdf changed last among Steam's accounts, or empty.
std::string newestLocalConfig(const std::string& steamPath);

ScanOutcome ScanEpic(const Env& env);
// Catalogue item id -> the address of its tall store poster.
std::map<std::string, std::string> epicPosters(const std::string& catcachePath);
// The launcher address that starts an Epic game.
std::string epicLaunchURL(std::string_view ns, std::string_view itemID, std::string_view appName);

ScanOutcome ScanPrism(const Env& env);
ScanOutcome ScanMinecraftLauncher(const Env& env);
// key=value lines, section headers skipped, all sections in one map.
std::map<std::string, std::string> iniValues(std::string_view text);
// "Fabric 1.20.1" from an instance's mmc-pack.json; empty when it isn't one.
std::string prismDetail(std::string_view mmcPack);
// The detail line of a Minecraft instance: loader and version.
std::string mcDetail(std::string_view loader, std::string_view version);

// One Modrinth App profile, from its database or its profile.json.
struct MrProfile {
  std::string path, name, icon, version, loader;
  std::int64_t lastPlayed = 0;
  std::int64_t playSecs = 0;
  bool operator==(const MrProfile&) const = default;
};
ScanOutcome ScanModrinth(const Env& env);
// The profiles in the app's database; none when the database can't be used.
std::optional<std::vector<MrProfile>> modrinthFromDB(const std::string& dbPath);
std::vector<MrProfile> modrinthFromJSON(const std::string& profilesDir);

// What a GOG game's goggame-<id>.info says: its name, whether it is an add-on (it
// belongs to another game, or has no primary play task to start it), and the primary
// play task's program (relative to the game's folder), arguments and working folder.
struct GogInfo {
  std::string name;
  bool addOn = false;
  std::string program, arguments, workingDir;
  bool operator==(const GogInfo&) const = default;
};
// None when the text is not such a file.
std::optional<GogInfo> gogInfo(std::string_view text);
// What GOG Galaxy's database knows of a GOG game.
struct GalaxyGame {
  bool owned = false;
  std::string title, cover;
  std::int64_t minutes = 0, lastPlayed = 0;
  bool operator==(const GalaxyGame&) const = default;
};
// By product id; none when the database can't be read.
std::map<std::string, GalaxyGame> galaxyGames(const std::string& dbPath);
ScanOutcome ScanGog(const Env& env);

// A game that Battle.net's product.db lists as installed and playable (the client's own
// entries left out): its uid, product code and folder as the file writes them.
struct BattlenetInstall {
  std::string uid, code, folder;
  bool operator==(const BattlenetInstall&) const = default;
};
std::vector<BattlenetInstall> battlenetInstalls(std::string_view productDb);
// The game's name from the table of product codes; the folder's name for a code it
// doesn't know.
std::string battlenetTitle(std::string_view code, std::string_view folder);
// When the game was last played, from Battle.net.config's text, under the game's uid or
// its lower-cased product code (the later of the two); 0 when it doesn't say.
std::int64_t battlenetLastPlayed(std::string_view config, std::string_view uid, std::string_view code);
ScanOutcome ScanBattlenet(const Env& env);

// An EA app game's installerdata.xml (UTF-8, or UTF-16 by its byte-order mark): its
// content ids and its title in English, else in the first language it has.
struct EaManifest {
  std::vector<std::string> contentIDs;
  std::string title;
  bool operator==(const EaManifest&) const = default;
};
// None when the text is not such a file or names no content id.
std::optional<EaManifest> eaManifest(std::string_view bytes);
ScanOutcome ScanEA(const Env& env);

ScanOutcome ScanUbisoft(const Env& env);

ScanOutcome ScanAmazon(const Env& env);

// An itch cave's program from its verdict: the first candidate's path under the base
// path; none when the verdict is not JSON or names no candidate.
std::optional<std::string> itchProgram(std::string_view verdict);
ScanOutcome ScanItch(const Env& env);

// What an Xbox package's appxmanifest.xml says; none when it is not one or lacks its
// name, publisher or application.
struct XboxManifest {
  std::string name, publisher, displayName, appId, logo;
  bool operator==(const XboxManifest&) const = default;
};
std::optional<XboxManifest> xboxManifest(std::string_view bytes);
// MicrosoftGame.config's DefaultDisplayName; empty when it has none.
std::string xboxConfigName(std::string_view bytes);
// The 13-character publisher id of a package family name.
std::string xboxPublisherId(std::string_view publisher);
// The first name that is not an "ms-resource:" reference, else the folder's name.
std::string xboxTitle(std::string_view displayName, std::string_view configName, std::string_view folder);
// The picture file of a package's logo, its largest ".scale-NNN" variant when it has
// them; empty when none is there or it is not PNG or JPEG.
std::string largestScale(const std::string& packageFolder, std::string_view logo);
ScanOutcome ScanXbox(const Env& env);
ScanOutcome ScanHeroic(const Env& env);
ScanOutcome ScanLutris(const Env& env);

ScanOutcome ScanCurseForge(const Env& env);
ScanOutcome ScanRoblox(const Env& env);
std::int64_t robloxLastPlayed(const Env& env);

}  // namespace tk::scan
