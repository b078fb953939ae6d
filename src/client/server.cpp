#include "client/server.h"

#include "platform/platform.h"

namespace tk::client {

// Each connection holds one worker for as long as it lives, so there are enough of them
// that a running scan or a slow forwarded request never starves the window's ping or its
// page loads.
LocalServer::LocalServer() : HttpServer({.workers = 64, .socketOptions = platform::exclusiveAddress}) {}

void LocalServer::serve(HttpHandler handler, std::function<bool(const std::string& path)> streams) {
  HttpServer::serve(std::move(handler), [streams](const httplib::Request& req) {
    bool stream = streams && streams(req.path);
    return common::BodyPolicy{.stream = stream, .raw = stream};
  });
}

}  // namespace tk::client
