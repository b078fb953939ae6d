// GOG. Every game that GOG Galaxy or one of GOG's offline installers put on the PC has a
// goggame-<product id>.info in its folder: JSON with the game's "name", its "gameId" and
// "rootGameId" (an add-on names the game it belongs to) and its "playTasks", the ways to
// start it; the primary one ("isPrimary") of type "FileTask" names a program by its
// "path" relative to the folder, with "arguments" and a "workingDir" of its own.
//
// What is installed: a key HKLM\SOFTWARE\GOG.com\Games\<product id> for each game
// (values gameName, path, exe, launchParam, workingDir, and dependsOn, which an add-on
// sets), written by Galaxy and the offline installers alike. Keys stay behind when a game's
// folder is deleted by hand.
//
// GOG Galaxy keeps the account's games in an SQLite file,
// ProgramData\GOG.com\Galaxy\storage\galaxy-2.0.db. Its games are "release keys": gog_<product id> for GOG's own,
// steam_..., epic_... for those of other stores it shows (left to their own scanners).
// Owned: ProductPurchaseDates.gameReleaseKey. Title and pictures: GamePieces (releaseKey,
// gamePieceTypeId, value: JSON) of the GamePieceTypes (id, type) "title" ({"title": ...})
// and "originalImages" ({"verticalCover": address, ...}). Play time:
// GameTimes.minutesInGame by releaseKey; last played: LastPlayedDates.lastPlayedDate by
// gameReleaseKey. Rows repeat for each account that used Galaxy on the PC.
#include <algorithm>
#include <set>

#include "common/json.h"
#include "common/url.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "scan/sqlite_file.h"
#include "scan/util.h"

namespace tk::scan {

std::optional<GogInfo> gogInfo(std::string_view text) {
  auto j = common::Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  GogInfo info;
  std::string gameId, rootGameId;
  if (!common::readMember(j, "name", info.name) || !common::readMember(j, "gameId", gameId) ||
      !common::readMember(j, "rootGameId", rootGameId))
    return std::nullopt;
  bool primary = false;
  if (const auto* tasks = common::member(j, "playTasks"); tasks && tasks->is_array()) {
    for (const auto& task : *tasks) {
      bool isPrimary = false;
      std::string type, path, arguments, workingDir;
      if (!task.is_object() || !common::readMember(task, "isPrimary", isPrimary) || !isPrimary ||
          !common::readMember(task, "type", type) || type != "FileTask" || !common::readMember(task, "path", path) ||
          path.empty() || !common::readMember(task, "arguments", arguments) ||
          !common::readMember(task, "workingDir", workingDir))
        continue;
      info.program = std::move(path);
      info.arguments = std::move(arguments);
      info.workingDir = std::move(workingDir);
      primary = true;
      break;
    }
  }
  info.addOn = !primary || (!rootGameId.empty() && rootGameId != gameId);
  return info;
}

namespace {

using platform::RegistryRoot;
using platform::RegistryView;

constexpr std::string_view kGamesKey = "SOFTWARE\\GOG.com\\Games";

// The product id of a GOG release key; empty for another store's.
std::string gogId(std::string_view releaseKey) {
  if (!releaseKey.starts_with("gog_") || releaseKey.size() == 4) return {};
  return std::string(releaseKey.substr(4));
}

// A string member of a piece's JSON value; empty when it has none.
std::string pieceMember(const std::string& value, const char* name) {
  auto j = common::Json::parse(value, nullptr, false);
  std::string out;
  if (!j.is_object() || !common::readMember(j, name, out)) return {};
  return out;
}

// GOG Galaxy's program, as a Windows path; empty when it isn't installed.
std::string galaxyClient(const Env& env) {
  const auto& reg = registryOf(env);
  for (auto view : {RegistryView::Bits32, RegistryView::Bits64}) {
    auto folder = reg.value(RegistryRoot::LocalMachine, "SOFTWARE\\GOG.com\\GalaxyClient\\paths", "client", view);
    if (!folder || folder->empty()) continue;
    std::string program = joinPath({*folder, "GalaxyClient.exe"}, Flavour::Windows);
    if (exists(hostPath(env, program))) return program;
  }
  return {};
}

}  // namespace

std::map<std::string, GalaxyGame> galaxyGames(const std::string& dbPath) {
  std::map<std::string, GalaxyGame> games;
  auto db = SqliteFile::open(dbPath);
  if (!db) return games;
  const std::string gogKeys = " LIKE 'gog\\_%' ESCAPE '\\'";
  // Each part of the database is read on its own: one that a newer Galaxy changed leaves
  // the others.
  db->query("SELECT gameReleaseKey FROM ProductPurchaseDates WHERE gameReleaseKey" + gogKeys,
            [&](const SqliteRow& r) {
              if (auto id = gogId(r.text(0)); !id.empty()) games[id].owned = true;
            });
  db->query(
      "SELECT GamePieces.releaseKey, GamePieceTypes.type, GamePieces.value FROM GamePieces JOIN GamePieceTypes ON "
      "GamePieces.gamePieceTypeId = GamePieceTypes.id WHERE GamePieceTypes.type IN ('title', 'originalImages') AND "
      "GamePieces.releaseKey" + gogKeys,
      [&](const SqliteRow& r) {
        auto id = gogId(r.text(0));
        if (id.empty()) return;
        auto& g = games[id];
        if (r.text(1) == "title" && g.title.empty()) g.title = trimTitle(pieceMember(r.text(2), "title"));
        if (r.text(1) == "originalImages" && g.cover.empty()) g.cover = pieceMember(r.text(2), "verticalCover");
      });
  db->query("SELECT releaseKey, minutesInGame FROM GameTimes WHERE releaseKey" + gogKeys, [&](const SqliteRow& r) {
    if (auto id = gogId(r.text(0)); !id.empty())
      games[id].minutes = std::max(games[id].minutes, std::max<std::int64_t>(0, r.integer(1)));
  });
  db->query("SELECT gameReleaseKey, lastPlayedDate FROM LastPlayedDates WHERE gameReleaseKey" + gogKeys,
            [&](const SqliteRow& r) {
              if (auto id = gogId(r.text(0)); !id.empty())
                games[id].lastPlayed = std::max(games[id].lastPlayed, parseTime(r.text(1)));
            });
  return games;
}

ScanOutcome ScanGog(const Env& env) {
  const auto& reg = registryOf(env);
  std::string dbPath = env.win.program_data.empty()
                           ? std::string()
                           : joinPath({env.win.program_data, "GOG.com", "Galaxy", "storage", "galaxy-2.0.db"});
  bool keys = reg.hasKey(RegistryRoot::LocalMachine, kGamesKey, RegistryView::Bits32) ||
              reg.hasKey(RegistryRoot::LocalMachine, kGamesKey, RegistryView::Bits64);
  if (!keys && !exists(dbPath)) return {};

  ScanOutcome out;
  out.found = true;
  auto galaxy = dbPath.empty() ? std::map<std::string, GalaxyGame>{} : galaxyGames(dbPath);
  const std::string client = galaxyClient(env);
  std::set<std::string> seen;
  for (auto view : {RegistryView::Bits32, RegistryView::Bits64}) {
    const std::string key(kGamesKey);
    for (const auto& id : reg.subkeys(RegistryRoot::LocalMachine, key, view)) {
      if (seen.contains(id)) continue;
      auto value = [&](const char* name) {
        return reg.value(RegistryRoot::LocalMachine, key + "\\" + id, name, view).value_or("");
      };
      std::string path = value("path");
      std::string folder = path.empty() ? std::string() : hostPath(env, path);
      if (!value("dependsOn").empty() || folder.empty() || !exists(folder)) continue;
      auto info = gogInfo(readFile(joinPath({folder, "goggame-" + id + ".info"}), kMaxInfoFile));
      if (info && info->addOn) continue;
      seen.insert(id);

      Game g;
      g.gid = MakeGID("gog", id);
      g.source = "gog";
      g.app_id = id;
      g.title = trimTitle(value("gameName"));
      if (g.title.empty() && info) g.title = trimTitle(info->name);
      if (g.title.empty()) g.title = trimTitle(lastPathPart(path));
      g.installed = true;
      g.folder = folder;
      g.size_bytes = dirSize(folder, 20000);
      g.detail = client.empty() ? "GOG installer" : "GOG Galaxy";
      if (!client.empty()) {
        g.launch = Launch{"exe", client, {"/command=runGame", "/gameId=" + id, "/path=" + path}, {}, env.wine_prefix};
      } else if (info) {
        std::string dir = joinPath({path, info->workingDir}, Flavour::Windows);
        g.launch = Launch{"exe", joinPath({path, info->program}, Flavour::Windows), splitCommandLine(info->arguments),
                          dir, env.wine_prefix};
      } else if (std::string exe = value("exe"); !exe.empty()) {
        std::string dir = value("workingDir");
        g.launch = Launch{"exe", exe, splitCommandLine(value("launchParam")), dir.empty() ? path : dir, env.wine_prefix};
      }
      if (auto it = galaxy.find(id); it != galaxy.end()) {
        g.playtime_min = it->second.minutes;
        g.last_played = it->second.lastPlayed;
        g.poster_url = it->second.cover;
      }
      out.games.push_back(std::move(g));
    }
  }
  for (const auto& [id, known] : galaxy) {
    if (!known.owned || seen.contains(id) || known.title.empty()) continue;
    Game g;
    g.gid = MakeGID("gog", id);
    g.source = "gog";
    g.app_id = id;
    g.title = known.title;
    g.playtime_min = known.minutes;
    g.last_played = known.lastPlayed;
    g.poster_url = known.cover;
    g.detail = "GOG Galaxy";
    g.install = Launch{"url", "goggalaxy://openGameView/" + common::escapeComponent(id), {}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan
