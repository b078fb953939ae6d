#pragma once
// One client that holds many connections to a server open, as a slow attacker or a crowd
// of idle browsers would: `idle` kept-alive connections that made one request and then
// wait, and `halfOpen` ones that sent half a request header and nothing more. A
// connection the server closes (its time limits) is opened again at once, so the numbers
// hold for as long as the holder lives.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tk::bench {

// Room for thousands of sockets in one process.
inline void raiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

class HeldConnections {
 public:
  HeldConnections(int port, int idle, int halfOpen, std::string idleRequest)
      : port_(port), idleRequest_(std::move(idleRequest)) {
    for (int i = 0; i < idle; ++i) conns_.push_back({open(true), true});
    for (int i = 0; i < halfOpen; ++i) conns_.push_back({open(false), false});
    thread_ = std::thread([this] { keep(); });
  }
  ~HeldConnections() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) ::close(c.fd);
  }

  // Connections open right now.
  int held() const { return open_; }

 private:
  struct Conn {
    int fd;
    bool idle;
  };

  int open(bool idle) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fd;
    std::string sent = idle ? idleRequest_ : "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    return fd;
  }

  // Reads and drops answers; opens again what the server closed.
  void keep() {
    std::vector<pollfd> fds;
    char buf[16384];
    while (!stop_) {
      fds.clear();
      for (auto& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 100);
      int alive = 0;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = recv(conns_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN)) {
            ::close(conns_[i].fd);
            conns_[i].fd = open(conns_[i].idle);
            continue;
          }
        }
        ++alive;
      }
      open_ = alive;
    }
  }

  int port_;
  std::string idleRequest_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  std::thread thread_;
};

}  // namespace tk::bench
