#pragma once
// An HTTP server (cpp-httplib) that hands every request, whatever its method, to one
// handler, with a choice per request between reading the body first (up to a limit) and
// handing it over piece by piece as the client sends it.
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "common/error.h"

namespace tk::common {

// A request body that is handed over piece by piece as the client sends it.
using BodyReader = httplib::ContentReader;

// `stream` is the body of a request whose policy streams it; for every other request it is
// null and the whole body is in the request.
using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&, const BodyReader* stream)>;

struct BodyPolicy {
  bool stream = false;
  // A streamed body is handed over as the bytes that were sent, even a form: otherwise
  // the HTTP library takes a multipart/form-data body apart into its parts.
  bool raw = false;
  // A body read first that grows past this is refused with 413 before the handler runs.
  std::size_t limit = std::numeric_limits<std::size_t>::max();
};
using BodyPolicyFn = std::function<BodyPolicy(const httplib::Request&)>;

struct HttpServerOptions {
  std::size_t workers = 64;
  // Replaces the default, which sets SO_REUSEADDR only: the library's own default adds
  // SO_REUSEPORT, which lets a second server bind the same port and take a share of its
  // connections.
  std::function<void(std::intptr_t socket)> socketOptions;
};

class HttpServer {
 public:
  explicit HttpServer(const HttpServerOptions& opt);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0 lets the system choose); gives the bound port.
  Expected<int> bind(const std::string& host, int port);

  // Serves every request through one handler; returns when stopped.
  void serve(HttpHandler handler, BodyPolicyFn policy = {});

  bool running() const { return svr_.is_running(); }

  // Closes the listener; requests in flight are not waited for.
  void stop();

 private:
  httplib::Server svr_;
};

}  // namespace tk::common
