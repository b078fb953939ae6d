#pragma once
// The loopback HTTP server that serves the App's handler.
#include <httplib.h>

#include <functional>
#include <string>

#include "common/error.h"

namespace tk::client {

using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class LocalServer {
 public:
  LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Binds 127.0.0.1:port (0 lets the system choose); gives the bound port.
  common::Expected<int> bind(int port);

  // Serves every request, whatever its method, through one handler; returns when stopped.
  void serve(HttpHandler handler);

  bool running() const { return svr_.is_running(); }

  // Closes the listener; requests in flight are not waited for.
  void stop();

 private:
  httplib::Server svr_;
};

}  // namespace tk::client
