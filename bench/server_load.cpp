// Account server speed under load: wrk on loopback, 32 connections for 20 s each, against
// GET /api/me and GET /api/settings with a session, and GET /icon.svg from the same
// server as the baseline. Prints requests per second, latency, errors, and each API
// route's ratio to the baseline.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "api.h"
#include "common/http_server.h"
#include "wrk.h"

namespace fs = std::filesystem;
using namespace tk;

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  fs::path data = fs::temp_directory_path() / ("tk-server-bench-" + std::to_string(::getpid()));
  static const common::EmbeddedFile files[] = {
      {"icon.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" rx=\"16\" "
       "fill=\"#fff\"/></svg>"},
  };
  static const common::FileTree web(files);

  common::HttpServer http({.workers = 64});
  int port = *http.bind("127.0.0.1", 0);
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  auto api = server::Api::open({.data = data, .publicURL = origin, .web = &web});
  if (!api) {
    std::fprintf(stderr, "%s\n", api.error().message.c_str());
    return 1;
  }
  std::string invite = *(*api)->firstAdminInvite();
  std::jthread serving([&] {
    http.serve([&](const auto& req, auto& res, const auto* s) { (*api)->handle(req, res, s); },
               [&](const auto& req) { return (*api)->bodyPolicy(req); });
  });
  while (!http.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  httplib::Client cli("127.0.0.1", port);
  auto reg = cli.Post("/api/register", {{"X-TK", "1"}},
                      R"({"invite":")" + invite + R"(","username":"bench","password":"bench password"})",
                      "application/json");
  if (!reg || reg->status != 200) return 1;
  std::string cookie = reg->get_header_value("Set-Cookie");
  cookie = "Cookie: " + cookie.substr(0, cookie.find(';'));
  cli.Put("/api/settings", {{"X-TK", "1"}, {"Cookie", cookie.substr(8)}},
          R"({"theme":"dark","accent":"#4f8cff","radius":12,"font":"Inter","cards":"large","glass":true})",
          "application/json");

  auto me = bench::wrk(origin + "/api/me", {cookie}, 32, seconds);
  auto settings = bench::wrk(origin + "/api/settings", {cookie}, 32, seconds);
  auto icon = bench::wrk(origin + "/icon.svg", {}, 32, seconds);
  http.stop();
  serving.join();
  api->reset();
  fs::remove_all(data);

  auto row = [](const char* name, const bench::WrkResult& r) {
    std::printf("%-18s %10.0f req/s  latency %-8s errors %ld\n", name, r.requestsPerSec, r.latency.c_str(), r.errors);
  };
  row("GET /api/me", me);
  row("GET /api/settings", settings);
  row("GET /icon.svg", icon);
  if (icon.requestsPerSec > 0) {
    std::printf("server_load ratio /api/me / static:       %.2f\n", me.requestsPerSec / icon.requestsPerSec);
    std::printf("server_load ratio /api/settings / static: %.2f\n", settings.requestsPerSec / icon.requestsPerSec);
  }
  return me.errors == 0 && settings.errors == 0 && icon.errors == 0 ? 0 : 1;
}
