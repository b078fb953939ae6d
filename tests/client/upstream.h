#pragma once
// A small real server on a free loopback port that stands in for the account server.
#include <httplib.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/process.h"

namespace tk::client::test {

class Upstream {
 public:
  struct Seen {
    std::string method, path, target, query, body;
    httplib::Headers headers;
  };

  Upstream() {
    port = svr.bind_to_any_port("127.0.0.1");
    serving = std::jthread([this] { svr.listen_after_bind(); });
    tk::test::eventually([this] { return svr.is_running(); }, std::chrono::seconds(5));
  }
  ~Upstream() {
    svr.stop();
    serving.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Records every request before the handler answers it.
  void record(const httplib::Request& req) {
    std::string query;
    auto q = req.target.find('?');
    if (q != std::string::npos) query = req.target.substr(q + 1);
    std::scoped_lock lock(mu);
    seen.push_back({req.method, req.path, req.target, query, req.body, req.headers});
  }
  std::vector<Seen> requests() {
    std::scoped_lock lock(mu);
    return seen;
  }

  httplib::Server svr;
  int port = 0;
  std::jthread serving;
  std::mutex mu;
  std::vector<Seen> seen;
};

}  // namespace tk::client::test
