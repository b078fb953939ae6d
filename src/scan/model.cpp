#include "scan/model.h"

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

}  // namespace tk::scan
