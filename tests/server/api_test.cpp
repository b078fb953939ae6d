// What every route has in common: a request that will be refused is answered from its
// header alone, before any of its body arrives, and one that is let in is served as usual.
#include <gtest/gtest.h>

#include "server_fixture.h"
#include "support/raw_conn.h"

namespace tk::server::testing {
namespace {

// A request whose header promises a large body that is never sent: only an answer made
// from the header can come back before the client's read times out.
struct Promised {
  std::string status, body;
  bool closed = false;
};
Promised promiseBody(int port, const std::string& method, const std::string& path, const std::string& headers,
                     std::size_t length = 16 << 20) {
  test::Conn c(port);
  c.send(method + " " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(length) + "\r\n" + headers + "\r\n");
  std::string got = c.answer();
  Promised p;
  p.status = got.substr(0, got.find("\r\n"));
  if (auto at = got.find("\r\n\r\n"); at != std::string::npos) p.body = got.substr(at + 4);
  p.closed = got.find("Connection: close") != std::string::npos;
  return p;
}

TEST(Api, RefusesFromTheHeaderBeforeTheBodyArrives) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  const std::string annCookie = "Cookie: tk_session=" + ann.session + "\r\n";
  struct Case {
    const char* what;
    std::string method, path, headers;
    const char* status;
    const char* error;
  } cases[] = {
      {"a sync without a session", "POST", "/api/library/sync", "X-TK: 1\r\n", "401", "sign in first"},
      {"a path with no route", "POST", "/api/nothing/here", "X-TK: 1\r\n", "404", "not found"},
      {"without X-TK", "POST", "/api/library/sync", annCookie, "403", "missing X-TK header"},
      {"from another site", "POST", "/api/library/sync", annCookie + "X-TK: 1\r\nOrigin: https://elsewhere.example\r\n",
       "403", "cross-site request"},
      {"a release from someone who isn't an administrator", "POST", "/api/admin/update", annCookie + "X-TK: 1\r\n",
       "403", "only administrators can do that"},
      {"a sync over its limit", "POST", "/api/library/sync", annCookie + "X-TK: 1\r\n", "413",
       "the request is too large"},
      {"a change to the website", "POST", "/app", "", "405", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto got = promiseBody(s.port, k.method, k.path, k.headers, std::string(k.status) == "413" ? 17 << 20 : 16 << 20);
    EXPECT_NE(got.status.find(k.status), std::string::npos) << got.status;
    if (k.error) {
      EXPECT_EQ(common::Json::parse(got.body, nullptr, false).value("error", ""), k.error);
    }
    EXPECT_TRUE(got.closed) << "the body still on its way can't be skipped";
  }

  // A client that waits for "100 Continue" is refused instead and never sends its body.
  test::Conn waiting(s.port);
  waiting.send("POST /api/library/sync HTTP/1.1\r\nHost: x\r\nX-TK: 1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  std::string answer = waiting.answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401")) << answer;
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos);

  // A small refused body is skipped and the connection serves the next request.
  test::Conn reused(s.port);
  reused.send("POST /api/library/sync HTTP/1.1\r\nHost: x\r\nX-TK: 1\r\nContent-Length: 2\r\n\r\n{}"
              "GET /api/info HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string both = reused.read();
  auto second = both.find("HTTP/1.1 200");
  ASSERT_NE(second, std::string::npos) << both;
  EXPECT_TRUE(both.starts_with("HTTP/1.1 401")) << both;
  EXPECT_EQ(both.substr(0, second).find("Connection: close"), std::string::npos);
}

TEST(Api, LetsInWhatTheHeaderAllows) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  // The session looked up for the body's sake is the one the route works with.
  auto synced = ann.post("/api/library/sync", {{"games", common::Json::array({{{"gid", "steam:10"}, {"source", "steam"},
                                                                               {"title", "Ten"}, {"app_id", "10"}}})},
                                               {"sources", {"steam"}}});
  EXPECT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(ann.get("/api/library").json().size(), 1u);

  // A client that waits for "100 Continue" gets it once the header is let in.
  test::Conn waiting(s.port);
  std::string body = R"({"games":[],"sources":[]})";
  waiting.send("POST /api/library/sync HTTP/1.1\r\nHost: x\r\nX-TK: 1\r\nCookie: tk_session=" + ann.session +
               "\r\nExpect: 100-continue\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(waiting.read(25), "HTTP/1.1 100 Continue\r\n\r\n");
  waiting.send(body);
  std::string answer = waiting.answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

}  // namespace
}  // namespace tk::server::testing
