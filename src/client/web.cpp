// The web files: the page, its script and styles, and the icon, all carried inside
// the program. Every path that names no file gets the application page, so deep
// links into the page work; the page gets a marker that tells it it runs in the app.
#include "client/app.h"
#include "common/paths.h"
#include "common/text.h"

namespace tk::client {

void App::spa(const Request& req, Response& res) {
  std::string name = common::cleanSlashPath("/" + req.path).substr(1);
  if (!name.empty()) {
    if (auto* file = Web.find(name)) return common::serveFile(req, res, name, *file);
  }
  auto page = Web.file("index.html");
  if (!page) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  std::string html(*page);
  std::string marker = "<meta name=\"tk-app\" content=\"" + common::htmlEscape(Version) + "\">";
  if (auto at = html.find("<head>"); at != std::string::npos) html.insert(at + 6, marker);
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

}  // namespace tk::client
