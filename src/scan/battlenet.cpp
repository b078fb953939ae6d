// Battle.net. Its agent keeps what is installed in C:\ProgramData\Battle.net\Agent\product.db,
// one protobuf message: repeated field 1 is a ProductInstall { 1 uid (text), 2 product
// code (text), 3 settings { 1 install path }, 4 cached product state { 1 base product
// state { 1 installed (bool), 2 playable (bool) } } }. The client itself is listed there
// too. The file holds no names, so titles come from a table of product codes. The
// client's %APPDATA%\Battle.net\Battle.net.config (JSON) keeps when each game was last
// played, under Games.<product code in lower case>.LastPlayed, Unix seconds as text.
#include <algorithm>
#include <array>
#include <utility>

#include "common/json.h"
#include "common/text.h"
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
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  auto cut = folder.find_last_of("\\/");
  return trimTitle(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

std::int64_t battlenetLastPlayed(std::string_view config, std::string_view code) {
  auto j = common::Json::parse(config, nullptr, false);
  if (!j.is_object()) return 0;
  auto games = j.find("Games");
  if (games == j.end() || !games->is_object()) return 0;
  auto game = games->find(common::unicodeLower(code));
  if (game == games->end() || !game->is_object()) return 0;
  auto last = game->find("LastPlayed");
  if (last == game->end() || !last->is_string()) return 0;
  return std::max<std::int64_t>(0, parseInt64(last->get<std::string>()).value_or(0));
}

}  // namespace tk::scan
