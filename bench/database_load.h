#pragma once
// The pieces of the database part of server_load: the database's own command-line client
// inserting a sync's rows in one transaction (the floor a sync is measured against), a
// tarnek-server process of the build, and nginx in front of some of them with the
// deployment's proxy settings.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/free_port.h"
#include "support/nginx.h"

extern char** environ;

namespace tk::bench {

// The rows of a sync as the server stores them, as one transaction of INSERT statements
// into a table like its own (the generated games have no quotes to escape).
inline std::string insertScript(const common::Json& games) {
  std::string sql =
      "DROP TABLE IF EXISTS bench_games;\n"
      "CREATE TABLE bench_games (pc_id BIGINT NOT NULL, gid TEXT NOT NULL, source TEXT NOT NULL, title TEXT NOT NULL, "
      "app_id TEXT NOT NULL, installed BIGINT NOT NULL, size_bytes BIGINT NOT NULL, last_played BIGINT NOT NULL, "
      "playtime_min BIGINT NOT NULL, detail TEXT NOT NULL, PRIMARY KEY (pc_id, gid));\nBEGIN;\n";
  for (const auto& g : games)
    sql += "INSERT INTO bench_games VALUES (1, '" + g["gid"].get<std::string>() + "', '" + g["source"].get<std::string>() +
           "', '" + g["title"].get<std::string>() + "', '" + g["app_id"].get<std::string>() + "', " +
           (g["installed"].get<bool>() ? "1" : "0") + ", " + std::to_string(g["size_bytes"].get<std::int64_t>()) + ", " +
           std::to_string(g["last_played"].get<std::int64_t>()) + ", " +
           std::to_string(g["playtime_min"].get<std::int64_t>()) + ", '');\n";
  return sql + "COMMIT;\n";
}

// Milliseconds a shell command takes, the median of `runs`; negative when it failed.
inline double commandMs(const std::string& command, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A tarnek-server process on a port; stopped with the object. TK_BENCH_SERVER names
// another build of it to measure (an older one, to compare).
class ServerProcess {
 public:
  // `cpus` (a taskset list such as "0-1"), when given, pins it to those cores.
  ServerProcess(int port, std::vector<std::string> args, const std::string& cpus = "") : port_(port) {
    const char* exe = std::getenv("TK_BENCH_SERVER");
    if (!exe || !*exe) exe = TK_SERVER_EXE;
    args.insert(args.begin(), {exe, "--listen", "127.0.0.1:" + std::to_string(port),
                               "--max-connections-per-address", "0"});
    if (!cpus.empty()) args.insert(args.begin(), {"/usr/bin/taskset", "-c", cpus});
    exe = args.front().c_str();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, exe, &quiet, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~ServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Whether it answers within ten seconds.
  bool ready() const {
    httplib::Client c("127.0.0.1", port_);
    for (int i = 0; i < 500; ++i) {
      if (auto r = c.Get("/api/info"); r && r->status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int port() const { return port_; }
  int pid() const { return pid_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace tk::bench
