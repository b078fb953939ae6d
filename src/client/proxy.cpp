// Forwarding of /api/ to the account server. The session lives here, on the program's
// side: the window's own cookie never leaves the machine, the server's session cookie
// is taken out of every answer and added to every request. Bodies stream both ways
// through small bounded buffers, so a large upload or download is never held whole.
#include <condition_variable>
#include <deque>
#include <thread>

#include "client/app.h"
#include "common/text.h"

namespace tk::client {
namespace {

// A bounded queue of bytes between two threads.
class Pipe {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;

  // Blocks while full; false once the reading side has gone.
  bool push(std::string_view data) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return bytes_ < kCapacity || gone_; });
    if (gone_) return false;
    chunks_.emplace_back(data);
    bytes_ += data.size();
    changed_.notify_all();
    return true;
  }
  // Blocks while empty; none once the writing side has closed and all is read.
  std::optional<std::string> pop() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !chunks_.empty() || closed_ || gone_; });
    if (chunks_.empty()) return std::nullopt;
    std::string out = std::move(chunks_.front());
    chunks_.pop_front();
    bytes_ -= out.size();
    changed_.notify_all();
    return out;
  }
  void close() { set(closed_); }  // the writer is done
  void abandon() { set(gone_); }  // the reader stops reading

 private:
  void set(bool& flag) {
    std::scoped_lock lock(mu_);
    flag = true;
    changed_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t bytes_ = 0;
  bool closed_ = false, gone_ = false;
};

// One forwarded exchange, shared by the request's task and the upstream transfer.
struct Exchange {
  Pipe up, down;  // request body to the server; answer body to the window
  std::string pending;  // what the transfer took from `up` but hasn't sent yet
  std::mutex mu;
  std::condition_variable headersReady;
  bool haveHeaders = false, finished = false;
  long status = 0;
  std::string reason;
  common::Headers headers;
  std::thread transfer;

  ~Exchange() {
    down.abandon();
    up.abandon();
    if (transfer.joinable()) transfer.join();
  }
};

bool hopByHop(std::string_view name) {
  for (std::string_view h : {"Connection", "Proxy-Connection", "Keep-Alive", "Proxy-Authenticate",
                             "Proxy-Authorization", "Te", "Trailer", "Transfer-Encoding", "Upgrade"})
    if (common::equalFoldASCII(name, h)) return true;
  return false;
}

// Headers of the window's request that never go to the server: the connection's own,
// forwarding ones, the window's cookie and origin, and those the forwarding sets itself.
bool keptBack(std::string_view name) {
  if (hopByHop(name)) return true;
  for (std::string_view h : {"Forwarded", "X-Forwarded-For", "X-Forwarded-Host", "X-Forwarded-Proto", "Cookie", "Origin",
                             "Referer", "Host", "User-Agent", "Expect", "Content-Length"})
    if (common::equalFoldASCII(name, h)) return true;
  return false;
}

// What a Set-Cookie header says about the session cookie: its value, or nothing when
// the header withdraws it; none when it is about another cookie.
std::optional<std::string> sessionFrom(std::string_view header) {
  auto semi = header.find(';');
  std::string_view pair = common::trimSpace(header.substr(0, semi));
  auto eq = pair.find('=');
  if (eq == std::string_view::npos || common::trimSpace(pair.substr(0, eq)) != "tk_session") return std::nullopt;
  std::string value(common::trimSpace(pair.substr(eq + 1)));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string_view attrs = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
  while (!attrs.empty()) {
    auto next = attrs.find(';');
    std::string_view attr = common::trimSpace(attrs.substr(0, next));
    attrs = next == std::string_view::npos ? std::string_view() : attrs.substr(next + 1);
    auto aeq = attr.find('=');
    if (aeq == std::string_view::npos || !common::equalFoldASCII(common::trimSpace(attr.substr(0, aeq)), "Max-Age"))
      continue;
    std::string_view age = common::trimSpace(attr.substr(aeq + 1));
    bool digits = !age.empty() && age.find_first_not_of("0123456789", age[0] == '-' ? 1 : 0) == std::string_view::npos;
    if (digits && (age[0] == '-' || age.find_first_not_of('0') == std::string_view::npos)) return std::string();
  }
  return value;
}

// The server address's path and query joined with the incoming ones.
std::string upstreamURL(const common::URL& base, const Request& req) {
  std::string basePath = base.rest, baseQuery;
  if (auto hash = basePath.find('#'); hash != std::string::npos) basePath.erase(hash);
  if (auto q = basePath.find('?'); q != std::string::npos) {
    baseQuery = basePath.substr(q + 1);
    basePath.erase(q);
  }
  // The incoming path as the window sent it, still escaped.
  std::string target = req.target.empty() ? req.path : req.target;
  std::string inPath = target, inQuery;
  if (auto q = target.find('?'); q != std::string::npos) {
    inPath = target.substr(0, q);
    inQuery = target.substr(q + 1);
  }
  while (basePath.ends_with('/')) basePath.pop_back();
  std::string url = base.scheme + "://" + base.host + basePath + "/" + (inPath.starts_with('/') ? inPath.substr(1) : inPath);
  std::string query = baseQuery.empty() ? inQuery : inQuery.empty() ? baseQuery : baseQuery + "&" + inQuery;
  if (!query.empty()) url += "?" + query;
  return url;
}

}  // namespace

void App::proxy(const Request& req, Response& res, const BodyReader* stream) {
  auto base = serverURL();
  if (!base) return jsonErr(res, 503, "set the server address first");

  common::HttpRequest out{.method = req.method, .url = upstreamURL(*base, req)};
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : req.headers) {
    if (common::equalFoldASCII(name, "Content-Length"))
      if (auto n = common::parseInt64(value); n && *n >= 0) length = static_cast<std::uint64_t>(*n);
    if (!keptBack(name)) out.headers.emplace_back(name, value);
  }
  out.headers.emplace_back("Host", base->host);
  out.headers.emplace_back("User-Agent", userAgent());
  if (auto token = cfg_->session(); !token.empty()) out.headers.emplace_back("Cookie", "tk_session=" + token);

  auto ex = std::make_shared<Exchange>();
  bool hasBody = stream && (!length || *length > 0 || req.has_header("Transfer-Encoding"));
  if (!hasBody && !req.body.empty()) {
    // A body that arrived whole goes through the same pipe.
    hasBody = true;
    length = req.body.size();
  }

  common::StreamHandlers handlers;
  if (hasBody) {
    handlers.bodyLength = length;
    handlers.readBody = [e = ex.get()](char* buf, std::size_t size) -> std::size_t {
      while (e->pending.empty()) {
        auto chunk = e->up.pop();
        if (!chunk) return 0;
        e->pending = std::move(*chunk);
      }
      std::size_t n = std::min(size, e->pending.size());
      std::copy_n(e->pending.data(), n, buf);
      e->pending.erase(0, n);
      return n;
    };
  }
  handlers.onHeaders = [e = ex.get()](long status, const std::string& reason, const common::Headers& headers) {
    std::scoped_lock lock(e->mu);
    e->status = status;
    e->reason = reason;
    e->headers = headers;
    e->haveHeaders = true;
    e->headersReady.notify_all();
  };
  handlers.onData = [e = ex.get()](std::string_view data) { return e->down.push(data); };

  ex->transfer = std::thread([e = ex.get(), out = std::move(out), handlers = std::move(handlers)]() mutable {
    (void)common::stream(out, handlers);
    e->down.close();
    e->up.abandon();
    std::scoped_lock lock(e->mu);
    e->finished = true;
    e->headersReady.notify_all();
  });

  if (hasBody) {
    if (stream) {
      (*stream)([&](const char* data, std::size_t len) { return ex->up.push(std::string_view(data, len)); });
    } else {
      ex->up.push(req.body);
    }
  }
  ex->up.close();

  {
    std::unique_lock lock(ex->mu);
    ex->headersReady.wait(lock, [&] { return ex->haveHeaders || ex->finished; });
    if (!ex->haveHeaders) {
      lock.unlock();
      return jsonErr(res, 502, "can't reach the Tarnek Launcher server");
    }
  }

  // The session changes only through the server's answers, never reaches the window.
  std::optional<std::string> contentType, contentLength;
  for (const auto& [name, value] : ex->headers) {
    if (common::equalFoldASCII(name, "Set-Cookie")) {
      if (auto session = sessionFrom(value)) cfg_->setSession(*session);
      continue;
    }
    if (hopByHop(name)) continue;
    if (common::equalFoldASCII(name, "Content-Type")) {
      contentType = value;
      continue;
    }
    if (common::equalFoldASCII(name, "Content-Length")) {
      contentLength = value;
      continue;
    }
    res.headers.emplace(name, value);
  }
  if (ex->status == 401) cfg_->setSession("");
  res.status = static_cast<int>(ex->status);
  if (!ex->reason.empty()) res.reason = ex->reason;

  auto provide = [ex](std::size_t, common::DataSink& sink) {
    auto chunk = ex->down.pop();
    if (!chunk) {
      sink.done();
      return true;
    }
    return sink.write(chunk->data(), chunk->size());
  };
  auto release = [ex](bool) { ex->down.abandon(); };
  std::optional<std::int64_t> size;
  if (contentLength) size = common::parseInt64(*contentLength);
  if (req.method == "HEAD" || res.status == 204 || res.status == 304) {
    if (contentType) res.set_header("Content-Type", *contentType);
    if (size) res.set_header("Content-Length", *contentLength);
    return;
  }
  if (size && *size >= 0) {
    res.set_content_provider(static_cast<std::size_t>(*size), contentType.value_or(""),
                             [ex](std::size_t, std::size_t, common::DataSink& sink) {
                               auto chunk = ex->down.pop();
                               if (!chunk) return false;  // the server sent less than it said
                               return sink.write(chunk->data(), chunk->size());
                             },
                             release);
  } else {
    res.set_chunked_content_provider(contentType.value_or(""), provide, release);
  }
}

}  // namespace tk::client
