#pragma once
// The program's settings (config.json) and the account session token (session.dat,
// protected for the current user), behind one lock. Callers get copies.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "scan/model.h"

namespace tk::client {

struct CustomGame {
  std::string gid, title, path, args;
  bool operator==(const CustomGame&) const = default;
};

struct Config {
  std::string server_url;
  std::string steam_path;
  std::string prism_path;
  std::map<std::string, bool> disabled;
  std::map<std::string, bool> owned;  // per scanner: list its games not installed (true when not named)
  bool auto_scan = true;
  std::vector<CustomGame> custom;
  bool big_screen = false;  // the window starts in full screen with the big-screen layout
};

void to_json(common::Json& j, const CustomGame& g);
void to_json(common::Json& j, const Config& c);

// Decodes config.json over the given settings: members present replace them, absent
// or unknown members change nothing; a member of the wrong type is skipped.
void mergeConfig(const common::Json& j, Config& c);

// Whether a host counts as a home network address: "localhost", or a private or
// loopback IP address.
bool privateHost(std::string_view host);

class ConfigStore {
 public:
  static std::unique_ptr<ConfigStore> loadConfig(std::filesystem::path dir, std::string defaultServer);

  Config get() const;
  // Changes the settings and saves them; the change stays in memory when the save fails.
  common::Expected<void> update(const std::function<void(Config&)>& change);

  std::string session() const;
  // Stores a new session token, or signs out with an empty one.
  void setSession(const std::string& token);

  // The scan environment of these settings.
  scan::Env env() const;

 private:
  mutable std::mutex mu_;
  std::filesystem::path dir_;
  Config cfg_;
  std::string sess_;
};

}  // namespace tk::client
