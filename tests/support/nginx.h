#pragma once
// nginx with a configuration of its own in a folder: the given text inside its http
// block, one worker unless told more, everything it writes kept in the folder; pinned to
// `cpus` (a taskset list) when given. Started with the object, stopped (gracefully) with it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tk::test {

// The http block of nginx on `port` (plain HTTP, loopback) in front of the account
// servers on `servers`, with the deployment's upstream and proxy settings from `deployDir`.
inline std::string proxyConfig(int port, const std::vector<int>& servers, const std::string& deployDir) {
  std::string http = "  upstream tarnek {\n";
  for (int s : servers) http += "    server 127.0.0.1:" + std::to_string(s) + " max_fails=3 fail_timeout=10s;\n";
  return http + "    keepalive 64;\n  }\n  server {\n    listen 127.0.0.1:" + std::to_string(port) +
         ";\n    include " + deployDir + "/nginx/tarnek-proxy.conf;\n  }\n";
}

class Nginx {
 public:
  Nginx(const std::filesystem::path& dir, const std::string& http, int workers = 1, const std::string& cpus = "")
      : dir_(dir) {
    std::filesystem::create_directories(dir);
    // Its worker runs as another user when nginx starts as root.
    std::filesystem::permissions(dir, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::string d = dir.string();
    std::ofstream(dir / "nginx.conf") << "worker_processes " << workers << ";\ndaemon off;\npid " << d << "/nginx.pid;\nerror_log " << d
                                      << "/error.log;\nevents { worker_connections 8192; }\n"
                                      << "http {\n  access_log off;\n  client_body_temp_path " << d
                                      << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
                                      << http << "\n}\n";
    pid_ = fork();
    if (pid_ == 0) {
      if (!cpus.empty())
        execlp("taskset", "taskset", "-c", cpus.c_str(), "nginx", "-c", (dir / "nginx.conf").c_str(), "-p", dir.c_str(),
               nullptr);
      else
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
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  pid_t pid() const { return pid_; }
  std::string errors() const {
    std::ifstream in(dir_ / "error.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace tk::test
