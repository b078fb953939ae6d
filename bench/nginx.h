#pragma once
// nginx serving one folder on a free loopback port, as the baseline of a static file:
// started with a configuration of its own and stopped with the object.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "proc_status.h"

namespace tk::bench {

class Nginx {
 public:
  Nginx(const std::filesystem::path& dir, int port) : dir_(dir), port_(port) {
    std::filesystem::create_directories(dir / "root");
    std::filesystem::permissions(dir, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::filesystem::permissions(dir / "root", std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::ofstream(dir / "nginx.conf")
        << "worker_processes 1;\ndaemon off;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
        << (dir / "error.log").string() << ";\nevents { worker_connections 8192; }\n"
        << "http {\n  access_log off;\n  client_body_temp_path " << (dir / "tmp").string() << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << (dir / "root").string() << ";\n  }\n}\n";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("nginx", "nginx", "-c", (dir / "nginx.conf").c_str(), "-p", dir.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGQUIT);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::filesystem::path root() const { return dir_ / "root"; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Resident memory of the master and its worker, in KiB.
  long residentKiB() const {
    long total = procStatus(std::to_string(pid_), "VmRSS");
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    std::string child;
    while (children >> child) total += procStatus(child, "VmRSS");
    return total;
  }

 private:
  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace tk::bench
