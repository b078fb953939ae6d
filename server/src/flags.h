#pragma once
// The command line of tarnek-server.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/http_server.h"

namespace tk::server {

struct Flags {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8790;
  std::string data = "tarnek-data";
  std::string database;  // empty: the SQLite file in `data`
  std::vector<std::string> trustedProxies;
  std::string publicURL;  // empty: "http://" and the address listened at
  std::string releaseKey;
  std::string steamCDN;  // empty: the server's default
  std::int64_t savesMaxFile = std::int64_t(512) << 20;
  std::int64_t savesQuota = std::int64_t(2) << 30;
  std::int64_t savesVersions = 10;
  std::string savesManifest = "https://raw.githubusercontent.com/mtkennerly/ludusavi-manifest/refs/heads/data/data/manifest.yaml";
  std::string steamStore;  // empty: the server's default
  common::ConnectionLimits limits;
  std::size_t loops = 0;  // event loops; 0: one per core the server may run on
};

// Parsing ended early: print `message` and the usage to standard error, end with `status`.
struct FlagExit {
  int status;
  std::string message;
};

// Flags take one or two dashes and their value as "=VALUE" or the next argument.
std::variant<Flags, FlagExit> parseFlags(const std::vector<std::string>& args, const std::string& defaultKey);

std::string usage();

}  // namespace tk::server
