// Battle.net. Its agent keeps what is installed in C:\ProgramData\Battle.net\Agent\product.db,
// one protobuf message: repeated field 1 is a ProductInstall { 1 uid (text), 2 product
// code (text), 3 settings { 1 install path }, 4 cached product state { 1 base product
// state { 1 installed (bool), 2 playable (bool) } } }. The client itself is listed there
// too. The file holds no names, so titles come from a table of product codes. The
// client's %APPDATA%\Battle.net\Battle.net.config (JSON) keeps when each game was last
// played, under Games.<uid>.LastPlayed (Games.prometheus), Unix seconds as text; some
// configs key a game by its product code in lower case instead.
#include <algorithm>
#include <array>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "platform/platform.h"
#include "scan/protobuf.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {
namespace {

// The entries of the client itself and its helpers.
constexpr std::array<std::string_view, 4> kClientUIDs = {"agent", "battle.net", "bna", "bts"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTitles = {{
    {"pro", "Overwatch"},
    {"wtcg", "Hearthstone"},
    {"s2", "StarCraft II"},
    {"wow", "World of Warcraft"},
    {"d3", "Diablo III"},
    {"fen", "Diablo IV"},
    {"osi", "Diablo II: Resurrected"},
    {"hero", "Heroes of the Storm"},
    {"w3", "Warcraft III"},
    {"vipr", "Call of Duty: Black Ops 4"},
}};

bool flagOf(const ProtoMessage& m, std::uint32_t field) { return m.varint(field).value_or(0) != 0; }

}  // namespace

std::vector<BattlenetInstall> battlenetInstalls(std::string_view productDb) {
  std::vector<BattlenetInstall> out;
  for (auto entry : ReadProto(productDb).all(1)) {
    auto install = ReadProto(entry);
    BattlenetInstall b{std::string(install.bytes(1).value_or("")), std::string(install.bytes(2).value_or("")),
                       std::string(ReadProto(install.bytes(3).value_or("")).bytes(1).value_or(""))};
    auto state = ReadProto(ReadProto(install.bytes(4).value_or("")).bytes(1).value_or(""));
    const std::string uid = common::unicodeLower(b.uid);
    bool client = std::ranges::find(kClientUIDs, uid) != kClientUIDs.end();
    if (client || b.uid.empty() || b.code.empty() || b.folder.empty() || !flagOf(state, 1) || !flagOf(state, 2))
      continue;
    out.push_back(std::move(b));
  }
  return out;
}

std::string battlenetTitle(std::string_view code, std::string_view folder) {
  const std::string key = common::unicodeLower(code);
  for (const auto& [c, title] : kTitles)
    if (c == key) return std::string(title);
  // A game the table doesn't know yet still shows, by its folder's name.
  return trimTitle(lastPathPart(folder));
}

std::int64_t battlenetLastPlayed(std::string_view config, std::string_view uid, std::string_view code) {
  auto j = common::Json::parse(config, nullptr, false);
  if (!j.is_object()) return 0;
  auto games = j.find("Games");
  if (games == j.end() || !games->is_object()) return 0;
  auto lastPlayed = [&](const std::string& key) -> std::int64_t {
    auto game = games->find(key);
    if (key.empty() || game == games->end() || !game->is_object()) return 0;
    auto last = game->find("LastPlayed");
    if (last == game->end() || !last->is_string()) return 0;
    return std::max<std::int64_t>(0, parseInt64(last->get<std::string>()).value_or(0));
  };
  return std::max(lastPlayed(std::string(uid)), lastPlayed(common::unicodeLower(code)));
}

namespace {

// The client's program: Battle.net.exe beside the one its registry key names as its icon
// ("\"C:\\...\\Battle.net Launcher.exe\",0"), as the key writes it, else in the usual
// place; empty when neither is there.
std::string battlenetClient(const Env& env) {
  auto icon = registryOf(env).value(platform::RegistryRoot::LocalMachine,
                                    "SOFTWARE\\Blizzard Entertainment\\Battle.net\\Capabilities", "ApplicationIcon",
                                    platform::RegistryView::Bits32);
  if (icon) {
    std::string_view program = *icon;
    if (program.starts_with('"')) {
      program.remove_prefix(1);
      program = program.substr(0, program.find('"'));
    } else {
      program = program.substr(0, program.rfind(','));
    }
    if (auto cut = program.find_last_of("\\/"); cut != std::string_view::npos) {
      std::string client = joinPath({program.substr(0, cut), "Battle.net.exe"}, Flavour::Windows);
      if (exists(hostPath(env, client))) return client;
    }
  }
  if (env.win.program_files_x86.empty()) return {};
  return firstExisting({joinPath({env.win.program_files_x86, "Battle.net", "Battle.net.exe"})});
}

}  // namespace

ScanOutcome ScanBattlenet(const Env& env) {
  if (env.win.program_data.empty()) return {};
  std::string db = joinPath({env.win.program_data, "Battle.net", "Agent", "product.db"});
  if (!exists(db)) return {};
  ScanOutcome out;
  out.found = true;
  const std::string client = battlenetClient(env);
  const std::string config =
      env.win.app_data.empty() ? std::string() : readFile(joinPath({env.win.app_data, "Battle.net", "Battle.net.config"}));
  for (const auto& install : battlenetInstalls(readFile(db))) {
    std::string folder = hostPath(env, install.folder);
    if (folder.empty() || !exists(folder)) continue;
    Game g;
    g.gid = MakeGID("battlenet", install.uid);
    g.source = "battlenet";
    g.app_id = install.code;
    g.title = battlenetTitle(install.code, install.folder);
    g.installed = true;
    g.folder = folder;
    g.size_bytes = dirSize(folder, 20000);
    g.last_played = battlenetLastPlayed(config, install.uid, install.code);
    g.detail = "Battle.net";
    if (!client.empty()) g.launch = Launch{"exe", client, {"--exec=launch " + install.code}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan
