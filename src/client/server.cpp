#include "client/server.h"

#include <thread>

#include "platform/platform.h"

namespace tk::client {
namespace {

// Each connection holds one worker for as long as it lives, so there are enough of
// them that a running scan or a slow forwarded request never starves the window's
// ping or its page loads.
constexpr std::size_t kWorkers = 64;

}  // namespace

LocalServer::LocalServer() {
  svr_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // The header of a request must arrive within 10 seconds; nothing else is timed.
  svr_.set_read_timeout(10, 0);
  svr_.set_write_timeout(24 * 3600, 0);
  // The window keeps its connections open and sends small requests one after another:
  // no waiting for delayed acknowledgements, and no early end to a kept-alive connection.
  svr_.set_tcp_nodelay(true);
  svr_.set_keep_alive_max_count(100000);
  svr_.set_socket_options([](socket_t sock) { platform::exclusiveAddress(static_cast<std::intptr_t>(sock)); });
}

common::Expected<int> LocalServer::bind(int port) {
  std::string where = "127.0.0.1:" + std::to_string(port);
  if (port == 0) {
    int got = svr_.bind_to_any_port("127.0.0.1");
    if (got <= 0) return common::fail("listen tcp " + where + ": cannot open a listener");
    return got;
  }
  if (!svr_.bind_to_port("127.0.0.1", port)) return common::fail("listen tcp " + where + ": address already in use");
  return port;
}

void LocalServer::serve(HttpHandler handler, std::function<bool(const std::string& path)> streams) {
  auto plain = [handler](const httplib::Request& req, httplib::Response& res) { handler(req, res, nullptr); };
  auto withBody = [handler, streams](const httplib::Request& req, httplib::Response& res, const BodyReader& reader) {
    if (streams && streams(req.path)) return handler(req, res, &reader);
    httplib::Request whole = req;
    reader([&](const char* data, std::size_t len) {
      whole.body.append(data, len);
      return true;
    });
    handler(whole, res, nullptr);
  };
  svr_.Get(".*", plain);
  svr_.Options(".*", plain);
  svr_.Post(".*", withBody);
  svr_.Put(".*", withBody);
  svr_.Patch(".*", withBody);
  svr_.Delete(".*", withBody);
  svr_.listen_after_bind();
}

void LocalServer::stop() { svr_.stop(); }

}  // namespace tk::client
