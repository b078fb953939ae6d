#include "client/server.h"

#include "platform/platform.h"

namespace tk::client {

// Each connection holds one worker for as long as it lives. One window opens six at most
// (the browser's limit for one host); the rest leave room for a running scan, a slow
// forwarded request, a second copy's hand-off and a test's own client, so that none of
// them starves the window's ping or its page loads.
LocalServer::LocalServer() : HttpServer({.workers = 16, .socketOptions = platform::exclusiveAddress}) {}

void LocalServer::serve(HttpHandler handler, std::function<bool(const std::string& path)> streams) {
  HttpServer::serve(std::move(handler), [streams](const httplib::Request& req) {
    bool stream = streams && streams(req.path);
    return common::BodyPolicy{.stream = stream, .raw = stream};
  });
}

}  // namespace tk::client
