#include "common/http_server.h"

#include "common/http_reply.h"

namespace tk::common {

HttpServer::HttpServer(const HttpServerOptions& opt) {
  svr_.new_task_queue = [n = opt.workers] { return new httplib::ThreadPool(n); };
  // The header of a request must arrive within 10 seconds; nothing else is timed.
  svr_.set_read_timeout(10, 0);
  svr_.set_write_timeout(24 * 3600, 0);
  // Clients keep their connections open and send small requests one after another: no
  // waiting for delayed acknowledgements, and no early end to a kept-alive connection.
  svr_.set_tcp_nodelay(true);
  svr_.set_keep_alive_max_count(100000);
  if (opt.socketOptions) {
    svr_.set_socket_options([fn = opt.socketOptions](socket_t sock) { fn(static_cast<std::intptr_t>(sock)); });
  } else {
    svr_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
  }
}

Expected<int> HttpServer::bind(const std::string& host, int port) {
  std::string where = host + ":" + std::to_string(port);
  if (port == 0) {
    int got = svr_.bind_to_any_port(host);
    if (got <= 0) return fail("listen tcp " + where + ": cannot open a listener");
    return got;
  }
  if (!svr_.bind_to_port(host, port)) return fail("listen tcp " + where + ": address already in use");
  return port;
}

namespace {

// The HTTP library would compress every text answer again on each request, at its
// slowest setting, when the client accepts it. Answers are sent as the handlers made
// them: compressed forms are made once, where they are kept. The library decides by the
// request's Accept-Encoding after the handler has run, so the header goes once the
// handler has seen it. (The library's request object is not const.)
void keepAnswerAsMade(const httplib::Request& req) { const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding"); }

}  // namespace

void HttpServer::serve(HttpHandler handler, BodyPolicyFn policy) {
  auto plain = [handler](const httplib::Request& req, httplib::Response& res) {
    handler(req, res, nullptr);
    keepAnswerAsMade(req);
  };
  auto readBody = [handler, policy](const httplib::Request& req, httplib::Response& res, const BodyReader& reader) {
    BodyPolicy p = policy ? policy(req) : BodyPolicy{};
    if (p.stream) {
      if (!p.raw || !req.is_multipart_form_data()) return handler(req, res, &reader);
      // The reader decides by the request it was made for, so that one loses its type while
      // the handler sees a copy that keeps it. (The library's request object is not const.)
      httplib::Request shown = req;
      const_cast<httplib::Request&>(req).headers.erase("Content-Type");
      return handler(shown, res, &reader);
    }
    httplib::Request whole = req;
    bool tooLarge = false;
    reader([&](const char* data, std::size_t len) {
      if (len > p.limit - whole.body.size()) {
        tooLarge = true;
        return false;
      }
      whole.body.append(data, len);
      return true;
    });
    if (tooLarge) {
      // The rest of the body is still on its way; the connection can't be used again.
      res.set_header("Connection", "close");
      return jsonErr(res, 413, "the request is too large");
    }
    handler(whole, res, nullptr);
  };
  auto withBody = [readBody](const httplib::Request& req, httplib::Response& res, const BodyReader& reader) {
    readBody(req, res, reader);
    keepAnswerAsMade(req);
  };
  svr_.Get(".*", plain);
  svr_.Options(".*", plain);
  svr_.Post(".*", withBody);
  svr_.Put(".*", withBody);
  svr_.Patch(".*", withBody);
  svr_.Delete(".*", withBody);
  svr_.listen_after_bind();
}

void HttpServer::stop() { svr_.stop(); }

}  // namespace tk::common
