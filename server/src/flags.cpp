#include "flags.h"

#include "common/text.h"
#include "common/url.h"

namespace tk::server {

std::string usage() {
  return "usage: tarnek-server [flags]\n"
         "  --listen HOST:PORT   where to listen (default 127.0.0.1:8790)\n"
         "  --data DIR           folder for the SQLite database (default tarnek-data)\n"
         "  --database URL       sqlite:PATH, or postgresql://USER:PASSWORD@HOST:PORT/NAME to keep everything\n"
         "                       in PostgreSQL, shared by any number of servers (default: the file in --data)\n"
         "  --trusted-proxy ADDR a reverse proxy in front of the server (repeatable): requests from it are\n"
         "                       taken to come from the address in its X-Real-IP header\n"
         "  --public-url URL     the address users reach the server at; https turns on secure cookies\n"
         "  --release-key KEY    Base64 Ed25519 public key that releases are signed with\n"
         "  --steam-cdn URL      where Steam's game pictures are fetched from (URL/<app id>/library_600x900.jpg)\n"
         "  --saves-max-file BYTES  the largest file of saves a user may back up (default 536870912)\n"
         "  --saves-quota BYTES  each user's space for saves, 0 to turn backups off (default 2147483648)\n"
         "  --saves-versions N   versions of a game's saves kept besides those marked kept (default 10)\n"
         "  --saves-manifest URL where the save-location manifest is read from: an https address or a file\n"
         "                       (default the community's manifest on GitHub; \"\" reads none)\n"
         "  --steam-store URL    the Steam store searched for pictures of games that have none\n"
         "                       (URL/api/storesearch/; default https://store.steampowered.com)\n"
         "  --header-timeout S   seconds a request's header may take to arrive (default 10)\n"
         "  --idle-timeout S     seconds a kept-alive connection may wait for its next request (default 75)\n"
         "  --body-timeout S     seconds allowed between two pieces of a request's body (default 30)\n"
         "  --max-connections N  open connections in all (default 20000)\n"
         "  --max-connections-per-address N\n"
         "                       open connections from one client address, 0 for no cap (default 256)\n"
         "  --max-body-memory MIB  request bodies all requests under way may hold in memory at once; a body\n"
         "                       that would go past it is answered 503 (default 256)\n"
         "  --loops N            event loops that serve the connections, each on a thread of its own, at most\n"
         "                       1024 (default 0: one per core the server may run on, as taskset or the\n"
         "                       service's CPU affinity allow)\n";
}

namespace {

// The connection limits as flags: each sets its limit from a whole number.
using LimitSetter = void (*)(common::ConnectionLimits&, std::size_t);
LimitSetter limitFlag(const std::string& name) {
  using L = common::ConnectionLimits;
  using std::chrono::seconds;
  if (name == "header-timeout") return [](L& l, std::size_t n) { l.header = seconds(n); };
  if (name == "idle-timeout") return [](L& l, std::size_t n) { l.keepAlive = seconds(n); };
  if (name == "body-timeout") return [](L& l, std::size_t n) { l.bodyIdle = seconds(n); };
  if (name == "max-connections") return [](L& l, std::size_t n) { l.total = n; };
  if (name == "max-connections-per-address") return [](L& l, std::size_t n) { l.perAddress = n; };
  if (name == "max-body-memory") return [](L& l, std::size_t n) { l.bodyMemory = n << 20; };
  return nullptr;
}

}  // namespace

std::variant<Flags, FlagExit> parseFlags(const std::vector<std::string>& args, const std::string& defaultKey) {
  Flags f;
  f.releaseKey = defaultKey;
  std::string listen = "127.0.0.1:8790";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "-h" || arg == "--help" || arg == "-help") return FlagExit{0, ""};
    if (!arg.starts_with("-")) return FlagExit{2, "unexpected argument: " + arg};
    arg.erase(0, arg.starts_with("--") ? 2 : 1);
    std::string value;
    if (auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return FlagExit{2, "flag needs an argument: -" + arg};
    }
    if (arg == "listen") listen = value;
    else if (arg == "data") f.data = value;
    else if (arg == "database") f.database = value;
    else if (arg == "trusted-proxy") {
      if (!common::parseIP(value)) return FlagExit{2, "--trusted-proxy wants an IP address, not " + value};
      f.trustedProxies.push_back(value);
    }
    else if (arg == "public-url") f.publicURL = value;
    else if (arg == "release-key") f.releaseKey = value;
    else if (arg == "steam-cdn") f.steamCDN = value;
    else if (arg == "saves-manifest") f.savesManifest = value;
    else if (arg == "saves-max-file" || arg == "saves-quota" || arg == "saves-versions") {
      auto n = common::parseInt64(value);
      bool versions = arg == "saves-versions";
      if (!n || *n < (versions ? 1 : 0) || (versions && *n > 1000))
        return FlagExit{2, "--" + arg + " wants a whole number, not " + value};
      (arg == "saves-max-file" ? f.savesMaxFile : arg == "saves-quota" ? f.savesQuota : f.savesVersions) = *n;
    }
    else if (arg == "steam-store") f.steamStore = value;
    else if (arg == "loops") {
      auto n = common::parseInt64(value);
      if (!n || *n < 0 || *n > 1024) return FlagExit{2, "--loops wants a whole number from 0 to 1024, not " + value};
      f.loops = static_cast<std::size_t>(*n);
    }
    else if (auto limit = limitFlag(arg)) {
      auto n = common::parseInt64(value);
      if (!n || *n < 0 || *n > 1'000'000'000) return FlagExit{2, "--" + arg + " wants a whole number, not " + value};
      limit(f.limits, static_cast<std::size_t>(*n));
    } else return FlagExit{2, "flag provided but not defined: -" + arg};
  }
  auto colon = listen.rfind(':');
  auto port = colon == std::string::npos ? std::nullopt : common::parseInt64(listen.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535 || colon == 0) return FlagExit{2, "--listen wants HOST:PORT, not " + listen};
  f.listenHost = listen.substr(0, colon);
  f.listenPort = static_cast<int>(*port);
  if (f.publicURL.empty()) return f;
  auto u = common::parseURL(f.publicURL);
  if (!u || (u->scheme != "http" && u->scheme != "https"))
    return FlagExit{2, "--public-url wants an http or https address, not " + f.publicURL};
  return f;
}

}  // namespace tk::server
