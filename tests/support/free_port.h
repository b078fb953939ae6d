#pragma once
// A free port on 127.0.0.1, found by binding one and letting it go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace tk::test {

inline int freePort() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  close(sock);
  return ntohs(addr.sin_port);
}

// A free port below the system's range for outgoing connections (32768 on): one for a
// server that is killed and started again on it. A port in that range may be taken
// meanwhile by a connection to it that connected to itself, as a client retrying a dead
// server on loopback eventually does.
inline int reusablePort() {
  static std::mt19937 random(std::random_device{}());
  for (;;) {
    int port = 20000 + static_cast<int>(random() % 12000);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool free = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(sock);
    if (free) return port;
  }
}

}  // namespace tk::test
