#pragma once
// A real App serving on a free loopback port, with a small web root.
#include <memory>
#include <thread>

#include "client/app.h"
#include "common/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::client::test {

inline const common::EmbeddedFile kWebFiles[] = {
    {"index.html", "<!doctype html><html><head><title>t</title></head><body><head></body></html>"},
    {"icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
    {"assets/app-1234.js", "console.log(1)"},
};

inline const std::string kControl(48, 'c');

class AppServer {
 public:
  explicit AppServer(std::string version = "1.0.2") {
    app = App::NewApp(std::move(version), common::FileTree(kWebFiles), dir.path(), "https://accounts.example");
    app->Control = kControl;
    auto listened = app->Listen();
    if (!listened) throw std::runtime_error(listened.error().message);
    server = std::move(*listened);
    serving = std::jthread([this, h = app->Handler()] { server->serve(h); });
    tk::test::eventually([this] { return server->running(); }, std::chrono::seconds(5));
  }
  ~AppServer() {
    server->stop();
    serving.join();
  }

  // A request as the signed-in window sends it (cookie, and X-TK on changing requests).
  common::HttpResponse window(const std::string& method, const std::string& path, std::string body = {}) {
    common::Headers h{{"Cookie", "tk_local=" + app->windowCookie()}};
    if (method != "GET" && method != "HEAD") h.emplace_back("X-TK", "1");
    return request(method, path, std::move(h), std::move(body));
  }

  common::HttpResponse request(const std::string& method, const std::string& path, common::Headers headers = {},
                               std::string body = {}) {
    auto res = common::send({method, app->Origin() + path, std::move(headers), std::move(body), std::chrono::seconds(10)});
    if (!res) throw std::runtime_error(res.error().message);
    return *res;
  }

  tk::test::TempDir dir;
  std::unique_ptr<App> app;
  std::unique_ptr<LocalServer> server;
  std::jthread serving;
};

}  // namespace tk::client::test
