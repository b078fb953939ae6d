// The web files: the page, its script and styles, and the icon, all carried inside
// the program. Every path that names no file gets the application page, so deep
// links into the page work; the page gets a marker that tells it it runs in the app.
#include "client/app.h"
#include "common/paths.h"
#include "common/text.h"

namespace tk::client {
namespace {

std::string contentTypeOf(std::string_view name, std::string_view data) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  for (const auto& [ext, type] : types)
    if (name.size() > ext.size() && common::equalFoldASCII(name.substr(name.size() - ext.size()), ext))
      return std::string(type);
  // Unknown extension: text unless the first bytes hold something binary.
  std::string_view head = data.substr(0, 512);
  for (unsigned char c : head)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace

void App::serveFile(const Request& req, Response& res, std::string_view name, std::string_view data) {
  // The page itself is served only through the fallback, with its marker.
  if (req.path.ends_with("/index.html")) {
    res.set_redirect(req.path.substr(0, req.path.size() - std::string_view("index.html").size()), 301);
    return;
  }
  std::string etag = Web.etag(name);
  res.set_header("ETag", etag);
  auto match = req.get_header_value("If-None-Match");
  if (!match.empty() && (match == "*" || match.find(etag) != std::string::npos)) {
    res.status = 304;
    return;
  }
  // The status stays unset, so the server answers a Range request with 206 and the part
  // (or 416 for a range outside the file).
  res.set_content(std::string(data), contentTypeOf(name, data));
}

void App::spa(const Request& req, Response& res) {
  std::string name = common::cleanSlashPath("/" + req.path).substr(1);
  if (!name.empty()) {
    if (auto data = Web.file(name)) return serveFile(req, res, name, *data);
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
