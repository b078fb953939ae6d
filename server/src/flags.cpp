#include "flags.h"

#include "common/text.h"
#include "common/url.h"

namespace tk::server {

std::string usage() {
  return "usage: tarnek-server [flags]\n"
         "  --listen HOST:PORT   where to listen (default 127.0.0.1:8790)\n"
         "  --data DIR           folder for the database and the release files (default tarnek-data)\n"
         "  --public-url URL     the address users reach the server at; https turns on secure cookies\n"
         "  --release-key KEY    Base64 Ed25519 public key that releases are signed with\n"
         "  --steam-cdn URL      where Steam's game pictures are fetched from (URL/<app id>/library_600x900.jpg)\n";
}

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
    else if (arg == "public-url") f.publicURL = value;
    else if (arg == "release-key") f.releaseKey = value;
    else if (arg == "steam-cdn") f.steamCDN = value;
    else return FlagExit{2, "flag provided but not defined: -" + arg};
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
