#include "client/config.h"

#include "common/files.h"

namespace tk::client {

using common::Json;

void to_json(Json& j, const CustomGame& g) {
  j = Json{{"gid", g.gid}, {"title", g.title}, {"path", g.path}, {"args", g.args}};
}

void from_json(const Json& j, CustomGame& g) {
  auto text = [&](const char* key, std::string& out) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  text("gid", g.gid);
  text("title", g.title);
  text("path", g.path);
  text("args", g.args);
}

void to_json(Json& j, const Config& c) {
  j = Json::object();
  j["server_url"] = c.server_url;
  j["steam_path"] = c.steam_path;
  j["prism_path"] = c.prism_path;
  j["disabled"] = Json::object();
  for (const auto& [k, v] : c.disabled) j["disabled"][k] = v;
  j["auto_scan"] = c.auto_scan;
  j["custom"] = c.custom.empty() ? Json(nullptr) : Json(c.custom);
}

void mergeConfig(const Json& j, Config& c) {
  if (!j.is_object()) return;
  auto text = [&](const char* key, std::string& out) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  text("server_url", c.server_url);
  text("steam_path", c.steam_path);
  text("prism_path", c.prism_path);
  if (auto it = j.find("disabled"); it != j.end()) {
    if (it->is_null()) c.disabled.clear();
    else if (it->is_object()) {
      c.disabled.clear();
      for (const auto& [k, v] : it->items())
        if (v.is_boolean()) c.disabled[k] = v.get<bool>();
    }
  }
  if (auto it = j.find("auto_scan"); it != j.end() && it->is_boolean()) c.auto_scan = it->get<bool>();
  if (auto it = j.find("custom"); it != j.end()) {
    if (it->is_null()) c.custom.clear();
    else if (it->is_array()) {
      c.custom.clear();
      for (const auto& g : *it)
        if (g.is_object()) c.custom.push_back(g.get<CustomGame>());
    }
  }
}

std::unique_ptr<ConfigStore> ConfigStore::loadConfig(std::filesystem::path dir, std::string defaultServer) {
  auto store = std::make_unique<ConfigStore>();
  store->dir_ = std::move(dir);
  store->cfg_.server_url = std::move(defaultServer);
  if (auto text = common::readFile(store->dir_ / "config.json")) {
    Json j = Json::parse(*text, nullptr, false);
    if (!j.is_discarded()) mergeConfig(j, store->cfg_);
  }
  return store;
}

Config ConfigStore::get() const {
  std::scoped_lock lock(mu_);
  return cfg_;
}

std::string ConfigStore::session() const {
  std::scoped_lock lock(mu_);
  return sess_;
}

}  // namespace tk::client
