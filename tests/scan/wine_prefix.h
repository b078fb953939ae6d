#pragma once
// A Wine prefix made by a test: drive_c as C:, a second folder as D:, and the registry
// files written from the string values the test adds. The environment it gives is the
// one Default gives on Linux for such a prefix.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "scan/env.h"
#include "support/temp_dir.h"

namespace tk::scan::testing {

class WinePrefix {
 public:
  // In a temporary folder of its own, or at `at`.
  WinePrefix() : WinePrefix(std::filesystem::path()) {}
  explicit WinePrefix(std::filesystem::path at) : own_(at.empty() ? std::make_unique<tk::test::TempDir>() : nullptr),
                                                  dir_(own_ ? own_->path() : at) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "drive_c");
    fs::create_directories(dir_ / "disk-d");
    fs::create_directories(dir_ / "dosdevices");
    fs::create_directory_symlink("../drive_c", dir_ / "dosdevices" / "c:");
    fs::create_directory_symlink("../disk-d", dir_ / "dosdevices" / "d:");
  }
  std::string path() const { return dir_.string(); }
  // The Linux path of C:\<rel> ("/" between parts).
  std::filesystem::path c(const std::string& rel) const { return dir_ / "drive_c" / rel; }
  std::filesystem::path d(const std::string& rel) const { return dir_ / "disk-d" / rel; }

  // A string value under HKEY_LOCAL_MACHINE (its key as Wine stores it, so the 32-bit
  // view's keys under Software\Wow6432Node) or HKEY_CURRENT_USER.
  WinePrefix& machine(const std::string& key, const std::string& name, const std::string& value) {
    machine_[key].emplace_back(name, value);
    return *this;
  }
  WinePrefix& user(const std::string& key, const std::string& name, const std::string& value) {
    user_[key].emplace_back(name, value);
    return *this;
  }

  // Writes the registry files.
  void write() const {
    write(machine_, "system.reg");
    write(user_, "user.reg");
  }
  // Writes the registry files and gives the environment that reads them.
  Env env(const std::string& home = "") const {
    write();
    return read(home);
  }
  // The environment as Default gives it on Linux for the prefix as it stands, with the
  // home `home` (none when empty).
  Env read(const std::string& home = "") const {
    auto registry = std::make_shared<platform::Registry>(platform::wineRegistry(path()));
    EnvInputs in;
    in.flavour = Flavour::Posix;
    if (!home.empty()) in.vars["HOME"] = home;
    in.exists = [](const std::string& p) { return exists(p); };
    in.winePrefix = path();
    in.wineFolders = prefixFolders(path(), *registry, "me");
    in.fixedDrives = platform::fixedDrives(path());
    in.registry = std::move(registry);
    return defaultEnv(in, "", "");
  }

 private:
  using Keys = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  }
  void write(const Keys& keys, const char* file) const {
    std::string text = "WINE REGISTRY Version 2\n\n";
    for (const auto& [key, values] : keys) {
      text += "[" + escaped(key) + "] 1700000000\n";
      for (const auto& [name, value] : values) text += "\"" + escaped(name) + "\"=\"" + escaped(value) + "\"\n";
      text += "\n";
    }
    tk::test::writeText(dir_ / file, text);
  }
  std::unique_ptr<tk::test::TempDir> own_;
  std::filesystem::path dir_;
  Keys machine_, user_;
};

}  // namespace tk::scan::testing
