#pragma once
// A raw client socket for tests of the connection layer: bytes in, bytes out, from a
// chosen loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tk::test {

// A client socket with a receive time limit, so that no test can hang on it.
class Conn {
 public:
  explicit Conn(int port, const char* from = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Conn() { close(fd_); }
  Conn(const Conn&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool send(std::string_view data) { return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size()); }

  // Reads until the peer closes, the time limit passes or `enough` bytes arrived.
  std::string read(std::size_t enough = SIZE_MAX) {
    std::string got;
    char buf[4096];
    while (got.size() < enough) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closedByPeer = n == 0;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // One whole answer with a Content-Length body.
  std::string answer() {
    std::string got;
    for (;;) {
      auto end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = got.find("Content-Length: ");
        std::size_t length = at < end ? std::stoul(got.substr(at + 16)) : 0;
        if (got.size() >= end + 4 + length) return got;
      }
      std::string more = read(1);
      if (more.empty()) return got;
      got += more;
    }
  }

  bool closedByPeer = false;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace tk::test
