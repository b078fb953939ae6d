#include "client/config.h"

#include "common/files.h"
#include "common/url.h"
#include "platform/platform.h"
#include "scan/env.h"

namespace tk::client {

using common::Json;

void to_json(Json& j, const CustomGame& g) {
  j = Json{{"gid", g.gid}, {"title", g.title}, {"path", g.path}, {"args", g.args}};
}

void to_json(Json& j, const Config& c) {
  j = Json::object();
  j["server_url"] = c.server_url;
  j["steam_path"] = c.steam_path;
  j["prism_path"] = c.prism_path;
  for (const auto& [name, map] : {std::pair{"disabled", &c.disabled}, std::pair{"owned", &c.owned}}) {
    j[name] = Json::object();
    for (const auto& [k, v] : *map) j[name][k] = v;
  }
  j["auto_scan"] = c.auto_scan;
  j["big_screen"] = c.big_screen;
  j["custom"] = c.custom.empty() ? Json(nullptr) : Json(c.custom);
}

namespace {

void text(const Json& j, const char* key, std::string& out) {
  if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
}

CustomGame customFrom(const Json& j) {
  CustomGame g;
  text(j, "gid", g.gid);
  text(j, "title", g.title);
  text(j, "path", g.path);
  text(j, "args", g.args);
  return g;
}

}  // namespace

void mergeConfig(const Json& j, Config& c) {
  if (!j.is_object()) return;
  text(j, "server_url", c.server_url);
  text(j, "steam_path", c.steam_path);
  text(j, "prism_path", c.prism_path);
  for (const auto& [name, map] : {std::pair{"disabled", &c.disabled}, std::pair{"owned", &c.owned}})
    if (auto it = j.find(name); it != j.end() && (it->is_null() || it->is_object())) {
      map->clear();
      if (it->is_object())
        for (const auto& [k, v] : it->items())
          if (v.is_boolean()) (*map)[k] = v.get<bool>();
    }
  if (auto it = j.find("auto_scan"); it != j.end() && it->is_boolean()) c.auto_scan = it->get<bool>();
  if (auto it = j.find("big_screen"); it != j.end() && it->is_boolean()) c.big_screen = it->get<bool>();
  if (auto it = j.find("custom"); it != j.end() && (it->is_null() || it->is_array())) {
    c.custom.clear();
    if (it->is_array())
      for (const auto& g : *it)
        if (g.is_object()) c.custom.push_back(customFrom(g));
  }
}

bool privateHost(std::string_view host) {
  if (host == "localhost") return true;
  auto ip = common::parseIP(host);
  if (!ip) return false;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>((*ip)[i]); };
  std::string v4;
  if (ip->size() == 4) {
    v4 = *ip;
  } else if (ip->substr(0, 12) == std::string("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12)) {
    v4 = ip->substr(12);  // an IPv4 address written as IPv6
  } else {
    if ((b(0) & 0xfe) == 0xfc) return true;  // fc00::/7
    return *ip == std::string(15, '\0') + "\x01";  // ::1
  }
  auto a = [&](std::size_t i) { return static_cast<unsigned char>(v4[i]); };
  return a(0) == 10 || (a(0) == 172 && (a(1) & 0xf0) == 16) || (a(0) == 192 && a(1) == 168) || a(0) == 127;
}

std::unique_ptr<ConfigStore> ConfigStore::loadConfig(std::filesystem::path dir, std::string defaultServer) {
  auto store = std::make_unique<ConfigStore>();
  store->dir_ = std::move(dir);
  store->cfg_.server_url = std::move(defaultServer);
  if (auto data = common::readFile(store->dir_ / "config.json")) {
    Json j = Json::parse(*data, nullptr, false);
    // A file cut short or damaged still holds the user's settings and hand-added games:
    // it is kept aside rather than replaced by the defaults at the next save.
    if (j.is_object()) mergeConfig(j, store->cfg_);
    else common::keepBroken(store->dir_ / "config.json");
  }
  if (auto sealed = common::readFile(store->dir_ / "session.dat"))
    if (auto token = platform::unprotect(*sealed)) store->sess_ = *token;
  return store;
}

Config ConfigStore::get() const {
  std::scoped_lock lock(mu_);
  return cfg_;
}

common::Expected<void> ConfigStore::update(const std::function<void(Config&)>& change) {
  std::scoped_lock lock(mu_);
  change(cfg_);
  std::string text = Json(cfg_).dump(2);
  if (auto made = common::makeDirs(dir_); !made) return made;
  return common::writeFileAtomic(dir_ / "config.json", text);
}

std::string ConfigStore::session() const {
  std::scoped_lock lock(mu_);
  return sess_;
}

void ConfigStore::setSession(const std::string& token) {
  std::scoped_lock lock(mu_);
  sess_ = token;
  std::error_code ec;
  if (token.empty()) {
    std::filesystem::remove(dir_ / "session.dat", ec);
    return;
  }
  // Without protection the token lives in memory only; it is never written in clear.
  if (auto sealed = platform::protect(token)) {
    (void)common::makeDirs(dir_);
    (void)common::writeFileAtomic(dir_ / "session.dat", *sealed);
  }
}

scan::Env ConfigStore::env() const {
  Config c = get();
  scan::Env env = scan::Default(c.steam_path, c.prism_path);
  env.disabled = c.disabled;
  env.owned = c.owned;
  return env;
}

}  // namespace tk::client
