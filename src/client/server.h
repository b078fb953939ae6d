#pragma once
// The loopback HTTP server that serves the App's handler.
#include <httplib.h>

#include <functional>
#include <string>

#include "common/error.h"

namespace tk::client {

// A request body that is handed over piece by piece as the client sends it.
using BodyReader = httplib::ContentReader;

// `stream` is the body of a request whose path streams (see serve); for every other
// request it is null and the whole body is in the request.
using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&, const BodyReader* stream)>;

class LocalServer {
 public:
  LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Binds 127.0.0.1:port (0 lets the system choose); gives the bound port.
  common::Expected<int> bind(int port);

  // Serves every request, whatever its method, through one handler; returns when stopped.
  // The bodies of requests whose path `streams` accepts are not read in advance.
  void serve(HttpHandler handler, std::function<bool(const std::string& path)> streams = {});

  bool running() const { return svr_.is_running(); }

  // Closes the listener; requests in flight are not waited for.
  void stop();

 private:
  httplib::Server svr_;
};

}  // namespace tk::client
