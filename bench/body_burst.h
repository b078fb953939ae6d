#pragma once
// Many large request bodies at once against a server process, and the server's resident
// memory meanwhile: idle before, the peak (sampled every 5 ms) and a few seconds after.
// Each client sends its header, then its body piece by piece for as long as no answer
// has come, as a client does that reads while it sends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proc_status.h"
#include "support/raw_conn.h"

namespace tk::bench {

struct BodyBurst {
  long idleKiB = 0, peakKiB = 0, settledKiB = 0;
  std::map<std::string, int> statuses;  // "401", "413", ...; "none" when no answer came
  long bytesSent = 0;                   // of all bodies together
  std::string describe() const {
    std::string out;
    for (const auto& [status, n] : statuses) out += (out.empty() ? "" : ", ") + std::to_string(n) + " x " + status;
    return out;
  }
};

// `head` is the request up to its header's end, without Content-Length; `body` is sent
// as it is after it.
inline BodyBurst bodyBurst(int pid, int port, const std::string& head, const std::string& body, int requests,
                           int atOnce, std::chrono::seconds settle = std::chrono::seconds(5)) {
  const std::string process = std::to_string(pid);
  BodyBurst out;
  out.idleKiB = procStatus(process, "VmRSS");
  std::atomic<bool> running{true};
  std::atomic<long> peak{out.idleKiB}, sent{0};
  std::thread sampler([&] {
    while (running) {
      long now = procStatus(process, "VmRSS");
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::atomic<int> next{0};
  std::mutex mu;
  auto one = [&] {
    test::Conn c(port);
    std::string status = "none";
    if (c.send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n")) {
      pollfd p{c.fd(), POLLIN, 0};
      constexpr std::size_t kPiece = 64 * 1024;
      std::size_t offset = 0;
      for (;;) {
        bool answered = poll(&p, 1, offset < body.size() ? 0 : 30000) > 0;
        if (answered || offset >= body.size()) break;
        std::size_t n = std::min(kPiece, body.size() - offset);
        if (!c.send(std::string_view(body).substr(offset, n))) break;
        offset += n;
      }
      sent += static_cast<long>(offset);
      std::string got = c.read(12);
      if (got.size() >= 12 && got.starts_with("HTTP/1.1 ")) status = got.substr(9, 3);
    }
    std::scoped_lock lock(mu);
    ++out.statuses[status];
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < atOnce; ++i)
    clients.emplace_back([&] {
      while (next++ < requests) one();
    });
  for (auto& t : clients) t.join();
  running = false;
  sampler.join();
  std::this_thread::sleep_for(settle);
  out.peakKiB = peak;
  out.bytesSent = sent;
  out.settledKiB = procStatus(process, "VmRSS");
  return out;
}

}  // namespace tk::bench
