// GET and PUT /local/config: the program's own settings as the page shows and changes them.
#include "client/app.h"
#include "common/text.h"
#include "common/url.h"
#include "scan/util.h"

namespace tk::client {

namespace {

constexpr std::string_view kBadServer = "server address must start with https:// (http:// only for a home network address)";
constexpr std::string_view kBadFolder = "folder paths must be full paths like D:\\Steam";

// Accepts https to any host, and http only when privateHost agrees on the host name. An address
// that carries user information is refused under either scheme.
bool acceptedServer(const std::string& address) {
  auto u = common::parseURL(address);
  if (!u || u->host.empty() || u->hostname.empty() || u->hasUser) return false;
  return u->scheme == "https" || (u->scheme == "http" && privateHost(u->hostname));
}

}  // namespace

void App::writeConfig(Response& res) {
  // Both the GET and the PUT end here, so the page gets the same shape from each: the stored
  // settings, and beside them the two folder paths taken from the environment.
  Config c = cfg_->get();
  scan::Env env = cfg_->env();
  writeJSON(res, 200, common::Json{{"config", c}, {"detected", {{"steam", env.steam_path}, {"prism", env.prism_path}}}});
}

void App::getConfig(const Request&, Response& res) { writeConfig(res); }

void App::putConfig(const Request& req, Response& res) {
  auto body = readJSON(req);
  std::optional<std::string> server, steam, prism;
  std::optional<std::map<std::string, bool>> disabled, owned;
  std::optional<bool> autoScan, bigScreen;
  // The chain stops at the first member that fails to read, and nothing has been changed by then.
  // A member left out of the body keeps its optional empty, which later means "leave this setting
  // alone".
  if (!body || !body->is_object() || !readMember(*body, "server_url", server) || !readMember(*body, "steam_path", steam) ||
      !readMember(*body, "prism_path", prism) || !readMember(*body, "disabled", disabled) ||
      !readMember(*body, "owned", owned) ||
      !readMember(*body, "auto_scan", autoScan) || !readMember(*body, "big_screen", bigScreen))
    return jsonErr(res, 400, "invalid JSON");

  if (server) {
    // Spaces and trailing slashes go first, so an address that differs from the stored one only in
    // these doesn't count as a new server and keeps the session.
    std::string address(common::trimSpace(*server));
    while (address.ends_with('/')) address.pop_back();
    if (!acceptedServer(address)) return jsonErr(res, 400, kBadServer);
    // A session belongs to the server that issued it.
    if (address != cfg_->get().server_url) cfg_->setSession("");
    server = address;
  }
  // An empty path passes the check, so the page can clear a folder it had set.
  for (const auto* folder : {&steam, &prism})
    if (*folder && !(*folder)->empty() && !scan::isAbsolutePath(**folder)) return jsonErr(res, 400, kBadFolder);

  (void)cfg_->update([&](Config& c) {
    // Only the members that were sent are assigned. The two maps are replaced whole, not merged:
    // an entry missing from the sent map is gone afterwards.
    if (server) c.server_url = *server;
    if (steam) c.steam_path = *steam;
    if (prism) c.prism_path = *prism;
    if (disabled) c.disabled = *disabled;
    if (owned) c.owned = *owned;
    if (autoScan) c.auto_scan = *autoScan;
    if (bigScreen) c.big_screen = *bigScreen;
  });
  writeConfig(res);
}

}  // namespace tk::client
