// The connection layer over real sockets: slow and idle clients, caps, size limits,
// pipelining, streamed bodies and a stop while answers are under way; and the
// multipart reader's handling of bodies cut anywhere.
#include "common/http_server.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "common/http_reply.h"
#include "support/process.h"
#include "support/raw_conn.h"

namespace tk::common {
namespace {

using namespace std::chrono_literals;
using tk::test::Conn;

// A server on a free port with short limits, answering every request with its path; on
// one event loop (the launcher's) and on three (as the account server runs), so the
// limits hold across the loops too.
class Layer : public ::testing::TestWithParam<std::size_t> {
 protected:
  void start(ConnectionLimits limits, HttpHandler handler = {}, BodyPolicyFn policy = {}) {
    server = std::make_unique<HttpServer>(HttpServerOptions{.workers = 4, .loops = GetParam(), .limits = limits});
    auto bound = server->bind("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error().message;
    port = *bound;
    if (!handler) handler = [](const Request& req, Response& res, const BodyReader*) { res.set_content(req.path, "text/plain"); };
    thread = std::thread([this, handler, policy] { server->serve(handler, policy); });
  }

  void TearDown() override {
    if (server) server->stop();
    if (thread.joinable()) thread.join();
  }

  std::string get(const std::string& path, const char* from = nullptr) {
    Conn c(port, from);
    c.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return c.read();
  }

  std::unique_ptr<HttpServer> server;
  std::thread thread;
  int port = 0;
};

ConnectionLimits shortLimits() {
  return {.header = 400ms, .bodyIdle = 400ms, .keepAlive = 2s, .writeIdle = 2s, .perAddress = 0, .total = 2000,
          .requestLine = 200, .headerBytes = 2000};
}

TEST_P(Layer, AHeaderThatTricklesInIsCutOff) {
  start(shortLimits());
  Conn slow(port);
  std::string request = "GET /slow HTTP/1.1\r\nHost: x\r\nX-Padding: aaaaaaaaaaaaaaaaaaaa\r\n\r\n";
  bool cut = false;
  for (char c : request) {
    if (!slow.send(std::string(1, c))) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(50ms);  // 3 s for the whole header against a limit of 0.4 s
  }
  std::string got = slow.read();
  EXPECT_TRUE(cut || slow.closedByPeer) << "the connection was closed";
  EXPECT_EQ(got.find("200 OK"), std::string::npos) << got;
}

TEST_P(Layer, SlowAndIdleClientsDontHoldUpOthers) {
  start(shortLimits());
  std::vector<std::unique_ptr<Conn>> held;
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<Conn>(port));
    held.back()->send("GET /half HTTP/1.1\r\nHost: x\r\n");  // and nothing more
  }
  for (int i = 0; i < 100; ++i) {
    held.push_back(std::make_unique<Conn>(port));
    held.back()->send("GET /idle HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(held.back()->answer().find("/idle"), std::string::npos);  // then kept open, idle
  }
  // Each client's own 5-second limit: under a thread per connection they would wait for
  // the held connections' limits to pass.
  for (int i = 0; i < 20; ++i) EXPECT_NE(get("/other").find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_P(Layer, CapsConnectionsPerAddress) {
  auto limits = shortLimits();
  limits.perAddress = 3;
  start(limits);
  std::vector<std::unique_ptr<Conn>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Conn>(port));
    held.back()->send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_NE(held.back()->answer().find("200 OK"), std::string::npos);
  }
  Conn fourth(port);
  std::string refused = fourth.read();
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
  EXPECT_TRUE(fourth.closedByPeer);
  // Another address is counted apart (127.0.0.2 is loopback too).
  EXPECT_NE(get("/b", "127.0.0.2").find("200 OK"), std::string::npos);
  held.clear();
  EXPECT_TRUE(tk::test::eventually([&] { return get("/c").find("200 OK") != std::string::npos; }, 5s));
}

TEST_P(Layer, RefusesOversizedRequestLinesAndHeaders) {
  start(shortLimits());
  struct Case {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET /" + std::string(300, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
      {"GET /" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(3000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
      {"BROKEN\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    Conn conn(port);
    conn.send(c.request);
    std::string got = conn.read();
    EXPECT_TRUE(got.starts_with(c.status)) << c.status << " got " << got.substr(0, 200);
  }
}

TEST_P(Layer, AnswersPipelinedRequestsInOrder) {
  start(shortLimits());
  Conn c(port);
  c.send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\nGET /three HTTP/1.1\r\nHost: x\r\n"
         "Connection: close\r\n\r\n");
  std::string all = c.read();
  auto one = all.find("/one"), two = all.find("/two"), three = all.find("/three");
  ASSERT_NE(three, std::string::npos) << all;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_TRUE(c.closedByPeer);
}

TEST_P(Layer, ReadsBodiesWholeUpToTheLimitOrStreamed) {
  start(
      shortLimits(),
      [](const Request& req, Response& res, const BodyReader* stream) {
        std::string got = req.body;
        if (stream) (*stream)([&](const char* d, std::size_t n) { return got.append(d, n), true; });
        res.set_content(std::string(stream ? "streamed " : "whole ") + std::to_string(got.size()), "text/plain");
      },
      [](const Request& req, Response&) { return BodyPolicy{.stream = req.path == "/stream", .limit = 10}; });
  auto post = [&](const std::string& path, const std::string& body, bool chunked = false) {
    Conn c(port);
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (chunked) c.send(head + "Transfer-Encoding: chunked\r\n\r\n5\r\n" + body.substr(0, 5) + "\r\n" +
                        (body.size() > 5 ? std::to_string(body.size() - 5) + "\r\n" + body.substr(5) + "\r\n" : "") +
                        "0\r\n\r\n");
    else c.send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return c.read();
  };
  EXPECT_NE(post("/whole", "0123456789").find("whole 10"), std::string::npos);
  EXPECT_NE(post("/whole", "0123456789!").find("HTTP/1.1 413"), std::string::npos);
  std::string streamed = post("/stream", std::string(100000, 'x'));
  EXPECT_NE(streamed.find("streamed 100000"), std::string::npos) << streamed;
  std::string chunked = post("/stream", "0123456", true);
  EXPECT_NE(chunked.find("streamed 7"), std::string::npos) << chunked;
}

// The header decides before any of the body is read: a refusal goes out at once, a body
// over the limit or the server's budget is refused unread, and what the policy learned
// reaches the handler.
TEST_P(Layer, DecidesFromTheHeaderBeforeReadingTheBody) {
  ConnectionLimits limits = shortLimits();
  limits.bodyMemory = 1500;
  start(
      limits,
      [](const Request& req, Response& res, const BodyReader*) {
        std::string note = req.admitted.has_value() ? std::any_cast<std::string>(req.admitted) : "no body";
        res.set_content(note + " " + std::to_string(req.body.size()), "text/plain");
      },
      [](const Request& req, Response& res) {
        if (req.path == "/refused") {
          res.status = 401;
          res.set_content("no", "text/plain");
          return BodyPolicy{.answered = true};
        }
        return BodyPolicy{.limit = 1000, .admitted = std::string("admitted")};
      });
  auto head = [](const std::string& path, std::size_t length, const std::string& more = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n" + more + "\r\n";
  };
  // Nothing of these bodies is ever sent: the answers come from the header alone (the
  // body time limit would otherwise close the connection without one).
  for (auto [path, length, status] : {std::tuple{"/refused", 1u << 30, "401"}, {"/ok", 100000u, "413"}}) {
    Conn c(port);
    c.send(head(path, length));
    std::string got = c.answer();
    EXPECT_TRUE(got.starts_with(std::string("HTTP/1.1 ") + status)) << path << ": " << got;
    EXPECT_NE(got.find("Connection: close"), std::string::npos) << path;
  }
  Conn waiting(port);
  waiting.send(head("/refused", 10, "Expect: 100-continue\r\n"));
  std::string refused = waiting.answer();
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 401")) << refused;

  // Let in: "100 Continue", then the handler with the policy's note and the body.
  Conn half(port);
  half.send(head("/ok", 1000, "Expect: 100-continue\r\n"));
  EXPECT_EQ(half.read(25), "HTTP/1.1 100 Continue\r\n\r\n");
  half.send(std::string(400, 'x'));
  // That body holds 1,000 of the 1,500 bytes the server may hold: another is refused
  // unread, and its small body, sent after the answer, is skipped to serve the next request.
  Conn over(port);
  over.send(head("/ok", 600));
  std::string busy = over.answer();
  EXPECT_TRUE(busy.starts_with("HTTP/1.1 503")) << busy;
  over.send(std::string(600, 'z') + "GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(over.read().find("HTTP/1.1 200"), std::string::npos);
  half.send(std::string(600, 'x'));
  std::string whole = half.answer();
  EXPECT_NE(whole.find("admitted 1000"), std::string::npos) << whole;
  // Given back once answered.
  Conn after(port);
  after.send(head("/ok", 600) + std::string(600, 'y'));
  EXPECT_NE(after.answer().find("admitted 600"), std::string::npos);
}

// A provided body of known length answers ranges as a body given whole does.
TEST_P(Layer, ServesRangesOfProvidedBodies) {
  start(shortLimits(), [](const Request&, Response& res, const BodyReader*) {
    res.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t length, DataSink& sink) {
      std::string piece;
      for (std::size_t i = offset; i < offset + std::min<std::size_t>(length, 64); ++i) piece.push_back(char('0' + i % 10));
      return sink.write(piece.data(), piece.size());
    });
  });
  struct Case {
    const char* range;
    const char* status;
    std::string body;
  } cases[] = {{"bytes=100-104", "HTTP/1.1 206", "01234"}, {"bytes=-3", "HTTP/1.1 206", "789"},
               {"bytes=5000-", "HTTP/1.1 416", ""}, {"bytes=0-1,5-6", "HTTP/1.1 200", ""}};
  for (const auto& c : cases) {
    Conn conn(port);
    conn.send(std::string("GET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: ") + c.range + "\r\n\r\n");
    std::string got = conn.read();
    EXPECT_TRUE(got.starts_with(c.status)) << c.range << ": " << got.substr(0, 100);
    if (!c.body.empty()) {
      EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), c.body) << c.range;
    }
  }
}

TEST_P(Layer, StopLetsAnswersUnderWayFinish) {
  std::atomic<bool> uploading{false};
  start(
      shortLimits(),
      [&](const Request& req, Response& res, const BodyReader* stream) {
        if (req.path == "/upload") {
          uploading = true;
          std::size_t n = 0;
          (*stream)([&](const char*, std::size_t len) { return n += len, true; });
          return res.set_content("got " + std::to_string(n), "text/plain");
        }
        // A download of 3 MB in pieces, slowly enough to be under way at the stop.
        res.set_content_provider(3'000'000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t length, DataSink& sink) {
                                   std::this_thread::sleep_for(10ms);
                                   std::string piece(std::min<std::size_t>(length, 100'000), char('a' + offset % 26));
                                   return sink.write(piece.data(), piece.size());
                                 });
      },
      [](const Request& req, Response&) { return BodyPolicy{.stream = req.path == "/upload"}; });

  Conn down(port);
  down.send("GET /download HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string first = down.read(1000);
  Conn up(port);
  up.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n" + std::string(100000, 'u'));
  ASSERT_TRUE(tk::test::eventually([&] { return uploading.load(); }, 5s));
  server->stop();
  up.send(std::string(100000, 'u'));
  std::string uploaded = up.read();
  EXPECT_NE(uploaded.find("got 200000"), std::string::npos) << uploaded;
  std::string rest = first + down.read();
  auto body = rest.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(rest.size() - body - 4, 3'000'000u);
  EXPECT_TRUE(down.closedByPeer) << "then the connection closes";
  thread.join();  // serve() returns once both have ended
  EXPECT_FALSE(Conn(port).connected()) << "no new connections after the stop";
}

// Bytes kept elsewhere go out as they are, whole and in part, to clients on every loop
// at once; what keeps them is let go once the last answer has gone out.
TEST_P(Layer, SendsSharedBodiesToManyClientsAndLetsThemGo) {
  std::string bytes;
  for (int i = 0; i < 200'000; ++i) bytes.push_back(char('a' + i % 26));
  auto kept = std::make_shared<const std::string>(bytes);
  std::weak_ptr<const std::string> watch = kept;
  start(shortLimits(), [&kept](const Request&, Response& res, const BodyReader*) {
    res.set_shared_content(*kept, kept, "application/octet-stream");
  });
  std::vector<std::thread> clients;
  std::atomic<int> whole{0}, parts{0};
  for (int c = 0; c < 12; ++c)
    clients.emplace_back([&, c] {
      Conn conn(port);
      for (int i = 0; i < 5; ++i) {
        bool ranged = (c + i) % 2;
        conn.send(std::string("GET /k HTTP/1.1\r\nHost: x\r\n") + (ranged ? "Range: bytes=100-109\r\n" : "") + "\r\n");
        std::string got = conn.answer();
        std::string body = got.substr(got.find("\r\n\r\n") + 4);
        if (ranged && got.starts_with("HTTP/1.1 206") && body == bytes.substr(100, 10)) ++parts;
        if (!ranged && got.starts_with("HTTP/1.1 200") && body == bytes) ++whole;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(whole, 30);
  EXPECT_EQ(parts, 30);
  kept.reset();
  EXPECT_TRUE(tk::test::eventually([&] { return watch.expired(); }, 5s)) << "the answers let go of the bytes";
}

// The quick handler answers on the loop what it takes; what it leaves goes to the pool
// without a trace of what it had begun, and a request with a body never reaches it.
TEST_P(Layer, AnswersOnTheLoopWhatTheQuickHandlerTakes) {
  std::atomic<int> quickSawBody{0};
  server = std::make_unique<HttpServer>(HttpServerOptions{.workers = 2, .loops = GetParam(), .limits = shortLimits()});
  port = *server->bind("127.0.0.1", 0);
  thread = std::thread([&] {
    server->serve([](const Request& req, Response& res, const BodyReader*) { res.set_content("pool " + req.path, "text/plain"); },
                  {},
                  [&](const Request& req, Response& res) {
                    if (!req.body.empty() || req.has_header("Content-Length")) ++quickSawBody;
                    res.set_header("X-Begun", "yes");
                    if (req.path != "/quick") return false;
                    res.set_content("loop", "text/plain");
                    return true;
                  });
  });
  ASSERT_TRUE(tk::test::eventually([&] { return server->running(); }, 5s));
  Conn c(port);
  c.send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string quick = c.answer();
  c.send("GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string other = c.answer();
  c.send("POST /quick HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
  std::string posted = c.answer();
  EXPECT_TRUE(quick.ends_with("\r\n\r\nloop")) << quick;
  EXPECT_TRUE(other.ends_with("\r\n\r\npool /other")) << other;
  EXPECT_EQ(other.find("X-Begun"), std::string::npos) << "a declined answer starts afresh";
  EXPECT_TRUE(posted.ends_with("\r\n\r\npool /quick")) << posted;
  EXPECT_EQ(quickSawBody, 0);
}

INSTANTIATE_TEST_SUITE_P(Loops, Layer, ::testing::Values(std::size_t{1}, std::size_t{3}),
                         [](const auto& info) { return info.param == 1 ? "OneLoop" : "ThreeLoops"; });

// Left to itself the server takes a loop per core it may run on, not per core of the
// machine: a server pinned to a few cores runs as many loops.
TEST(LayerLoops, OnePerCoreThisProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(HttpServer(HttpServerOptions{.loops = 0}).loops(), static_cast<std::size_t>(CPU_COUNT(&before)));
  EXPECT_EQ(HttpServer(HttpServerOptions{.loops = 2}).loops(), 2u);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  std::size_t pinned = HttpServer(HttpServerOptions{.loops = 0}).loops();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(pinned, 1u);
}

// A multipart/form-data body fed in pieces of every size gives the same parts.
TEST(MultipartParser, TakesAFormApartWhereverItIsCut) {
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"manifest\"\r\n\r\n{\"v\":1}\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"exe\"; filename=\"a.exe\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nMZ\r\n--XyZnot-a-boundary\r\n\r\n"
      "--XyZ--\r\n";
  for (std::size_t step : {1u, 2u, 3u, 7u, 64u, 1000u}) {
    std::vector<std::pair<std::string, std::string>> parts;
    MultipartParser p(
        "XyZ",
        [&](const MultipartFormData& h) {
          parts.emplace_back(h.name + (h.filename.empty() ? "" : "/" + h.filename), "");
          return true;
        },
        [&](const char* d, std::size_t n) {
          parts.back().second.append(d, n);
          return true;
        });
    for (std::size_t at = 0; at < body.size(); at += step) ASSERT_TRUE(p.feed(std::string_view(body).substr(at, step)));
    EXPECT_TRUE(p.complete()) << step;
    ASSERT_EQ(parts.size(), 2u) << step;
    EXPECT_EQ(parts[0], (std::pair<std::string, std::string>{"manifest", "{\"v\":1}"})) << step;
    EXPECT_EQ(parts[1], (std::pair<std::string, std::string>{"exe/a.exe", "MZ\r\n--XyZnot-a-boundary\r\n"})) << step;
  }
  MultipartParser cut("XyZ", [](const MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; });
  EXPECT_TRUE(cut.feed(body.substr(0, 60)));
  EXPECT_FALSE(cut.complete()) << "a body cut short is not complete";
}

}  // namespace
}  // namespace tk::common
