#include "common/http_server.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>
#include <atomic>
#include <charconv>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/http_reply.h"
#include "common/text.h"

namespace tk::common {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using asio::awaitable;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kPiece = 64 * 1024;

std::string reasonOf(int status) {
  auto text = http::obsolete_reason(static_cast<http::status>(status));
  return text.empty() || text == "<unknown-status>" ? "Unknown" : std::string(text);
}

// "bytes=A-B", "bytes=A-" or "bytes=-N" of a body of `size` bytes: [first, last]. None
// for anything else (several ranges included: the whole body is answered then).
struct ByteRange {
  std::size_t first, last;
};
enum class RangeFit { none, fits, unsatisfiable };

bool number(std::string_view s, std::size_t& n) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

RangeFit byteRange(std::string_view header, std::size_t size, ByteRange& out) {
  header = trimSpace(header);
  if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos) return RangeFit::none;
  std::string_view spec = trimSpace(header.substr(6));
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeFit::none;
  std::string_view a = trimSpace(spec.substr(0, dash)), b = trimSpace(spec.substr(dash + 1));
  std::size_t first = 0, last = 0;
  if (a.empty()) {
    if (!number(b, last)) return RangeFit::none;
    if (last == 0 || size == 0) return RangeFit::unsatisfiable;
    out = {size - std::min(last, size), size - 1};
    return RangeFit::fits;
  }
  if (!number(a, first)) return RangeFit::none;
  if (b.empty()) last = size ? size - 1 : 0;
  else if (!number(b, last) || last < first) return RangeFit::none;
  if (first >= size) return RangeFit::unsatisfiable;
  out = {first, std::min(last, size - 1)};
  return RangeFit::fits;
}

// The answers to a body refused for its size: over the route's limit, or over what the
// server may hold of bodies at once.
void tooLarge(Response& res) { jsonErr(res, 413, "the request is too large"); }
void noRoomForBody(Response& res) {
  res.set_header("Retry-After", "5");
  jsonErr(res, 503, "the server is busy; try again in a moment");
}

// The cores this process may run on (taskset, cgroups' cpusets), at least one.
std::size_t usableCores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string hexSize(std::size_t n) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, n, 16).ptr;
  return std::string(digits, end);
}

}  // namespace

struct HttpServer::Impl {
  explicit Impl(const HttpServerOptions& o)
      : opt(o),
        pool(o.workers ? o.workers : std::max<std::size_t>(4, std::thread::hardware_concurrency())) {
    for (std::size_t i = 0, n = o.loops ? o.loops : usableCores(); i < n; ++i) loops.push_back(std::make_unique<Loop>());
  }

  // One event loop and the connections it holds; only its own thread touches them.
  struct Loop {
    asio::io_context ioc{1};
    std::set<beast::tcp_stream*> idle;  // waiting for their next request
    std::size_t open = 0;
    // Keeps the loop running while connections remain, also when none of them has an
    // operation pending on it (its handler runs on the pool).
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;

    // Once stopped, the loop ends with its last connection.
    void endIfDone(bool stopping) {
      if (stopping && open == 0) keepRunning.reset();
    }
  };

  HttpServerOptions opt;
  asio::thread_pool pool;
  std::vector<std::unique_ptr<Loop>> loops;
  std::optional<tcp::acceptor> acceptor;  // on the first loop
  std::size_t nextLoop = 0;               // the loop the next connection goes to; the first loop's
  HttpHandler handler;
  BodyPolicyFn policy;
  QuickHandler quick;
  std::atomic<bool> serving{false}, stopping{false};

  // The bytes of request bodies read whole that requests under way hold now, within
  // limits.bodyMemory.
  std::atomic<std::size_t> bodiesHeld{0};
  // A request's share of it, given back when the request ends.
  struct BodyHold {
    Impl& s;
    std::size_t held = 0;
    // Grows the share to `bytes`; false when the budget has no room for that.
    bool take(std::size_t bytes) {
      if (bytes <= held) return true;
      const std::size_t more = bytes - held, budget = s.opt.limits.bodyMemory;
      std::size_t now = s.bodiesHeld.load();
      do {
        if (more > budget - std::min(now, budget)) return false;
      } while (!s.bodiesHeld.compare_exchange_weak(now, now + more));
      held = bytes;
      return true;
    }
    ~BodyHold() { s.bodiesHeld -= held; }
  };

  // Open connections, by client address and in all, over every loop.
  std::mutex countsMu;
  std::map<std::string, std::size_t, std::less<>> perAddress;
  std::size_t total = 0;

  Loop& firstLoop() { return *loops.front(); }

  // Runs an operation on the connection's loop and waits for it from a handler's thread.
  template <class Start>
  std::pair<error_code, std::size_t> onLoop(Loop& loop, Start start) {
    auto done = std::make_shared<std::promise<std::pair<error_code, std::size_t>>>();
    auto result = done->get_future();
    asio::post(loop.ioc, [start, done] { start([done](error_code ec, std::size_t n) { done->set_value({ec, n}); }); });
    // The loop runs until every connection has ended, so the answer comes; the check
    // only keeps a handler from waiting on a loop that was torn down.
    while (result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
      if (loop.ioc.stopped()) return {asio::error::operation_aborted, 0};
    return result.get();
  }

  // Runs blocking work on the pool while the connection's coroutine waits on its loop.
  template <class Work>
  awaitable<void> onPool(Work work) {
    co_await asio::co_spawn(
        pool.get_executor(), [&]() -> awaitable<void> { work(); co_return; }, asio::use_awaitable);
  }

  // Closes what one loop holds open for stop(): the listener (on the first loop) and
  // the idle connections; on that loop's thread, or when no loop runs.
  void closeLoop(Loop& loop) {
    error_code ec;
    if (&loop == &firstLoop() && acceptor) acceptor->close(ec);
    for (auto* stream : loop.idle) stream->socket().close(ec);
    loop.idle.clear();
    loop.endIfDone(stopping);
  }

  awaitable<void> acceptLoop();
  awaitable<void> session(Loop& loop, tcp::socket socket);
  awaitable<void> refuse(beast::tcp_stream& stream, int status, std::string_view text);
  awaitable<void> dropUntilQuiet(beast::tcp_stream& stream);
  awaitable<bool> skipBody(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                           http::request_parser<http::buffer_body>& parser);
  awaitable<bool> answer(Loop& loop, beast::tcp_stream& stream, const Request& req, Response& res, bool keepAlive);
  bool writeProvided(Loop& loop, beast::tcp_stream& stream, Response& res, bool chunked, std::size_t from);
};

HttpServer::HttpServer(const HttpServerOptions& opt) : impl_(std::make_unique<Impl>(opt)) {
  impl_->acceptor.emplace(impl_->firstLoop().ioc);
}

HttpServer::~HttpServer() {
  stop();
  impl_->pool.join();
}

Expected<int> HttpServer::bind(const std::string& host, int port) {
  std::string where = host + ":" + std::to_string(port);
  error_code ec;
  tcp::resolver resolver(impl_->firstLoop().ioc);
  auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) return fail("listen tcp " + where + ": " + (ec ? ec.message() : "no such address"));
  tcp::endpoint endpoint = found.begin()->endpoint();
  auto& acceptor = *impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("listen tcp " + where + ": " + ec.message());
  if (impl_->opt.socketOptions) impl_->opt.socketOptions(static_cast<std::intptr_t>(acceptor.native_handle()));
  else acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    return fail("listen tcp " + where + ": " +
                (ec == asio::error::address_in_use ? std::string("address already in use") : ec.message()));
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen tcp " + where + ": " + ec.message());
  return acceptor.local_endpoint().port();
}

bool HttpServer::running() const { return impl_->serving; }

std::size_t HttpServer::loops() const { return impl_->loops.size(); }

void HttpServer::serve(HttpHandler handler, BodyPolicyFn policy, QuickHandler quick) {
  auto& s = *impl_;
  s.handler = std::move(handler);
  s.policy = std::move(policy);
  s.quick = std::move(quick);
  if (!s.acceptor->is_open() || s.stopping) return;
  for (auto& loop : s.loops) loop->keepRunning.emplace(loop->ioc.get_executor());
  asio::co_spawn(s.firstLoop().ioc, s.acceptLoop(), asio::detached);
  s.serving = true;
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < s.loops.size(); ++i) others.emplace_back([&loop = *s.loops[i]] { loop.ioc.run(); });
  s.firstLoop().ioc.run();
  for (auto& t : others) t.join();
  s.serving = false;
}

void HttpServer::stop() {
  auto& s = *impl_;
  if (s.stopping.exchange(true)) return;
  // The listener is closed when stop() returns, as callers count on: a successor may
  // bind the same port at once. Each loop owns its sockets, so it does the closing.
  std::vector<std::pair<Impl::Loop*, std::future<void>>> posted;
  for (auto& owned : s.loops) {
    Impl::Loop& loop = *owned;
    if (!s.serving || loop.ioc.get_executor().running_in_this_thread()) {
      s.closeLoop(loop);
      continue;
    }
    auto done = std::make_shared<std::promise<void>>();
    posted.emplace_back(&loop, done->get_future());
    asio::post(loop.ioc, [&s, &loop, done] {
      s.closeLoop(loop);
      done->set_value();
    });
  }
  for (auto& [loop, closed] : posted)
    while (closed.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (loop->ioc.stopped()) {
        s.closeLoop(*loop);  // the loop ended first: nothing else uses its sockets
        break;
      }
}

awaitable<void> HttpServer::Impl::acceptLoop() {
  while (!stopping) {
    // Connections go to the loops in turn, and each stays on its loop.
    Loop& loop = *loops[nextLoop];
    auto [ec, socket] = co_await acceptor->async_accept(loop.ioc, kTuple);
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      // Out of file descriptors and the like: wait a moment instead of spinning.
      asio::steady_timer pause(firstLoop().ioc, std::chrono::milliseconds(50));
      co_await pause.async_wait(kTuple);
      continue;
    }
    nextLoop = (nextLoop + 1) % loops.size();
    asio::co_spawn(loop.ioc, session(loop, std::move(socket)), asio::detached);
  }
}

awaitable<void> HttpServer::Impl::refuse(beast::tcp_stream& stream, int status, std::string_view text) {
  std::string msg = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(text.size() + 1) + "\r\n\r\n" + std::string(text) + "\n";
  stream.expires_after(opt.limits.writeIdle);
  co_await asio::async_write(stream, asio::buffer(msg), kTuple);
}

// Reads and drops the rest of a refused request's body; false when it doesn't come.
awaitable<bool> HttpServer::Impl::skipBody(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                           http::request_parser<http::buffer_body>& parser) {
  std::vector<char> piece(parser.is_done() ? 0 : kPiece);
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    stream.expires_after(opt.limits.bodyIdle);
    auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, kTuple);
    if (ec && ec != http::error::need_buffer) co_return false;
  }
  co_return true;
}

awaitable<void> HttpServer::Impl::session(Loop& loop, tcp::socket socket) {
  error_code ec;
  auto remote = socket.remote_endpoint(ec);
  if (ec) co_return;
  socket.set_option(tcp::no_delay(true), ec);
  std::string address = remote.address().to_string();
  beast::tcp_stream stream(std::move(socket));

  const auto& limits = opt.limits;
  bool admitted = false;
  {
    std::scoped_lock lock(countsMu);
    auto held = perAddress.find(address);
    if (total < limits.total && (!limits.perAddress || held == perAddress.end() || held->second < limits.perAddress)) {
      ++total;
      ++perAddress[address];
      admitted = true;
    }
  }
  if (!admitted) {
    co_await refuse(stream, 503, "too many connections");
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    co_return;
  }
  ++loop.open;
  struct Count {
    Impl& s;
    Loop& loop;
    std::string address;
    beast::tcp_stream* stream;
    ~Count() {
      {
        std::scoped_lock lock(s.countsMu);
        --s.total;
        if (auto it = s.perAddress.find(address); it != s.perAddress.end() && --it->second == 0) s.perAddress.erase(it);
      }
      --loop.open;
      loop.idle.erase(stream);
      loop.endIfDone(s.stopping);
    }
  } count{*this, loop, address, &stream};

  beast::flat_buffer buffer;
  bool first = true;
  // Set when the connection closes with a request's body still on its way.
  bool linger = false;
  while (!stopping) {
    // Between requests the connection costs nothing but its buffer; it may wait for its
    // next request as long as the keep-alive limit, and may be closed by stop().
    if (buffer.size() == 0) {
      loop.idle.insert(&stream);
      stream.expires_after(first ? limits.header : limits.keepAlive);
      auto [rec, n] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
      loop.idle.erase(&stream);
      if (rec) co_return;
      buffer.commit(n);
    }
    first = false;

    http::request_parser<http::buffer_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser.body_limit(boost::none);
    // A request usually comes whole with the read before: its header is parsed right
    // here, without another operation and its timer. The rest of one is read as it comes.
    error_code hec;
    buffer.consume(parser.put(buffer.data(), hec));
    if (hec == http::error::need_more) {
      stream.expires_after(limits.header);
      auto [rec, rn] = co_await http::async_read_header(stream, buffer, parser, kTuple);
      hec = rec;
    }
    if (hec == http::error::header_limit || hec == http::error::buffer_overflow) {
      // The request line is parsed first; without a target the line itself was too long.
      bool lineTooLong = parser.get().target().empty();
      co_await refuse(stream, lineTooLong ? 414 : 431, lineTooLong ? "request line too long" : "header too large");
      break;
    }
    if (hec == beast::error::timeout || hec == asio::error::eof || hec == asio::error::connection_reset ||
        hec == asio::error::operation_aborted || hec == http::error::end_of_stream ||
        hec == http::error::partial_message)
      break;
    if (hec) {
      co_await refuse(stream, 400, "bad request");
      break;
    }

    auto& head = parser.get();
    Request req;
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    req.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    if (req.target.size() > limits.requestLine) {
      co_await refuse(stream, 414, "request line too long");
      break;
    }
    std::string_view target = req.target;
    auto query = target.find('?');
    req.path = decodeURLComponent(target.substr(0, query), false);
    if (query != std::string_view::npos) req.params = parseQuery(target.substr(query + 1));
    for (const auto& field : head) req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    req.remote_addr = address;
    req.remote_port = remote.port();
    bool keepAlive = head.keep_alive();

    // The header decides first: a request that will be refused is answered before its body
    // is read, and a client waiting for "100 Continue" never sends it.
    Response res;
    BodyPolicy bp;
    const bool hasBody = !parser.is_done();
    if (hasBody && policy) {
      co_await onPool([&] {
        try {
          bp = policy(req, res);
        } catch (const std::exception&) {
          res = Response{};
          textErr(res, 500, "internal error");
          bp.answered = true;
        }
      });
    }
    const auto length = parser.content_length();
    const bool streamed = bp.stream && hasBody;
    BodyHold hold{*this};
    if (hasBody && !bp.answered && !streamed) {
      if (length && *length > bp.limit) {
        tooLarge(res);
        bp.answered = true;
      } else if (!hold.take(length.value_or(0))) {
        noRoomForBody(res);
        bp.answered = true;
      } else if (length) {
        req.body.reserve(*length);
      }
    }
    const bool expectsContinue = equalFoldASCII(req.get_header_value("Expect"), "100-continue");
    if (bp.answered) {
      // The answer goes out at once; the rest of a small body is then read and dropped,
      // so the connection serves the next request.
      auto left = parser.content_length_remaining();
      bool again = keepAlive && !stopping && !equalFoldASCII(res.get_header_value("Connection"), "close") &&
                   !expectsContinue && (!hasBody || (left && *left <= kPiece));
      bool sent = co_await answer(loop, stream, req, res, again);
      linger = sent && !again && !parser.is_done() && !expectsContinue;
      if (!sent || !again) break;
      bool skipped = co_await skipBody(stream, buffer, parser);  // (GCC 12 can't compile co_await inside &&)
      if (!skipped) break;
      continue;
    }
    req.admitted = std::move(bp.admitted);
    if (hasBody && expectsContinue) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream.expires_after(limits.writeIdle);
      auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(kContinue), kTuple);
      if (wec) break;
    }

    std::vector<char> piece(hasBody ? kPiece : 0);
    if (!streamed) {
      bool overLimit = false, cut = false;
      while (!parser.is_done()) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        stream.expires_after(limits.bodyIdle);
        auto [bec, bn] = co_await http::async_read_some(stream, buffer, parser, kTuple);
        if (bec == http::error::need_buffer) bec = {};
        if (bec) {
          cut = true;
          break;
        }
        std::size_t got = piece.size() - parser.get().body().size;
        if (got > bp.limit - req.body.size()) {
          overLimit = true;
          break;
        }
        // A body of unknown length (chunked) takes its share of the budget as it grows.
        if (!hold.take(req.body.size() + got)) {
          noRoomForBody(res);
          linger = co_await answer(loop, stream, req, res, false);
          cut = true;
          break;
        }
        req.body.append(piece.data(), got);
      }
      if (cut) break;
      if (overLimit) {
        // The rest of the body is still on its way; the connection can't be used again.
        tooLarge(res);
        linger = co_await answer(loop, stream, req, res, false);
        break;
      }
    }

    // A request without a body that can be answered at once from memory is, here on the
    // loop; every other one is handled on the pool, a streamed body read for it on the loop.
    bool answeredHere = false;
    if (!hasBody && quick) {
      try {
        answeredHere = quick(req, res);
      } catch (const std::exception&) {
        answeredHere = false;
      }
      if (!answeredHere) res = Response{};
    }
    if (!answeredHere) co_await onPool([&] {
      std::optional<BodyReader> reader;
      if (streamed) {
        reader.emplace(
            [&](const ContentReceiver& receive) {
              while (!parser.is_done()) {
                parser.get().body().data = piece.data();
                parser.get().body().size = piece.size();
                auto [bec, bn] = onLoop(loop, [&](auto done) {
                  stream.expires_after(limits.bodyIdle);
                  http::async_read_some(stream, buffer, parser, done);
                });
                if (bec == http::error::need_buffer) bec = {};
                if (bec) return false;
                std::size_t got = piece.size() - parser.get().body().size;
                if (got && !receive(piece.data(), got)) return false;
              }
              return true;
            },
            req.get_header_value("Content-Type"));
      }
      try {
        handler(req, res, reader ? &*reader : nullptr);
      } catch (const std::exception&) {
        res = Response{};
        textErr(res, 500, "internal error");
      }
    });
    // A body the handler left unread can't be skipped over safely.
    if (!parser.is_done()) keepAlive = false;
    if (equalFoldASCII(res.get_header_value("Connection"), "close") || stopping) keepAlive = false;
    if (!co_await answer(loop, stream, req, res, keepAlive) || !keepAlive) break;
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (linger && !stopping) co_await dropUntilQuiet(stream);
  stream.socket().close(ec);
}

// A socket closed with unread bytes in it resets the connection, and a client still
// sending its body then loses the answer it was sent. So, as web servers do, what still
// comes is read and dropped for a few seconds (never held) before the socket closes.
awaitable<void> HttpServer::Impl::dropUntilQuiet(beast::tcp_stream& stream) {
  constexpr auto kQuiet = std::chrono::seconds(2), kAtMost = std::chrono::seconds(10);
  const auto until = std::chrono::steady_clock::now() + kAtMost;
  std::vector<char> sink(kPiece);
  while (!stopping && std::chrono::steady_clock::now() < until) {
    stream.expires_after(kQuiet);
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
    if (ec) break;
  }
}

// Writes the answer: the head, then the body as it is, in the requested range, or as its
// provider makes it. False when the connection is no longer usable.
awaitable<bool> HttpServer::Impl::answer(Loop& loop, beast::tcp_stream& stream, const Request& req, Response& res,
                                         bool keepAlive) {
  const bool provided = static_cast<bool>(res.provider), chunked = !provided && static_cast<bool>(res.chunkedProvider);
  // A body of known length, given whole or by its provider, may be asked for in part.
  std::size_t offset = 0;
  // The body whole or in part: the answer's own, or bytes it shares with other answers.
  std::string_view bytes = res.content();
  if (res.status < 0) {
    res.status = 200;
    const std::size_t size = provided ? *res.providedLength : bytes.size();
    ByteRange range{};
    if (!chunked && req.method == "GET" && req.has_header("Range")) {
      switch (byteRange(req.get_header_value("Range"), size, range)) {
        case RangeFit::fits:
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                              "/" + std::to_string(size));
          if (provided) {
            offset = range.first;
            res.providedLength = range.last + 1;
          } else {
            bytes = bytes.substr(range.first, range.last - range.first + 1);
          }
          break;
        case RangeFit::unsatisfiable:
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(size));
          bytes = {};
          if (res.release) res.release(false);
          res.provider = nullptr;
          res.release = nullptr;
          break;
        case RangeFit::none: break;
      }
    }
  }
  const bool noBody = res.status == 204 || res.status == 304 || res.status < 200;
  const bool head = req.method == "HEAD";

  // Appended piece by piece into room made once: this runs for every answer.
  std::string out;
  out.reserve(1024);
  out.append("HTTP/1.1 ").append(std::to_string(res.status)).append(" ");
  if (res.reason.empty()) out.append(reasonOf(res.status));
  else out.append(res.reason);
  out.append("\r\n");
  for (const auto& [name, value] : res.headers) {
    if (equalFoldASCII(name, "Content-Length") || equalFoldASCII(name, "Transfer-Encoding") ||
        equalFoldASCII(name, "Connection"))
      continue;
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (!noBody) {
    if (chunked) out += "Transfer-Encoding: chunked\r\n";
    else if (head && res.has_header("Content-Length") && bytes.empty() && !provided)
      out += "Content-Length: " + res.get_header_value("Content-Length") + "\r\n";
    else if (res.provider) out += "Content-Length: " + std::to_string(*res.providedLength - offset) + "\r\n";
    else out += "Content-Length: " + std::to_string(bytes.size()) + "\r\n";
  }
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n";

  const bool sendBody = !noBody && !head;
  stream.expires_after(opt.limits.writeIdle);
  if (!sendBody || (!res.provider && !chunked)) {
    std::array<asio::const_buffer, 2> parts{asio::buffer(out),
                                            sendBody ? asio::buffer(bytes.data(), bytes.size()) : asio::const_buffer()};
    auto [ec, n] = co_await asio::async_write(stream, parts, kTuple);
    if (res.release) res.release(!ec && sendBody);
    co_return !ec;
  }
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(out), kTuple);
  if (ec) {
    if (res.release) res.release(false);
    co_return false;
  }
  // A provider may block (a file, the forwarding); it runs on the pool and hands each
  // piece to the loop, waiting until it went out.
  bool ok = false;
  co_await onPool([&] {
    ok = writeProvided(loop, stream, res, chunked, offset);
    if (res.release) res.release(ok);
  });
  co_return ok;
}

// Sends the provider's bytes from `from` to the end of the provided length (the range's
// end, for a part).
bool HttpServer::Impl::writeProvided(Loop& loop, beast::tcp_stream& stream, Response& res, bool chunked,
                                     std::size_t from) {
  bool alive = true, finished = false;
  std::size_t offset = from;
  auto send = [&](std::vector<asio::const_buffer> parts) {
    auto [ec, n] = onLoop(loop, [&](auto done) {
      stream.expires_after(opt.limits.writeIdle);
      asio::async_write(stream, parts, done);
    });
    return !ec;
  };
  DataSink sink;
  sink.write = [&](const char* data, std::size_t size) {
    if (!alive || size == 0) return alive;
    if (chunked) {
      std::string open = hexSize(size) + "\r\n";
      alive = send({asio::buffer(open), asio::buffer(data, size), asio::buffer("\r\n", 2)});
    } else {
      alive = send({asio::buffer(data, size)});
    }
    offset += size;
    return alive;
  };
  sink.done = [&] { finished = true; };
  try {
    if (chunked) {
      while (alive && !finished)
        if (!res.chunkedProvider(offset, sink)) return false;
      return alive && send({asio::buffer("0\r\n\r\n", 5)});
    }
    const std::size_t length = *res.providedLength;
    while (alive && offset < length)
      if (!res.provider(offset, length - offset, sink)) return false;
    return alive && offset == length;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tk::common
