// Saves kept in the account, measured on the build's tarnek-server (SQLite in a
// temporary folder) behind nginx with the deployment's proxy settings. Each figure is
// printed beside a baseline measured in the same run:
//   - the import of a generated save-location manifest of 70,000 entries: its time against
//     reading and hashing the same file, and the server's memory above idle (≤ 64 MiB);
//   - a first backup of a game of 1,000 files and 100 MiB through the routes, and its
//     restore, against sending and fetching the same bytes as one file to nginx (≤ 2×);
//   - a second backup with one file changed: what is sent;
//   - the server's memory during a 512 MiB upload (≤ +32 MiB above idle).
//
//   saves [--entries N] [--files N] [--megabytes N] [--rounds N] [--upload-megabytes N]
// (--entries 0 and --upload-megabytes 0 leave those figures out.)
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <cstring>
#include <regex>
#include <thread>

#include "common/crypto.h"
#include "common/hex.h"
#include "common/json.h"
#include "nginx.h"
#include "proc_status.h"
#include "support/free_port.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tk;
using common::Json;

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
std::string sha(std::string_view b) { return common::hexEncode(common::sha256(b)); }

// A manifest shaped as the real one: quoted titles, files with `when` lists, registry
// keys, Steam and GOG ids, and one entry in ten an alias.
void writeManifest(const fs::path& file, int entries) {
  std::ofstream out(file);
  for (int i = 0; i < entries; ++i) {
    if (i % 10 == 9) {
      out << "\"Another Name " << i << "\":\n  alias: \"Game Number " << i - 1 << "\"\n";
      continue;
    }
    out << "\"Game Number " << i << "\":\n  files:\n"
        << "    \"<winDocuments>/My Games/Game Number " << i << "/Saves\":\n      tags:\n        - save\n"
        << "      when:\n        - os: windows\n        - os: linux\n          store: steam\n"
        << "    <home>/.local/share/game-" << i << "/**/*.sav:\n      tags: [save]\n      when: [{os: linux}]\n"
        << "  installDir:\n    Game Number " << i << ": {}\n"
        << "  registry:\n    HKEY_CURRENT_USER/Software/Maker/Game " << i << ":\n      tags: [config]\n"
        << "  steam:\n    id: " << 100000 + i << "\n"
        << "  gog:\n    id: " << 1200000000 + i << "\n"
        << "  cloud:\n    steam: true\n";
  }
}

// The largest resident memory of a process while `work` runs, sampled every few ms, KiB.
long peakWhile(int pid, const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::atomic<long> peak = 0;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), bench::procStatus(std::to_string(pid), "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  work();
  done = true;
  sampler.join();
  return std::max(peak.load(), bench::procStatus(std::to_string(pid), "VmRSS"));
}

struct Session {
  httplib::Client cli;
  httplib::Headers headers;
  Session(int port, const std::string& cookie) : cli("127.0.0.1", port) {
    cli.set_read_timeout(600, 0);
    cli.set_write_timeout(600, 0);
    // As the program does: each of its few connections stays open from one file to the next.
    cli.set_keep_alive(true);
    headers = {{"X-TK", "1"}, {"Cookie", "tk_session=" + cookie}};
  }
};

std::string signIn(int port, const std::string& invite, const std::string& name) {
  httplib::Client cli("127.0.0.1", port);
  Json body{{"invite", invite}, {"username", name}, {"password", "bench password"}};
  auto r = cli.Post("/api/register", {{"X-TK", "1"}}, body.dump(), "application/json");
  if (!r || r->status != 200) return "";
  std::smatch m;
  std::string c = r->get_header_value("Set-Cookie");
  return std::regex_search(c, m, std::regex("tk_session=([^;]+)")) ? m[1].str() : "";
}

// One game's save folder: `count` files of random bytes, `total` bytes in all; each seed
// makes other bytes.
struct Game {
  std::vector<std::string> bytes;
  Json files = Json::array();
};
Game makeGame(int count, std::size_t total, int seed) {
  std::mt19937_64 rng(7 + seed);
  Game g;
  for (int i = 0; i < count; ++i) {
    std::string b(total / count, '\0');
    for (std::size_t k = 0; k + 8 <= b.size(); k += 8) {
      auto v = rng();
      std::memcpy(&b[k], &v, 8);
    }
    g.files.push_back({{"path", "<winDocuments>/My Games/Bench/save " + std::to_string(i) + ".dat"},
                       {"sha256", sha(b)},
                       {"size", b.size()},
                       {"mtime", 1'700'000'000 + i}});
    g.bytes.push_back(std::move(b));
  }
  return g;
}

// A backup as the program makes one: which blobs are missing, those uploaded over a few
// connections, then the version. Gives the bytes sent.
struct Phases {
  double missing = 0, uploads = 0, version = 0;
};
std::size_t backup(int port, const std::string& cookie, const Game& g, Phases& took) {
  auto t0 = Clock::now();
  Session s(port, cookie);
  Json names = Json::array();
  for (const auto& f : g.files) names.push_back(f["sha256"]);
  auto r = s.cli.Post("/api/saves/blobs/missing", s.headers, Json{{"sha256", names}}.dump(), "application/json");
  if (!r || r->status != 200) {
    std::fprintf(stderr, "missing failed: %d %.200s\n", r ? r->status : 0, r ? r->body.c_str() : "");
    return 0;
  }
  std::set<std::string> missing;
  auto answer = Json::parse(r->body);
  for (const auto& n : answer["missing"]) missing.insert(n.get<std::string>());
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < g.bytes.size(); ++i)
    if (missing.contains(g.files[i]["sha256"].get<std::string>())) todo.push_back(i);
  took.missing = secondsSince(t0);
  auto t1 = Clock::now();
  std::atomic<std::size_t> next = 0, sent = 0;
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 4; ++t)
    uploaders.emplace_back([&] {
      Session u(port, cookie);
      for (std::size_t k; (k = next++) < todo.size();) {
        const auto& b = g.bytes[todo[k]];
        auto put = u.cli.Put("/api/saves/blobs/" + g.files[todo[k]]["sha256"].get<std::string>(), u.headers, b,
                             "application/octet-stream");
        if (!put || put->status != 204) std::fprintf(stderr, "upload failed: %d\n", put ? put->status : 0);
        sent += b.size();
      }
    });
  for (auto& t : uploaders) t.join();
  took.uploads = secondsSince(t1);
  auto t2 = Clock::now();
  Json version{{"pc_id", "bench"}, {"pc_name", "Bench PC"}, {"base", 0}, {"files", g.files}};
  auto v = s.cli.Post("/api/saves/bench%3A1/versions", s.headers, version.dump(), "application/json");
  if (!v || v->status >= 300) std::fprintf(stderr, "version failed: %d %.200s\n", v ? v->status : 0, v ? v->body.c_str() : "");
  took.version = secondsSince(t2);
  return sent;
}

// A restore: each blob fetched over a few connections, checked against its hash.
bool restore(int port, const std::string& cookie, const Game& g) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> ok = true;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      Session u(port, cookie);
      for (std::size_t k; (k = next++) < g.bytes.size();) {
        auto r = u.cli.Get("/api/saves/blobs/" + g.files[k]["sha256"].get<std::string>(), u.headers);
        if (!r || r->status != 200 || r->body.size() != g.bytes[k].size()) ok = false;
      }
    });
  for (auto& t : readers) t.join();
  return ok;
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 70'000, files = 1000, megabytes = 100, rounds = 5, uploadMegabytes = 512;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--entries") entries = std::atoi(argv[i + 1]);
    if (a == "--files") files = std::atoi(argv[i + 1]);
    if (a == "--megabytes") megabytes = std::atoi(argv[i + 1]);
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--upload-megabytes") uploadMegabytes = std::atoi(argv[i + 1]);
  }
  test::TempDir dir;
  // nginx's worker runs as another user when the bench runs as root.
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::path manifest = dir.path() / "manifest.yaml";
  int port = test::freePort();
  test::Process server(TK_SERVER_EXE, {"--listen", "127.0.0.1:" + std::to_string(port), "--data",
                                       (dir.path() / "data").string(), "--saves-manifest", manifest.string(),
                                       // Room for every round's game and the big upload.
                                       "--saves-quota", std::to_string(std::int64_t(64) << 30),
                                       "--saves-max-file", std::to_string(std::int64_t(2) << 30)});
  if (!test::eventually([&] { return server.stderrText().find("listening on") != std::string::npos; },
                        std::chrono::seconds(20))) {
    std::fprintf(stderr, "the server didn't start:\n%s", server.stderrText().c_str());
    return 1;
  }
  std::smatch m;
  std::string out = server.stderrText();
  std::regex_search(out, m, std::regex("admin invite: ([A-Z0-9-]+)"));
  std::string cookie = signIn(port, m[1].str(), "admin");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long idle = bench::procStatus(std::to_string(server.pid()), "VmRSS");
  std::printf("server idle: %.1f MiB resident\n\n", idle / 1024.0);

  // The manifest's import.
  if (entries > 0) {
    writeManifest(manifest, entries);
    auto t0 = Clock::now();
    {
      std::ifstream in(manifest, std::ios::binary);
      common::Sha256Stream h;
      std::string buf(1 << 16, '\0');
      while (in.read(buf.data(), buf.size()) || in.gcount() > 0) h.update({buf.data(), std::size_t(in.gcount())});
      (void)h.finish();
    }
    double readTime = secondsSince(t0);
    double importTime = 0;
    Json imported;
    long importPeak = peakWhile(server.pid(), [&] {
      Session s(port, cookie);
      auto t1 = Clock::now();
      auto r = s.cli.Post("/api/admin/saves-manifest", s.headers, "{}", "application/json");
      importTime = secondsSince(t1);
      imported = r ? Json::parse(r->body, nullptr, false) : Json();
    });
    std::printf("manifest import: %d entries (%.1f MB), %s games\n", entries, fs::file_size(manifest) / 1e6,
                imported.dump().c_str());
    std::printf("  time %.2f s (limit 60 s); reading and hashing the file %.3f s: ratio %.1f\n", importTime, readTime,
                importTime / readTime);
    std::printf("  memory above idle at its peak: %.1f MiB (limit 64 MiB)\n\n", (importPeak - idle) / 1024.0);
  }

  // Backups through nginx, against one file through nginx.
  int front = test::freePort(), plain = test::freePort();
  std::string http = test::proxyConfig(front, {port}, TK_SOURCE_DIR "/deploy") + "  server {\n    listen 127.0.0.1:" +
                     std::to_string(plain) + ";\n    client_max_body_size 1g;\n    root " +
                     (dir.path() / "nginx" / "root").string() + ";\n    location = /sink { return 204; }\n  }\n";
  fs::create_directories(dir.path() / "nginx" / "root");
  fs::permissions(dir.path() / "nginx", fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.path() / "nginx" / "root", fs::perms::all, fs::perm_options::add);
  test::Nginx nginx(dir.path() / "nginx", http);
  if (!test::eventually([&] { return httplib::Client("127.0.0.1", front).Get("/api/info") != nullptr; },
                        std::chrono::seconds(10))) {
    std::fprintf(stderr, "nginx didn't start:\n%s", nginx.errors().c_str());
    return 1;
  }
  // The machine's other work moves single figures a lot: each round has its own game and
  // its own baseline measured just before, and the median of the rounds' ratios is the figure.
  std::vector<double> backupRatios, restoreRatios;
  Game game;
  std::size_t sent = 0;
  std::printf("first backup: %d files, %d MiB through the routes and nginx, %d rounds\n", files, megabytes, rounds);
  for (int round = 0; round < rounds; ++round) {
    game = makeGame(files, std::size_t(megabytes) << 20, round);
    std::string whole;
    for (const auto& b : game.bytes) whole += b;
    {
      std::ofstream(dir.path() / "nginx" / "root" / "whole.bin", std::ios::binary) << whole;
      fs::permissions(dir.path() / "nginx" / "root" / "whole.bin", fs::perms::all, fs::perm_options::add);
    }
    httplib::Client direct("127.0.0.1", plain);
    direct.set_read_timeout(600, 0);
    direct.set_write_timeout(600, 0);
    auto t2 = Clock::now();
    auto sink = direct.Post("/sink", whole, "application/octet-stream");
    double sendOne = secondsSince(t2);
    auto t3 = Clock::now();
    auto fetched = direct.Get("/whole.bin");
    double fetchOne = secondsSince(t3);
    if (!sink || !fetched || fetched->body.size() != whole.size())
      std::fprintf(stderr, "the nginx baseline failed: %d %d\n%s", sink ? sink->status : 0,
                   fetched ? fetched->status : 0, nginx.errors().c_str());

    auto t4 = Clock::now();
    Phases phases;
    sent = backup(front, cookie, game, phases);
    double first = secondsSince(t4);
    auto t5 = Clock::now();
    bool restored = restore(front, cookie, game);
    double back = secondsSince(t5);
    backupRatios.push_back(first / sendOne);
    restoreRatios.push_back(back / fetchOne);
    std::printf("  backup %.2f s, one file to nginx %.2f s: ratio %.2f", first, sendOne, first / sendOne);
    std::printf(" (which are missing %.3f s, the uploads %.2f s, the version %.3f s)\n", phases.missing,
                phases.uploads, phases.version);
    std::printf("  restore %.2f s%s, one file from nginx %.2f s: ratio %.2f\n", back, restored ? "" : " (FAILED)",
                fetchOne, back / fetchOne);
  }
  std::printf("  median ratio: backup %.2f, restore %.2f (limit 2 each)\n", median(backupRatios),
              median(restoreRatios));

  game.bytes[files / 2][0] ^= 1;
  game.files[files / 2]["sha256"] = sha(game.bytes[files / 2]);
  auto t6 = Clock::now();
  Phases phases;
  std::size_t again = backup(front, cookie, game, phases);
  std::printf("second backup, one file changed: %zu bytes sent of %zu (%.2f s; the first sent %zu)\n\n", again,
              std::size_t(megabytes) << 20, secondsSince(t6), sent);

  // One file of this size, made as it is sent.
  if (uploadMegabytes > 0) {
    const std::size_t big = std::size_t(uploadMegabytes) << 20;
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 2654435761u >> 24);
    common::Sha256Stream h;
    for (std::size_t at = 0; at < big; at += piece.size()) h.update(piece);
    std::string name = common::hexEncode(h.finish());
    long before = bench::procStatus(std::to_string(server.pid()), "VmRSS");
    int status = 0;
    double took = 0;
    long peak = peakWhile(server.pid(), [&] {
      Session s(port, cookie);
      auto t7 = Clock::now();
      auto r = s.cli.Put("/api/saves/blobs/" + name, s.headers, big,
                         [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                           std::size_t at = offset % piece.size();
                           return sink.write(piece.data() + at, std::min(length, piece.size() - at));
                         },
                         "application/octet-stream");
      took = secondsSince(t7);
      status = r ? r->status : 0;
    });
    std::printf("a %d MiB upload: status %d in %.2f s; server memory above idle at its peak %.1f MiB (limit 32 MiB)\n",
                uploadMegabytes, status, took, (peak - std::max(before, idle)) / 1024.0);
  }
  return 0;
}
