#pragma once
// The program's settings (config.json) and the account session token, behind one lock.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"

namespace tk::client {

struct CustomGame {
  std::string gid, title, path, args;
};

struct Config {
  std::string server_url;
  std::string steam_path;
  std::string prism_path;
  std::map<std::string, bool> disabled;
  bool auto_scan = true;
  std::vector<CustomGame> custom;
};

void to_json(common::Json& j, const CustomGame& g);
void from_json(const common::Json& j, CustomGame& g);
void to_json(common::Json& j, const Config& c);

// Decodes config.json over the given settings: members present replace them, absent
// or unknown members change nothing; a member of the wrong type is skipped.
void mergeConfig(const common::Json& j, Config& c);

class ConfigStore {
 public:
  static std::unique_ptr<ConfigStore> loadConfig(std::filesystem::path dir, std::string defaultServer);

  Config get() const;
  std::string session() const;

 private:
  mutable std::mutex mu_;
  std::filesystem::path dir_;
  Config cfg_;
  std::string sess_;
};

}  // namespace tk::client
