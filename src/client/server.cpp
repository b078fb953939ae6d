#include "client/server.h"

#include "platform/platform.h"

namespace tk::client {

// Handlers here wait on the network (the forwarding, a download) more than they work, so
// there are more of them than cores: a slow forwarded request, a running scan and a
// second copy's hand-off never starve the window's ping or its page loads. Every client
// is this machine's own (loopback), and the window's browser opens several connections
// at once: no cap per address. One event loop is plenty for one window, and each more
// would be a thread and its memory for nothing.
LocalServer::LocalServer()
    : HttpServer({.workers = 16, .loops = 1, .socketOptions = platform::exclusiveAddress, .limits = {.perAddress = 0}}) {}

void LocalServer::serve(HttpHandler handler, std::function<bool(const std::string& path)> streams) {
  HttpServer::serve(std::move(handler), [streams](const common::Request& req, common::Response&) {
    return common::BodyPolicy{.stream = streams && streams(req.path)};
  });
}

}  // namespace tk::client
