// The real tarnek-server program: its first start, a large release streamed through it,
// and a clean stop on SIGTERM while a download is under way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <fstream>
#include <regex>

#include "release_samples.h"
#include "server_fixture.h"
#include "support/raw_conn.h"

namespace tk::server::testing {
namespace {

constexpr std::size_t kBigExe = 150u * 1024 * 1024;

// The executable's bytes at an offset: a pattern that never repeats a chunk exactly.
void exeChunk(std::size_t offset, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = offset + i;
    out[i] = at < 2 ? "MZ"[at] : static_cast<char>((at * 2654435761u) >> 13);
  }
}

std::string bigExeSha256() {
  common::Sha256Stream h;
  std::vector<char> buf(1 << 20);
  for (std::size_t off = 0; off < kBigExe; off += buf.size()) {
    exeChunk(off, buf.data(), buf.size());
    h.update({buf.data(), buf.size()});
  }
  return common::hexEncode(h.finish());
}

std::int64_t statusKiB(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    start();
    std::smatch m;
    std::string out = proc->stderrText();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("admin invite: ([A-Z0-9]{5}-[A-Z0-9]{5})"))) << out;
    invite = m[1];
  }

  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--listen", "127.0.0.1:" + std::to_string(port()), "--data", data.path().string(),
                                  "--release-key", TK_TEST_RELEASE_KEY};
    if (db.postgres()) args.insert(args.end(), {"--database", db.url()});
    args.insert(args.end(), extra.begin(), extra.end());
    proc.emplace(TK_SERVER_EXE, args);
    ASSERT_TRUE(test::eventually([&] { return proc->stderrText().find("listening on") != std::string::npos; },
                                 std::chrono::seconds(20)))
        << proc->stderrText();
  }

  int port() {
    if (port_ == 0) port_ = test::freePort();
    return port_;
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(300, 0);
    c.set_write_timeout(300, 0);
    return c;
  }

  test::TempDir data;
  TestDatabase db{data.path()};
  std::optional<test::Process> proc;
  std::string invite;
  int port_ = 0;
};

TEST_F(ServerProcess, StreamsALargeReleaseInAndOutAndStopsCleanly) {
  auto c = client();
  auto reg = c.Post("/api/register", {{"X-TK", "1"}},
                    R"({"invite":")" + invite + R"(","username":"root","password":"long enough"})", "application/json");
  ASSERT_TRUE(reg);
  ASSERT_EQ(reg->status, 200) << reg->body;
  std::string cookie = reg->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));

  std::string manifest = manifestFor("4.5.6", kBigExe, bigExeSha256());
  std::string head = formPart("manifest", "release.json", manifest) +
                     formPart("sig", "release.json.sig", test::signRelease(manifest));
  std::string exeHead = std::string("--") + kBoundary +
                        "\r\nContent-Disposition: form-data; name=\"exe\"; filename=\"TarnekLauncher.exe\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n";
  std::string tail = "\r\n" + formEnd();
  std::size_t total = head.size() + exeHead.size() + kBigExe + tail.size();

  // Peak memory from here on: the password hashing before this point takes 64 MiB by itself.
  { std::ofstream(("/proc/" + std::to_string(proc->pid()) + "/clear_refs")) << "5"; }
  [[maybe_unused]] std::int64_t before = statusKiB(proc->pid(), "VmRSS");

  std::string prefix = head + exeHead;
  std::vector<char> buf(256 * 1024);
  auto up = c.Post(
      "/api/admin/update", {{"X-TK", "1"}, {"Cookie", cookie}}, total,
      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset < prefix.size()) return sink.write(prefix.data() + offset, prefix.size() - offset);
        std::size_t at = offset - prefix.size();
        if (at >= kBigExe) return sink.write(tail.data() + (at - kBigExe), tail.size() - (at - kBigExe));
        std::size_t n = std::min({buf.size(), kBigExe - at, length});
        exeChunk(at, buf.data(), n);
        return sink.write(buf.data(), n);
      },
      formType());
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 200) << up->body;
  std::int64_t peak = statusKiB(proc->pid(), "VmHWM");
  RecordProperty("upload_peak_rss_kib", std::to_string(peak));
#ifndef __SANITIZE_ADDRESS__
  // The executable went to disk as it came: far below its 150 MiB in memory.
  EXPECT_LT(peak - before, 32 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
#endif

  // A download under way when the stop comes still finishes.
  std::size_t got = 0;
  common::Sha256Stream h;
  bool stopped = false;
  auto down = c.Get("/download/TarnekLauncher.exe", [&](const char* d, std::size_t n) {
    if (!stopped) {
      kill(proc->pid(), SIGTERM);
      stopped = true;
    }
    got += n;
    h.update({d, n});
    return true;
  });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status, 200);
  EXPECT_EQ(got, kBigExe);
  EXPECT_EQ(common::hexEncode(h.finish()), bigExeSha256());
  auto status = proc->wait(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(proc->stderrText().find("stopped"), std::string::npos) << proc->stderrText();
}

TEST_F(ServerProcess, KeepsItsDataAcrossRestartsAndInvitesNoMoreAdministrators) {
  auto c = client();
  auto reg = c.Post("/api/register", {{"X-TK", "1"}},
                    R"({"invite":")" + invite + R"(","username":"root","password":"long enough"})", "application/json");
  ASSERT_EQ(reg->status, 200);
  kill(proc->pid(), SIGINT);
  ASSERT_EQ(proc->wait(std::chrono::seconds(30)), 0);

  start();  // the same data folder again
  EXPECT_EQ(proc->stderrText().find("admin invite"), std::string::npos) << proc->stderrText();
  auto c2 = client();
  auto in = c2.Post("/api/login", {{"X-TK", "1"}}, R"({"username":"ROOT","password":"long enough"})", "application/json");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 200);
}

// A loop per core the server may run on, unless --loops says how many; a count out of
// range is refused at start.
TEST_F(ServerProcess, RunsALoopPerCoreOrAsManyAsItIsTold) {
  cpu_set_t cores;
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  const int n = CPU_COUNT(&cores);
  EXPECT_NE(proc->stderrText().find(" with " + std::to_string(n) + (n == 1 ? " event loop" : " event loops")),
            std::string::npos)
      << proc->stderrText();
  for (auto [flag, status] : {std::pair{"3", 0}, std::pair{"1025", 2}, std::pair{"-1", 2}}) {
    kill(proc->pid(), SIGTERM);
    proc->wait(std::chrono::seconds(30));
    if (status == 0) {
      start({"--loops", flag});
      EXPECT_NE(proc->stderrText().find(" with 3 event loops"), std::string::npos) << proc->stderrText();
      EXPECT_EQ(client().Get("/api/info")->status, 200);
      continue;
    }
    proc.emplace(TK_SERVER_EXE, std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port()), "--loops", flag});
    EXPECT_EQ(proc->wait(std::chrono::seconds(30)), status) << flag;
    EXPECT_NE(proc->stderrText().find("--loops wants a whole number from 0 to 1024"), std::string::npos)
        << proc->stderrText();
  }
}

// Slow, idle and greedy clients against the real server with its limits as flags.
TEST_F(ServerProcess, HoldsSlowAndIdleClientsWithoutThreadsAndCapsEachAddress) {
  kill(proc->pid(), SIGTERM);
  ASSERT_EQ(proc->wait(std::chrono::seconds(30)), 0);
  start({"--header-timeout", "1", "--max-connections-per-address", "400"});
  std::vector<std::unique_ptr<test::Conn>> held;
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<test::Conn>(port()));
    held.back()->send("GET /api/info HTTP/1.1\r\nHost: x\r\n");
  }
  for (int i = 0; i < 99; ++i) {
    held.push_back(std::make_unique<test::Conn>(port()));
    held.back()->send("GET /api/info HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_NE(held.back()->answer().find("200 OK"), std::string::npos);
  }
  // The 400th from this address is still served; the 401st is not; another address is.
  auto get = [&](const char* from) {
    test::Conn c(port(), from);
    c.send("GET /api/info HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return c.read();
  };
  test::Conn last(port());
  last.send("GET /api/info HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(last.answer().find("200 OK"), std::string::npos);
  EXPECT_TRUE(get(nullptr).starts_with("HTTP/1.1 503")) << "past the cap";
  EXPECT_NE(get("127.0.0.2").find("200 OK"), std::string::npos) << "another address";
  // The half-open ones end with the header limit, which makes room again.
  ASSERT_TRUE(test::eventually([&] { return get(nullptr).find("200 OK") != std::string::npos; }, std::chrono::seconds(10)));
  EXPECT_TRUE(held.front()->read().empty() && held.front()->closedByPeer) << "a half-open connection was cut off";
}

}  // namespace
}  // namespace tk::server::testing
