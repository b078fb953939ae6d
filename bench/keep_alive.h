#pragma once
// One kept-alive HTTP/1.1 connection to a loopback port, as a browser's: requests one
// after another, answers read whole by Content-Length or chunks. A 304 has no body (the
// packaged cpp-httplib waits for one until its timeout). Connects again after an error
// and after an answer that closes the connection (nginx does after 1,000 requests).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tk::bench {

struct Answer {
  int status = 0;  // 0: no answer
  std::string etag;
  std::size_t bytes = 0;
};

class KeepAlive {
 public:
  explicit KeepAlive(int port) : port_(port) {}
  ~KeepAlive() { close(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

  Answer send(const std::string& method, const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
              const std::string& body = "") {
    std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
      out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n" + body;
    if ((fd_ < 0 && !connect()) || !writeAll(out)) {
      close();
      return {};
    }
    bool closing = false;
    Answer a = read(method == "HEAD", closing);
    if (a.status == 0 || closing) close();
    return a;
  }

 private:
  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port_));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return true;
    close();
    return false;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buf_.clear();
  }
  bool writeAll(const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
      auto n = ::write(fd_, s.data() + at, s.size() - at);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool fill() {
    char chunk[65536];
    auto n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  // Takes `n` bytes off the front once they are there.
  bool take(std::size_t n) {
    while (buf_.size() < n)
      if (!fill()) return false;
    buf_.erase(0, n);
    return true;
  }
  // The text up to the next CRLF, taken off with it.
  bool line(std::string& out) {
    std::size_t end;
    while ((end = buf_.find("\r\n")) == std::string::npos)
      if (!fill()) return false;
    out = buf_.substr(0, end);
    buf_.erase(0, end + 2);
    return true;
  }
  Answer read(bool head, bool& closing) {
    Answer a;
    std::string status, header;
    if (!line(status) || status.size() < 12) return {};
    int code = std::atoi(status.c_str() + 9);
    std::size_t length = 0;
    bool chunked = false;
    while (line(header) && !header.empty()) {
      auto colon = header.find(':');
      if (colon == std::string::npos) continue;
      std::string name = header.substr(0, colon), value = header.substr(header.find_first_not_of(' ', colon + 1));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") length = std::strtoull(value.c_str(), nullptr, 10);
      if (name == "transfer-encoding") chunked = value.find("chunked") != std::string::npos;
      if (name == "etag") a.etag = value;
      if (name == "connection") closing = value.find("close") != std::string::npos;
    }
    if (!head && code != 304 && code != 204) {
      if (chunked) {
        for (std::string size; line(size);) {
          std::size_t n = std::strtoull(size.c_str(), nullptr, 16);
          if (!take(n + 2)) return {};
          a.bytes += n;
          if (n == 0) break;
        }
      } else {
        if (!take(length)) return {};
        a.bytes = length;
      }
    }
    a.status = code;
    return a;
  }

  int port_;
  int fd_ = -1;
  std::string buf_;
};

}  // namespace tk::bench
