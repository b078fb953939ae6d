// The program's HTTP client against a real server on loopback.
#include "common/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace tk::common {
namespace {

TEST(HttpClient, AFollowedRedirectLeavesOnlyTheLastAnswersHead) {
  httplib::Server server;
  server.Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Hop", "first");
    res.set_redirect("/new", 301);
  });
  server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.status = 203;
    res.set_header("X-Last", "  kept, trimmed  ");
    res.set_content("here", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::jthread serving([&] { server.listen_after_bind(); });
  std::string origin = "http://127.0.0.1:" + std::to_string(port);

  auto followed = send({.url = origin + "/old", .followRedirects = true});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 203);
  EXPECT_EQ(followed->reason, "Non-Authoritative Information");
  EXPECT_EQ(followed->header("x-last"), "kept, trimmed");
  EXPECT_EQ(followed->header("X-Hop"), "");
  EXPECT_EQ(followed->body, "here");

  auto stopped = send({.url = origin + "/old"});
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 301);
  EXPECT_EQ(stopped->reason, "Moved Permanently");
  EXPECT_EQ(stopped->header("Location"), "/new");
  EXPECT_EQ(stopped->header("X-Hop"), "first");
  server.stop();
}

}  // namespace
}  // namespace tk::common
