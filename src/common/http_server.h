#pragma once
// The HTTP server of both programs: event loops (Boost.Asio + Beast) that hold the
// connections and read every request header, and a small pool of threads that runs the
// handlers, which may block (SQLite, password hashing, files, the forwarding). An idle
// or slow connection costs a little memory and no thread. Each request's header decides,
// before any of its body is read, whether it is answered at once (refused), has its body
// read first (up to a limit, within the server's budget for bodies) or handed over piece
// by piece as it arrives.
//
// One loop serves one user's window (the launcher); the account server runs a loop per
// core, each on a thread of its own, with the connections handed to them in turn. A
// connection stays on its loop; what the loops share (the connection counts, the budget
// for bodies) is counted under short locks or atomics, never held across I/O.
#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/http_message.h"

namespace tk::common {

// `stream` is the body of a request whose policy streams it; for every other request it is
// null and the whole body is in the request.
using HttpHandler = std::function<void(const Request&, Response&, const BodyReader* stream)>;

struct BodyPolicy {
  // The policy wrote the whole answer (a refusal: no session, no such route...): it is sent
  // without reading the body, and the connection closes unless the rest of the body is
  // small enough to skip.
  bool answered = false;
  bool stream = false;
  // A body read first that is, or grows, past this is refused with 413 before the handler runs.
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  // What the policy learned from the header, handed to the handler as Request::admitted.
  std::any admitted;
};
// Asked for every request that has a body, before any of it is read, on a handler thread
// (so it may look things up). What it sets in the answer stays there for the handler.
using BodyPolicyFn = std::function<BodyPolicy(const Request&, Response&)>;

// Tried first, on the event loop's own thread, for every request without a body: it
// answers (true) only what it can without waiting on anything (memory, short locks),
// and leaves the rest (false, the answer untouched) to the handler on the pool. That
// spares the hot reads the trip to the pool and back.
using QuickHandler = std::function<bool(const Request&, Response&)>;

// What one client may hold and how long it may take: the limits of a server that faces
// the internet.
struct ConnectionLimits {
  static constexpr std::chrono::seconds kHeaderTime{10};
  static constexpr std::chrono::seconds kBodyIdleTime{30};
  static constexpr std::chrono::seconds kKeepAliveTime{75};
  static constexpr std::chrono::seconds kWriteIdleTime{60};
  static constexpr std::size_t kPerAddress = 256;
  static constexpr std::size_t kTotal = 20000;
  static constexpr std::size_t kRequestLine = 8 * 1024;
  static constexpr std::size_t kHeaderBytes = 64 * 1024;
  static constexpr std::size_t kBodyMemory = 256 * 1024 * 1024;

  // A request's header, from its first byte to its end.
  std::chrono::milliseconds header = kHeaderTime;
  // Between two pieces of a request's body.
  std::chrono::milliseconds bodyIdle = kBodyIdleTime;
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds keepAlive = kKeepAliveTime;
  // A client that stops reading its answer.
  std::chrono::milliseconds writeIdle = kWriteIdleTime;
  // Open connections from one address (0: no cap) and in all; beyond them a new
  // connection is answered 503 and closed.
  std::size_t perAddress = kPerAddress;
  std::size_t total = kTotal;
  // A longer request line is answered 414, a longer header 431.
  std::size_t requestLine = kRequestLine;
  std::size_t headerBytes = kHeaderBytes;
  // The bodies read whole that all requests under way may hold at once; a request whose
  // body would go past it is answered 503 before it is read.
  std::size_t bodyMemory = kBodyMemory;
};

struct HttpServerOptions {
  // Threads that run handlers; 0: one per core, and at least four.
  std::size_t workers = 0;
  // Event loops, each on a thread of its own; 0: one per core this process may run on.
  std::size_t loops = 1;
  // Replaces the default, which sets SO_REUSEADDR only.
  std::function<void(std::intptr_t socket)> socketOptions;
  ConnectionLimits limits;
};

class HttpServer {
 public:
  explicit HttpServer(const HttpServerOptions& opt);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0 lets the system choose); gives the bound port.
  Expected<int> bind(const std::string& host, int port);

  // Serves every request through one handler, on the calling thread and one more thread
  // per further loop; returns when stopped and every connection has ended.
  void serve(HttpHandler handler, BodyPolicyFn policy = {}, QuickHandler quick = {});

  bool running() const;

  // How many event loops serve (HttpServerOptions::loops, with 0 resolved).
  std::size_t loops() const;

  // Closes the listener (the port is free when this returns) and the idle connections;
  // an answer under way is finished, then its connection closes.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tk::common
