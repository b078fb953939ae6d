#pragma once
// The loopback HTTP server that serves the App's handler.
#include <functional>
#include <string>

#include "common/http_server.h"

namespace tk::client {

using common::BodyReader;
using common::HttpHandler;

class LocalServer : public common::HttpServer {
 public:
  LocalServer();

  // Binds 127.0.0.1:port (0 lets the system choose); gives the bound port.
  common::Expected<int> bind(int port) { return HttpServer::bind("127.0.0.1", port); }

  // The bodies of requests whose path `streams` accepts are not read in advance.
  void serve(HttpHandler handler, std::function<bool(const std::string& path)> streams = {});
};

}  // namespace tk::client
