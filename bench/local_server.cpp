// Local server speed: GET /local/games with a library of 5,000 games, and GET /icon.svg,
// under keep-alive load from wrk on loopback. The baseline is the same bytes as the
// /local/games answer served as a plain file by the same server; the ratio is
// /local/games requests per second over that. Also prints the resident memory, and the
// library and the page's script one request at a time, as a browser asks for them
// (Accept-Encoding) against the plain form.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "client/app.h"
#include "common/files.h"
#include "common/json.h"
#include "dist.h"
#include "per_request.h"
#include "proc_status.h"
#include "wrk.h"

namespace fs = std::filesystem;
using namespace tk;

namespace {

// Requests per second that wrk reached against the URL, or 0.
double wrk(const std::string& url, const std::string& cookie) {
  return bench::wrk(url, {"Cookie: tk_local=" + cookie}, 16, 5).requestsPerSec;
}

}  // namespace

int main() {
  fs::path data = fs::temp_directory_path() / ("tk-local-bench-" + std::to_string(::getpid()));
  fs::create_directories(data);
  scan::Result library;
  for (int i = 0; i < 5000; ++i) {
    scan::Game g;
    g.gid = "steam:" + std::to_string(100000 + i);
    g.source = "steam";
    g.title = "Generated Game " + std::to_string(i);
    g.app_id = std::to_string(100000 + i);
    g.installed = i % 3 != 0;
    g.size_bytes = 1000000LL * i;
    g.last_played = 1700000000 + i;
    g.playtime_min = i;
    library.games.push_back(g);
  }
  (void)common::writeFile(data / "scan.json", common::Json(library).dump());
  common::Json list = common::Json::array();
  for (const auto& g : library.games) list.push_back(g);
  static const std::string gamesBytes = list.dump() + "\n";
  // The page's script as the build made it.
  auto dist = Dist().sub("dist");
  static const std::string script = bench::scriptPath(*dist);
  const common::TreeFile* built = dist->find(std::string_view(script).substr(1));
  if (!built) return 1;
  static const common::EmbeddedFile files[] = {
      {std::string_view(script).substr(1), built->data, built->gzip, built->br},
      {"index.html", "<!doctype html><html><head><title>Tarnek Launcher</title></head><body></body></html>"},
      {"icon.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" rx=\"16\" "
       "fill=\"#fff\"/></svg>"},
      {"games.json", gamesBytes},
  };

  auto app = client::App::NewApp("1.0.2", common::FileTree(files), data, "http://127.0.0.1:9");
  auto server = app->Listen();
  if (!server) return 1;
  std::jthread serving([&] { (*server)->serve(app->Handler(), client::App::streams); });
  while (!(*server)->running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  long rssStart = bench::procStatus("self", "VmRSS");

  const std::string& cookie = app->windowCookie();
  double games = wrk(app->Origin() + "/local/games", cookie);
  double staticGames = wrk(app->Origin() + "/games.json", cookie);
  double icon = wrk(app->Origin() + "/icon.svg", cookie);
  long rssAfter = bench::procStatus("self", "VmRSS");
  bench::printEncodings("GET /local/games", app->Origin() + "/local/games", {{"Cookie", "tk_local=" + cookie}}, 3);
  bench::printEncodings("GET " + script, app->Origin() + script, {{"Cookie", "tk_local=" + cookie}}, 2);
  (*server)->stop();
  fs::remove_all(data);

  std::printf("GET /local/games   %10.0f req/s  (%zu bytes)\n", games, gamesBytes.size());
  std::printf("same bytes, static %10.0f req/s\n", staticGames);
  std::printf("GET /icon.svg      %10.0f req/s\n", icon);
  std::printf("resident memory: %ld KiB after start, %ld KiB after the run\n", rssStart, rssAfter);
  if (staticGames > 0)
    std::printf("local_server ratio (/local/games / static baseline): %.2f  (target >= 0.50)\n", games / staticGames);
  return 0;
}
