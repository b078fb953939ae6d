#include "saves_manifest.h"

#include <yaml.h>

#include <memory>

#include "common/text.h"

namespace tk::server {
namespace {

// The parser, fed from the source, counting what it reads between two events: libyaml
// holds a whole scalar before it gives it, so a scalar is bounded by refusing to read on
// once one token has taken more than its share.
class Events {
 public:
  Events(const ManifestSource& source, std::size_t token) : source_(source), token_(token) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input(&parser_, &Events::read, this);
  }
  ~Events() {
    if (held_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // The next event; none when the document can't be read on (`problem` says why).
  const yaml_event_t* next() {
    if (held_) yaml_event_delete(&event_);
    held_ = false;
    sinceEvent_ = 0;
    if (!yaml_parser_parse(&parser_, &event_)) {
      if (tooLong_) problem = "a value of the document is longer than " + std::to_string(token_) + " bytes";
      else
        problem = std::string("not YAML: ") + (parser_.problem ? parser_.problem : "unreadable") + " (line " +
                  std::to_string(parser_.problem_mark.line + 1) + ")";
      return nullptr;
    }
    held_ = true;
    return &event_;
  }

  std::string problem;

 private:
  static int read(void* self, unsigned char* buffer, size_t size, size_t* got) {
    auto* e = static_cast<Events*>(self);
    if (e->sinceEvent_ > e->token_) {
      e->tooLong_ = true;
      return 0;
    }
    *got = e->source_(reinterpret_cast<char*>(buffer), size);
    e->sinceEvent_ += *got;
    return 1;
  }

  const ManifestSource& source_;
  std::size_t token_;
  std::size_t sinceEvent_ = 0;
  bool tooLong_ = false;
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool held_ = false;
};

std::string_view scalarText(const yaml_event_t& e) {
  return {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
}

// A plain scalar as YAML's core schema types it: the manifest's ids are integers and its
// `cloud` values booleans; anything quoted is a text.
common::Json scalarValue(const yaml_event_t& e) {
  std::string_view t = scalarText(e);
  if (e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return std::string(t);
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") return nullptr;
  if (auto n = common::parseInt64(t)) return *n;
  return std::string(t);
}

// One node's value, its events taken from `events` (`first` is its first one). `ok` goes
// false for a value that can't be an entry's part (a key that isn't a text, an alias),
// the value still read to its end so the document goes on.
struct NodeReader {
  Events& events;
  const ManifestLimits& limits;
  std::size_t bytes = 0;
  bool ok = true;

  // False when the document can't be read on (events.problem says why).
  bool node(const yaml_event_t& first, int depth, common::Json& out) {
    switch (first.type) {
      case YAML_SCALAR_EVENT:
        bytes += first.data.scalar.length;
        out = scalarValue(first);
        return true;
      case YAML_ALIAS_EVENT:
        ok = false;
        out = nullptr;
        return true;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        break;
      default:
        events.problem = "not a manifest: a value is missing";
        return false;
    }
    if (depth >= limits.depth) {
      events.problem = "the document nests deeper than " + std::to_string(limits.depth) + " levels";
      return false;
    }
    bool mapping = first.type == YAML_MAPPING_START_EVENT;
    out = mapping ? common::Json::object() : common::Json::array();
    for (;;) {
      auto* e = events.next();
      if (!e) return false;
      if (e->type == YAML_SEQUENCE_END_EVENT || e->type == YAML_MAPPING_END_EVENT) return true;
      common::Json value;
      if (!node(*e, depth + 1, value)) return false;
      if (!mapping) {
        if (ok) out.push_back(std::move(value));
        continue;
      }
      std::string key;
      if (value.is_string()) key = value.get<std::string>();
      else if (value.is_number_integer()) key = std::to_string(value.get<std::int64_t>());
      else if (value.is_boolean()) key = value.get<bool>() ? "true" : "false";
      else ok = false;
      auto* v = events.next();
      if (!v) return false;
      common::Json member;
      if (!node(*v, depth + 1, member)) return false;
      if (ok && !out.contains(key)) out[key] = std::move(member);
      if (bytes > limits.entry) ok = false;
    }
  }
};

std::vector<std::string> texts(const common::Json* list) {
  std::vector<std::string> out;
  if (list && list->is_array())
    for (const auto& t : *list)
      if (t.is_string()) out.push_back(t.get<std::string>());
  return out;
}

void integers(const common::Json* list, std::vector<std::int64_t>& out) {
  if (list && list->is_array())
    for (const auto& n : *list)
      if (n.is_number_integer()) out.push_back(n.get<std::int64_t>());
}

// The `when` list: constraints of `os` and `store`, each kept with what it names.
common::Json constraints(const common::Json* list) {
  common::Json out = common::Json::array();
  if (!list || !list->is_array()) return out;
  for (const auto& c : *list) {
    if (!c.is_object()) continue;
    common::Json kept = common::Json::object();
    for (const char* name : {"os", "store"})
      if (auto* v = common::member(c, name); v && v->is_string()) kept[name] = *v;
    out.push_back(std::move(kept));
  }
  return out;
}

// Rules of `files` or `registry`: a map from a path or key to tags and constraints.
common::Json ruleList(const common::Json* rules, const char* name, bool files) {
  common::Json out = common::Json::array();
  if (!rules || !rules->is_object()) return out;
  for (const auto& [where, rule] : rules->items()) {
    if (files && (where.starts_with("./") || where.starts_with("../"))) continue;
    const common::Json* r = rule.is_object() ? &rule : nullptr;
    out.push_back({{name, where},
                   {"tags", texts(r ? common::member(*r, "tags") : nullptr)},
                   {"when", constraints(r ? common::member(*r, "when") : nullptr)}});
  }
  return out;
}

std::optional<std::int64_t> idOf(const common::Json& value, const char* store) {
  auto* s = common::member(value, store);
  auto* id = s && s->is_object() ? common::member(*s, "id") : nullptr;
  if (id && id->is_number_integer()) return id->get<std::int64_t>();
  return std::nullopt;
}

std::optional<ManifestEntry> entryOf(std::string title, const common::Json& value) {
  if (!value.is_object()) return std::nullopt;
  ManifestEntry e{.title = std::move(title)};
  if (auto* alias = common::member(value, "alias")) {
    if (!alias->is_string()) return std::nullopt;
    e.alias = alias->get<std::string>();
    return e;
  }
  e.files = ruleList(common::member(value, "files"), "path", true);
  e.registry = ruleList(common::member(value, "registry"), "key", false);
  const common::Json* ids = common::member(value, "id");
  if (ids && !ids->is_object()) ids = nullptr;
  if (auto id = idOf(value, "steam")) e.steam.push_back(*id);
  if (ids) integers(common::member(*ids, "steamExtra"), e.steam);
  if (auto id = idOf(value, "gog")) e.gog.push_back(*id);
  if (ids) integers(common::member(*ids, "gogExtra"), e.gog);
  if (auto* lutris = ids ? common::member(*ids, "lutris") : nullptr; lutris && lutris->is_string())
    e.lutris = lutris->get<std::string>();
  if (auto* cloud = common::member(value, "cloud"); cloud && cloud->is_object())
    for (const auto& [store, on] : cloud->items())
      if (on.is_boolean() && on.get<bool>()) e.cloud.push_back(store);
  return e;
}

}  // namespace

std::optional<std::string> readManifest(const ManifestSource& source,
                                        const std::function<void(ManifestEntry&&)>& each,
                                        const ManifestLimits& limits) {
  Events events(source, limits.token);
  auto expect = [&](yaml_event_type_t type, const char* what) {
    auto* e = events.next();
    if (e && e->type != type) events.problem = std::string("not a manifest: ") + what;
    return e && e->type == type;
  };
  if (!expect(YAML_STREAM_START_EVENT, "no document") || !expect(YAML_DOCUMENT_START_EVENT, "the document is empty") ||
      !expect(YAML_MAPPING_START_EVENT, "its top level isn't a map of titles"))
    return events.problem;
  for (;;) {
    auto* key = events.next();
    if (!key) return events.problem;
    if (key->type == YAML_MAPPING_END_EVENT) break;
    NodeReader reader{events, limits};
    common::Json title, value;
    if (!reader.node(*key, 1, title)) return events.problem;
    bool titled = reader.ok && title.is_string() && !title.get<std::string>().empty();
    auto* first = events.next();
    if (!first || !reader.node(*first, 1, value)) return events.problem;
    if (!titled || !reader.ok) continue;
    std::string name = title.get<std::string>();
    if (common::validUTF8(name) != name) continue;
    if (auto entry = entryOf(std::move(name), value)) each(std::move(*entry));
  }
  if (!expect(YAML_DOCUMENT_END_EVENT, "more than one top level")) return events.problem;
  return std::nullopt;
}

}  // namespace tk::server
