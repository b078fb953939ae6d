#pragma once
// nginx serving one folder on a free loopback port, as the baseline of a static file.
#include <filesystem>
#include <fstream>
#include <string>

#include "proc_status.h"
#include "support/nginx.h"

namespace tk::bench {

class Nginx : public test::Nginx {
 public:
  // `workers` pinned to `cpus` (a taskset list) when given; `server` adds to its server block.
  Nginx(const std::filesystem::path& dir, int port, int workers = 1, const std::string& cpus = "",
        const std::string& server = "")
      : test::Nginx(dir,
                    "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " +
                        (dir / "root").string() + ";\n" + server + "  }\n",
                    workers, cpus),
        dir_(dir),
        port_(port) {
    std::filesystem::create_directories(root());
    std::filesystem::permissions(root(), std::filesystem::perms::all, std::filesystem::perm_options::add);
  }

  std::filesystem::path root() const { return dir_ / "root"; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Resident memory of the master and its worker, in KiB.
  long residentKiB() const {
    long total = procStatus(std::to_string(pid()), "VmRSS");
    std::ifstream children("/proc/" + std::to_string(pid()) + "/task/" + std::to_string(pid()) + "/children");
    std::string child;
    while (children >> child) total += procStatus(child, "VmRSS");
    return total;
  }

 private:
  std::filesystem::path dir_;
  int port_;
};

}  // namespace tk::bench
