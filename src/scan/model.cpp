#include "scan/model.h"

#include <algorithm>
#include <array>

namespace tk::scan {

using common::Json;

void to_json(Json& j, const Launch& l) {
  j = Json{{"kind", l.kind}, {"target", l.target}};
  if (!l.args.empty()) j["args"] = l.args;
  if (!l.dir.empty()) j["dir"] = l.dir;
}

void to_json(Json& j, const Game& g) { common::to_json(j, static_cast<const common::GameRecord&>(g)); }

void to_json(Json& j, const Result& r) {
  j = Json::object();
  j["games"] = Json::array();
  for (const auto& g : r.games) j["games"].push_back(g);
  j["sources"] = Json::array();
  for (const auto& s : r.sources) j["sources"].push_back(s);
  j["errors"] = Json::object();
  for (const auto& [k, v] : r.errors) j["errors"][k] = v;
  j["found"] = Json::object();
  for (const auto& [k, v] : r.found) j["found"][k] = v;
  j["at"] = r.at;
}

namespace {

// Decoding in the manner of a typed record: absent or null members keep their zero
// value; a member of another type is an error.
struct Reader {
  const Json& j;
  bool ok = true;

  template <class T>
  void get(const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    try {
      out = it->template get<T>();
    } catch (const Json::exception&) {
      ok = false;
    }
  }
};

}  // namespace

common::Expected<Result> resultFromJSON(const Json& j) {
  if (!j.is_object()) return common::fail("scan result: not an object");
  Result out;
  Reader r{j};
  r.get("sources", out.sources);
  r.get("errors", out.errors);
  r.get("found", out.found);
  r.get("at", out.at);
  if (auto it = j.find("games"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return common::fail("scan result: games is not a list");
    for (const auto& item : *it) {
      Game g;
      if (common::readGameRecord(item, g)) return common::fail("scan result: bad game");
      out.games.push_back(std::move(g));
    }
  }
  if (!r.ok) return common::fail("scan result: bad member");
  return out;
}

namespace {

// Every member of a game, in the order packed, and of a way to start one: `f` is called
// with each.
template <class L, class F>
void eachLaunchMember(L& l, F& f) {
  for (auto* text : {&l.kind, &l.target}) f(*text);
  f(l.args);
  for (auto* text : {&l.dir, &l.wine_prefix, &l.flatpak}) f(*text);
}
template <class G, class F>
void eachMember(G& g, F& f) {
  for (auto* text : {&g.gid, &g.source, &g.title, &g.app_id}) f(*text);
  f(g.installed);
  for (auto* number : {&g.size_bytes, &g.last_played, &g.playtime_min}) f(*number);
  f(g.detail);
  for (auto* launch : {&g.launch, &g.install}) f(*launch);
  for (auto* text : {&g.folder, &g.icon_path, &g.poster_url}) f(*text);
}

// A count as 7 bits a byte, the last without the high bit; a number the same, its sign
// moved to the lowest bit; a flag as a byte. A text as how much it shares at its start
// with the text of the same place in the game before (the launcher's address, a folder
// of the same library) and the rest. `place` counts the texts of one game.
struct Packer {
  std::string& out;
  std::array<std::string_view, 24> before{};
  std::size_t place = 0;

  void operator()(std::size_t n) {
    for (; n >= 0x80; n >>= 7) out.push_back(static_cast<char>(n | 0x80));
    out.push_back(static_cast<char>(n));
  }
  void operator()(const std::string& s) {
    auto& last = before[std::min(place++, before.size() - 1)];
    auto shared = static_cast<std::size_t>(std::ranges::mismatch(s, last).in1 - s.begin());
    (*this)(shared);
    (*this)(s.size() - shared);
    out.append(s, shared);
    last = s;
  }
  void operator()(bool b) { out.push_back(b ? 1 : 0); }
  void operator()(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    (*this)(static_cast<std::size_t>((u << 1) ^ (v < 0 ? ~std::uint64_t(0) : 0)));
  }
  void operator()(const std::vector<std::string>& items) {
    (*this)(items.size());
    for (const auto& s : items) (*this)(s);
  }
  void operator()(const std::optional<Launch>& l) {
    (*this)(l.has_value());
    if (l) eachLaunchMember(*l, *this);
  }
};

struct Unpacker {
  std::string_view in;
  bool ok = true;
  std::array<std::string_view, 24> before{};
  std::size_t place = 0;

  bool take(std::size_t n) {
    ok = ok && n <= in.size();
    return ok;
  }
  void operator()(std::size_t& n) {
    n = 0;
    for (int shift = 0; take(1) && shift < 64; shift += 7) {
      auto byte = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
      n |= std::size_t(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return;
    }
    ok = false;
  }
  void operator()(std::string& s) {
    auto& last = before[std::min(place++, before.size() - 1)];
    std::size_t shared, rest;
    (*this)(shared);
    (*this)(rest);
    ok = ok && shared <= last.size();
    if (!take(rest)) return;
    s.reserve(shared + rest);
    s.assign(last.substr(0, shared)).append(in.substr(0, rest));
    in.remove_prefix(rest);
    last = s;
  }
  void operator()(bool& b) {
    if (!take(1)) return;
    b = in.front() != 0;
    in.remove_prefix(1);
  }
  void operator()(std::int64_t& v) {
    std::size_t u;
    (*this)(u);
    v = static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
  }
  void operator()(std::vector<std::string>& items) {
    std::size_t n;
    (*this)(n);
    // Each text takes two bytes at least: a count beyond what is left is no packing.
    if (!take(n)) return;
    items.resize(n);
    for (auto& s : items) (*this)(s);
  }
  void operator()(std::optional<Launch>& l) {
    bool present = false;
    (*this)(present);
    if (present) eachLaunchMember(l.emplace(), *this);
  }
};

}  // namespace

std::string packGames(const std::vector<Game>& games) {
  std::string out;
  Packer pack{out};
  pack(games.size());
  for (const auto& g : games) {
    pack.place = 0;
    eachMember(g, pack);
  }
  out.shrink_to_fit();
  return out;
}

common::Expected<std::vector<Game>> unpackGames(std::string_view packed) {
  Unpacker unpack{packed};
  std::size_t n = 0;
  unpack(n);
  std::vector<Game> games;
  if (!unpack.take(n)) return common::fail("packed games: cut short");
  games.resize(n);
  for (auto& g : games) {
    unpack.place = 0;
    eachMember(g, unpack);
  }
  if (!unpack.ok || !unpack.in.empty()) return common::fail("packed games: cut short or too long");
  return games;
}

}  // namespace tk::scan
