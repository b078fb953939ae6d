// The website: the landing page, the app's page at /app and /s/<token>, and their files.
#include "api.h"

namespace tk::server {

void Api::website(const Request& req, Response& res) {
  static const common::FileTree empty;
  const common::FileTree& web = opt_.web ? *opt_.web : empty;
  std::string_view path = req.path;
  std::string name;
  if (path == "/") {
    name = "home/index.html";
  } else if (path == "/app" || path.starts_with("/app/") ||
             (path.starts_with("/s/") && path.size() > 3 && path.find('/', 3) == std::string_view::npos)) {
    name = "index.html";
  } else if (path.starts_with("/home/") || path.starts_with("/assets/") || path == "/icon.svg") {
    name = std::string(path.substr(1));
    if (name.ends_with('/')) name += "index.html";
    if (name.find("..") != std::string::npos || name.find("//") != std::string::npos) name.clear();
  }
  auto* file = name.empty() ? nullptr : web.find(name);
  if (!file) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  common::serveFile(req, res, name, *file);
}

}  // namespace tk::server
