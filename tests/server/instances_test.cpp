// Two tarnek-server processes sharing one PostgreSQL database, reached directly and
// through nginx with the deployment's own proxy settings: what happens on one is seen at
// once on the other, and nothing is lost when both restart.
#include <signal.h>

#include <fstream>
#include <regex>

#include "common/crypto.h"
#include "common/hex.h"
#include "pictures_samples.h"
#include "release_samples.h"
#include "server_fixture.h"
#include "support/nginx.h"

namespace tk::server::testing {
namespace {

std::string exeBytes(char fill, std::size_t n) { return "MZ" + std::string(n, fill); }

// A session made elsewhere, used from this connection.
User carrying(int port, const User& signedIn) {
  User u(port);
  u.session = signedIn.session;
  return u;
}

class Instances : public ::testing::Test {
 protected:
  struct Instance {
    int port = test::freePort();
    test::TempDir data;
    std::optional<test::Process> proc;
  };

  // Both at once on the empty database: one makes the schema and the invite while the
  // other waits for it.
  void SetUp() override {
    ASSERT_TRUE(db.postgres()) << "these tests need a PostgreSQL server (TK_TEST_POSTGRES; ctest starts one)";
    for (auto& s : servers) launch(s);
    for (auto& s : servers) ASSERT_NO_FATAL_FAILURE(listening(s));
  }

  void launch(Instance& s) {
    s.proc.emplace(TK_SERVER_EXE, std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(s.port), "--data",
                                                           s.data.path().string(), "--database", db.url(),
                                                           "--release-key", TK_TEST_RELEASE_KEY, "--trusted-proxy",
                                                           "127.0.0.1"});
  }

  static void listening(Instance& s) {
    ASSERT_TRUE(test::eventually([&] { return s.proc->stderrText().find("listening on") != std::string::npos; },
                                 std::chrono::seconds(20)))
        << s.proc->stderrText();
  }

  void restart(Instance& s) {
    kill(s.proc->pid(), SIGTERM);
    ASSERT_EQ(s.proc->wait(std::chrono::seconds(30)), 0) << s.proc->stderrText();
    launch(s);
    listening(s);
  }

  static std::string invite(const Instance& s) {
    std::smatch m;
    std::string out = s.proc->stderrText();
    return std::regex_search(out, m, std::regex("admin invite: ([A-Z0-9-]+)")) ? m[1].str() : "";
  }

  // What the flow leaves behind, to be found again.
  struct Left {
    User admin{0}, ann{0};
    std::string coverPath, picture, exe;
  };

  // The whole flow with requests sent to `a` and `b`: the two servers, or nginx twice.
  void sharedFlow(int a, int b, Left& left) {
    std::string code = invite(servers[0]);
    ASSERT_FALSE(code.empty()) << servers[0].proc->stderrText();
    EXPECT_EQ(invite(servers[1]), code) << "one administrator invite for the database";

    // A session made on one works on the other.
    User admin(a);
    ASSERT_EQ(admin.post("/api/register", {{"invite", code}, {"username", "admin"}, {"password", kPassword}}).status, 200);
    EXPECT_EQ(carrying(b, admin).get("/api/me").json()["user"]["username"], "admin");
    auto made = admin.post("/api/admin/invites", {{"note", ""}, {"uses", 1}, {"days", 14}});
    ASSERT_EQ(made.status, 200);
    User annB(b);
    ASSERT_EQ(annB.post("/api/register", {{"invite", made.json()["code"]}, {"username", "ann"}, {"password", kPassword}})
                  .status,
              200);
    User annA = carrying(a, annB);

    // A sync on one is read at once on the other, though the other kept its last answer;
    // a flag changed there is seen back.
    EXPECT_EQ(annB.get("/api/library").json(), Json::array());
    Json game = {{"gid", "steam:10"}, {"source", "steam"},    {"title", "Counter-Strike"}, {"app_id", "10"},
                 {"installed", true}, {"size_bytes", 1000}, {"last_played", 0},          {"playtime_min", 5},
                 {"detail", ""}};
    ASSERT_EQ(annA.post("/api/library/sync", {{"games", {game}}, {"sources", {"steam", "custom"}}}).status, 200);
    auto onB = annB.get("/api/library").json();
    ASSERT_EQ(onB.size(), 1u) << onB;
    EXPECT_EQ(onB[0]["title"], "Counter-Strike");
    EXPECT_EQ(annA.get("/api/library").json()[0]["favourite"], false);
    ASSERT_EQ(annB.patch("/api/library/steam%3A10", {{"favourite", true}}).status, 204);
    EXPECT_EQ(annA.get("/api/library").json()[0]["favourite"], true);

    // The library as a browser got it from one is not modified on the other, until it is.
    auto asBrowser = [](User& u, const std::string& tag) {
      return u.send("GET", "/api/library", "", "", {{"Accept-Encoding", "br"}, {"If-None-Match", tag}});
    };
    auto fromA = asBrowser(annA, "");
    ASSERT_EQ(fromA.status, 200);
    std::string tag = fromA.header("ETag");
    auto onBAgain = asBrowser(annB, tag);
    EXPECT_EQ(onBAgain.status, 304);
    EXPECT_EQ(onBAgain.header("ETag"), tag);
    ASSERT_EQ(annB.patch("/api/library/steam%3A10", {{"hidden", true}}).status, 204);
    EXPECT_EQ(asBrowser(annA, tag).status, 200);
    EXPECT_EQ(asBrowser(annB, tag).status, 200);

    // A picture and a release uploaded to one are served by the other.
    std::string picture = samples::png(300, 450);
    ASSERT_EQ(annA.putBytes("/api/library/steam%3A10/cover", picture).status, 204);
    std::string cover = annB.get("/api/library").json()[0]["cover"];
    ASSERT_TRUE(cover.starts_with("img:")) << cover;
    auto me = annB.get("/api/me").json()["user"]["id"].get<std::int64_t>();
    EXPECT_EQ(annB.get("/api/covers/" + std::to_string(me) + "/steam%3A10?v=" + cover.substr(4)).body, picture);
    std::string exe = exeBytes('t', 3 << 20), manifest = manifestFor("4.5.6", exe);
    ASSERT_EQ(admin.send("POST", "/api/admin/update", releaseForm(manifest, test::signRelease(manifest), exe), formType()).status,
              200);
    EXPECT_EQ(User(b).get("/api/update").json()["version"], "4.5.6");
    EXPECT_EQ(User(b).get("/api/update/download").body, exe);

    // A session just read twice on one is refused there once it is signed out on the
    // other, and a role changed on one is seen on the other at once.
    User phoneB(b);
    ASSERT_EQ(phoneB.post("/api/login", {{"username", "ann"}, {"password", kPassword}}).status, 200);
    User phoneA = carrying(a, phoneB);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(phoneA.get("/api/me").status, 200);
    EXPECT_EQ(phoneB.post("/api/logout").status / 100, 2);
    EXPECT_EQ(phoneA.get("/api/me").status, 401);
    const std::string annPath = "/api/admin/users/" + std::to_string(annA.get("/api/me").json()["user"]["id"].get<std::int64_t>());
    for (const char* role : {"admin", "user"}) {
      ASSERT_EQ(carrying(b, admin).patch(annPath, {{"role", role}}).status / 100, 2);
      EXPECT_EQ(annA.get("/api/me").json()["user"]["role"], role);
    }

    // Failed sign-ins spread over both are counted together: ten in all refuse the name.
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(User(i % 2 ? a : b).post("/api/login", {{"username", "ann"}, {"password", "wrong"}}).status, 401) << i;
    for (int port : {a, b})
      EXPECT_EQ(User(port).post("/api/login", {{"username", "ann"}, {"password", kPassword}}).status, 429);

    left.admin.session = admin.session;
    left.ann.session = annB.session;
    left.coverPath = "/api/covers/" + std::to_string(me) + "/steam%3A10?v=" + cover.substr(4);
    left.picture = picture;
    left.exe = exe;
  }

  test::TempDir dir;
  TestDatabase db{dir.path()};
  Instance servers[2];
};

TEST_F(Instances, ShareEverythingAndLoseNothingAcrossRestarts) {
  int a = servers[0].port, b = servers[1].port;
  Left left;
  ASSERT_NO_FATAL_FAILURE(sharedFlow(a, b, left));

  for (auto& s : servers) restart(s);
  EXPECT_TRUE(invite(servers[0]).empty() && invite(servers[1]).empty()) << "an administrator exists";
  for (int port : {a, b}) {
    User ann = carrying(port, left.ann);
    EXPECT_EQ(ann.get("/api/me").json()["user"]["username"], "ann") << port;
    auto lib = ann.get("/api/library").json();
    ASSERT_EQ(lib.size(), 1u) << lib;
    EXPECT_EQ(lib[0]["favourite"], true);
    EXPECT_EQ(ann.get(left.coverPath).body, left.picture);
    EXPECT_EQ(carrying(port, left.admin).get("/api/admin/users").json().size(), 2u);
    EXPECT_EQ(User(port).get("/api/update/download").body, left.exe);
    EXPECT_EQ(User(port).post("/api/login", {{"username", "ann"}, {"password", kPassword}}).status, 429)
        << "the refusal outlives the restart";
  }
  for (auto& s : servers)
    EXPECT_TRUE(std::filesystem::is_empty(s.data.path())) << "nothing kept beside the database";
}

TEST_F(Instances, BehindNginxWithTheDeployedProxySettings) {
  int port = test::freePort();
  test::Nginx nginx(dir.path() / "nginx", test::proxyConfig(port, {servers[0].port, servers[1].port}, TK_DEPLOY_DIR));
  ASSERT_TRUE(test::eventually([&] { return User(port).get("/api/info").status == 200; }, std::chrono::seconds(10)))
      << nginx.errors();
  Left left;
  ASSERT_NO_FATAL_FAILURE(sharedFlow(port, port, left));
}

// Saves uploaded through one server are versions and bytes on the other, and both
// serve them through nginx: a blob of several parts, its version and its ZIP.
TEST_F(Instances, SavesThroughEitherServerAndNginx) {
  int port = test::freePort();
  test::Nginx nginx(dir.path() / "nginx", test::proxyConfig(port, {servers[0].port, servers[1].port}, TK_DEPLOY_DIR));
  ASSERT_TRUE(test::eventually([&] { return User(port).get("/api/info").status == 200; }, std::chrono::seconds(10)))
      << nginx.errors();
  User admin(servers[0].port);
  ASSERT_EQ(admin.post("/api/register", {{"invite", invite(servers[0])}, {"username", "admin"}, {"password", kPassword}}).status,
            200);
  User& viaA = admin;
  User viaB = carrying(servers[1].port, admin), viaNginx = carrying(port, admin);

  std::string save(9 << 20, '\0');
  for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<char>((i * 131) % 253);
  std::string small = "slot 2";
  auto sha = [](const std::string& b) { return common::hexEncode(common::sha256(b)); };
  ASSERT_EQ(viaNginx.putBytes("/api/saves/blobs/" + sha(save), save).status, 204) << "through nginx, streamed";
  ASSERT_EQ(viaA.putBytes("/api/saves/blobs/" + sha(small), small).status, 204);
  EXPECT_EQ(viaB.post("/api/saves/blobs/missing", {{"sha256", {sha(save), sha(small)}}}).json()["missing"], Json::array());
  Json files = {{{"path", "<base>/saves/big.sav"}, {"sha256", sha(save)}, {"size", save.size()}, {"mtime", 1'700'000'000}},
                {{"path", "<home>/.game/slot2"}, {"sha256", sha(small)}, {"size", small.size()}, {"mtime", 1'700'000'001}}};
  auto made = viaB.post("/api/saves/steam%3A10/versions",
                        {{"pc_id", "deck"}, {"pc_name", "Steam Deck"}, {"base", 0}, {"files", files}});
  ASSERT_EQ(made.status, 201) << made.body;
  for (User* u : {&viaA, &viaB, &viaNginx}) {
    EXPECT_EQ(u->get("/api/saves/blobs/" + sha(save)).body, save);
    auto zip = u->get("/api/saves/steam%3A10/versions/" + std::to_string(made.json()["id"].get<std::int64_t>()) + "/zip");
    EXPECT_EQ(zip.status, 200);
    EXPECT_NE(zip.body.find("base/saves/big.sav"), std::string::npos);
    EXPECT_GT(zip.body.size(), save.size());
    EXPECT_EQ(u->get("/api/saves").json()["used"], save.size() + small.size());
  }
  for (auto& s : servers)
    EXPECT_TRUE(std::filesystem::is_empty(s.data.path())) << "the bytes are in the database, not beside it";
}

}  // namespace
}  // namespace tk::server::testing
