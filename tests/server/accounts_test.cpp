// Accounts and sessions through HTTP against a real server.
#include <functional>
#include <future>

#include "server_fixture.h"

namespace tk::server::testing {
namespace {

TEST(FirstAdmin, InviteMakesAnAdministratorOnceAndOnlyWhileThereIsNone) {
  TestServer s;
  // Five characters, a dash and five more. The check has to stop the test here, since the cuts
  // below depend on that shape.
  ASSERT_EQ(s.firstInvite.size(), 11u);
  EXPECT_EQ(s.firstInvite[5], '-');
  // Typed in lower case and without its dash, it still works.
  std::string typed = s.firstInvite.substr(0, 5) + s.firstInvite.substr(6);
  for (char& c : typed) c = static_cast<char>(std::tolower(c));
  // The request names no role; the administrator's role comes from the invite alone.
  User admin = registered(s, typed, "Boss");
  EXPECT_EQ(admin.get("/api/me").json()["user"]["role"], "admin");

  // A used code gets the same answer as one that never existed.
  User again(s);
  auto r = again.post("/api/register", {{"invite", s.firstInvite}, {"username", "second"}, {"password", kPassword}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error(), "this invite code is not valid");
  EXPECT_FALSE(s.api->firstAdminInvite()) << "an administrator exists now";
}

TEST(FirstAdmin, TheInviteIsMadeOnceForTheDatabaseUntilItExpires) {
  TestServer s;
  EXPECT_EQ(s.api->firstAdminInvite(), s.firstInvite) << "another start (or another server) gives the same code";
  // Eight days take the clock past the invite's life, without any real waiting.
  s.clock += 8 * 24 * 3600;
  std::string fresh = *s.api->firstAdminInvite();
  EXPECT_NE(fresh, s.firstInvite) << "an expired one is replaced";
  User u(s);
  // The old code is tried before the fresh one is used, so an existing administrator can't be the
  // reason for its refusal.
  EXPECT_EQ(u.post("/api/register", {{"invite", s.firstInvite}, {"username", "abc"}, {"password", kPassword}}).status, 400);
  EXPECT_EQ(registered(s, fresh, "abc").get("/api/me").json()["user"]["role"], "admin");
}

TEST(Accounts, RegisterLoginLogoutAndMe) {
  TestServer s;
  Community c(s);
  User alice = c.add("Alice");
  auto me = alice.get("/api/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["user"]["username"], "Alice");
  EXPECT_EQ(me.json()["user"]["role"], "user");
  EXPECT_GT(me.json()["user"]["id"].get<int>(), 0);

  // Sign out: the cookie is expired and the old token is worthless.
  std::string old = alice.session;
  auto out = alice.post("/api/logout");
  // Dividing by 100 accepts any 2xx status, so the test doesn't depend on which one is sent.
  EXPECT_EQ(out.status / 100, 2);
  EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  // Putting the old token back shows that the server itself ended the session, and not only that
  // the client forgot its cookie.
  alice.session = old;
  EXPECT_EQ(alice.get("/api/me").status, 401);

  // Sign in with the name in another letter case.
  User again(s);
  // The name is matched without regard to case, but the account keeps the spelling it was
  // registered with.
  auto in = again.post("/api/login", {{"username", "aLICE"}, {"password", kPassword}});
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(again.get("/api/me").json()["user"]["username"], "Alice");
}

TEST(Accounts, CookieAttributes) {
  TestServer plain;
  Community c(plain);
  User u(plain);
  auto r = u.post("/api/register", {{"invite", c.invite()}, {"username", "bob"}, {"password", kPassword}});
  std::string cookie = r.header("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("tk_session=")) << cookie;
  // 32 bytes are 256 bits, and at 6 bits a character base64 needs 43 characters without padding.
  EXPECT_GE(u.session.size(), 43u);  // 32 random bytes
  // 2592000 seconds are 30 days, the same span after which an idle session ends.
  for (const char* attr : {"; Path=/", "; Max-Age=2592000", "; HttpOnly", "; SameSite=Lax"})
    EXPECT_NE(cookie.find(attr), std::string::npos) << attr << " in " << cookie;
  // This server is reached over plain HTTP, where a browser wouldn't send a Secure cookie back and
  // sign-in would not last.
  EXPECT_EQ(cookie.find("Secure"), std::string::npos);
  EXPECT_EQ(r.header("Strict-Transport-Security"), "");

  // The public address alone switches on Secure and Strict-Transport-Security; the test's own
  // connection doesn't have to be encrypted.
  TestServer https([](Options& o) { o.publicURL = "https://tarnek.example"; });
  User v(https);
  // This server has had no registration yet, so its first invite is still unused. The Origin is
  // the one a browser would send from the public address.
  auto a = v.post("/api/register", {{"invite", https.firstInvite}, {"username", "boss"}, {"password", kPassword}},
                  {{"Origin", "https://tarnek.example"}});
  EXPECT_NE(a.header("Set-Cookie").find("; Secure"), std::string::npos);
  EXPECT_EQ(a.header("Strict-Transport-Security"), "max-age=31536000");
}

TEST(Accounts, SessionSlidesWithUseAndEndsAfterThirtyIdleDays) {
  TestServer s;
  Community c(s);
  User u = c.add("carol");
  // Use on day 20 moves the end from day 30 to day 50, so the request on day 40 still passes and
  // moves it to day 70. The last one comes on day 71 and is refused.
  s.clock += 20 * 86400;
  auto r = u.get("/api/me");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.header("Set-Cookie").find("Max-Age=2592000"), std::string::npos) << "the cookie is renewed";
  s.clock += 20 * 86400;  // 40 days after sign-in, 20 after the last use
  EXPECT_EQ(u.get("/api/me").status, 200);
  s.clock += 31 * 86400;
  EXPECT_EQ(u.get("/api/me").status, 401);
}

TEST(Accounts, RegistrationRefusals) {
  TestServer s;
  Community c(s);
  // Five uses, of which only the two good registrations at the end may take one.
  std::string invite = c.invite(5);
  c.add("taken");
  // The lengths sit just outside the limits: 2 and 21 for names, 7 and 257 for passwords. "TAKEN"
  // collides with "taken" because names are compared without case, and an empty invite is answered
  // like an unknown one.
  struct Case {
    std::string invite, username, password;
    int status;
    const char* error;
  } cases[] = {
      {invite, "ab", kPassword, 400, "a username has 3 to 20 letters or digits (a-z, 0-9)"},
      {invite, std::string(21, 'a'), kPassword, 400, "a username has 3 to 20 letters or digits (a-z, 0-9)"},
      {invite, "has space", kPassword, 400, "a username has 3 to 20 letters or digits (a-z, 0-9)"},
      {invite, "j\xc3\xb6rg", kPassword, 400, "a username has 3 to 20 letters or digits (a-z, 0-9)"},
      {invite, "dave", "short12", 400, "a password has 8 to 256 characters"},
      {invite, "dave", std::string(257, 'x'), 400, "a password has 8 to 256 characters"},
      {invite, "TAKEN", kPassword, 409, "this username is taken"},
      {"AAAAA-AAAAA", "dave", kPassword, 400, "this invite code is not valid"},
      {"", "dave", kPassword, 400, "this invite code is not valid"},
  };
  for (const auto& k : cases) {
    User u(s);
    auto r = u.post("/api/register", {{"invite", k.invite}, {"username", k.username}, {"password", k.password}});
    EXPECT_EQ(r.status, k.status) << k.username;
    EXPECT_EQ(r.error(), k.error) << k.username;
    // A refusal must not leave the client signed in.
    EXPECT_TRUE(u.session.empty());
  }
  // 8 and 256 characters (not bytes) are fine; the refused attempts took no uses of the invite.
  for (auto [name, password] : {std::pair<std::string, std::string>{"eight", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9xxxx"},
                                {"longest", std::string(256, 'y')}}) {
    User u(s);
    EXPECT_EQ(u.post("/api/register", {{"invite", invite}, {"username", name}, {"password", password}}).status, 200);
  }
  for (const auto& i : c.admin.get("/api/admin/invites").json())
    if (i["code"] == invite) {
      // 5 uses minus the 2 successful registrations.
      EXPECT_EQ(i["uses_left"], 3);
    }
}

TEST(Accounts, InviteExpiresAndRunsOut) {
  TestServer s;
  Community c(s);
  // The arguments are the number of uses and the days until expiry.
  std::string soon = c.invite(1, 1), twice = c.invite(2);
  // One second past the day. The other invite, made without a number of days, must still be good
  // after it.
  s.clock += 86400 + 1;
  User late(s);
  EXPECT_EQ(late.post("/api/register", {{"invite", soon}, {"username", "late"}, {"password", kPassword}}).error(),
            "this invite code is not valid");
  registered(s, twice, "one");
  registered(s, twice, "two");
  User third(s);
  EXPECT_EQ(third.post("/api/register", {{"invite", twice}, {"username", "three"}, {"password", kPassword}}).status, 400);
}

TEST(Accounts, ConcurrentRegistrationsTakeEachUseOnce) {
  TestServer s;
  Community c(s);
  // Fewer uses than racers, so a use that is checked and then taken in separate steps could let a
  // fourth one in.
  std::string invite = c.invite(3);
  std::vector<std::future<int>> tries;
  for (int i = 0; i < 8; ++i)
    tries.push_back(std::async(std::launch::async, [&, i] {
      // Every thread has its own client, so no cookie or connection is shared. The index is
      // captured by value because the loop goes on changing it while the threads run.
      User u(s);
      return u.post("/api/register", {{"invite", invite}, {"username", "racer" + std::to_string(i)}, {"password", kPassword}})
          .status;
    }));
  int made = 0, refused = 0;
  for (auto& t : tries) {
    int status = t.get();
    // The comparison adds 1 or 0. Any status other than 200 or 400, such as a server error under
    // load, lowers both counts and shows up below.
    made += status == 200;
    refused += status == 400;
  }
  EXPECT_EQ(made, 3);
  EXPECT_EQ(refused, 5);
  // The three who got in and the administrator; a refused attempt leaves no account behind.
  EXPECT_EQ(c.admin.get("/api/admin/users").json().size(), 4u);
}

TEST(Accounts, ANameRegisteredElsewhereMeanwhileIsTaken) {
  // Another server registering the name at the same moment: its row is written but not
  // yet committed when this registration looks.
  TestServer s;
  Community c(s);
  std::string invite = c.invite(2);
  // A second connection plays the other server, and its transaction stays open until the commit
  // below.
  auto other = s.db.connect();
  store::Transaction elsewhere(*other);
  // The unique key is the lower-cased name, so this row collides with "Same" further down.
  other->prepare("INSERT INTO users (username, username_key, password_hash, role, created_at, last_login) "
                 "VALUES ('same', 'same', 'x', 'user', 1, 1)")
      .run();

  // The request can't finish before the other transaction ends, so it needs its own thread; made
  // on this one, it would wait for a commit that never comes.
  auto answer = std::async(std::launch::async, [&] {
    User u(s);
    return u.post("/api/register", {{"invite", invite}, {"username", "Same"}, {"password", kPassword}});
  });
  // Committing before the request waits would test only the plain case of a name already visible
  // in the table.
  EXPECT_TRUE(s.db.untilSomeoneWaits()) << "it waits on the name's index entry until the other side ends";
  // The commit makes the waiting insert fail on the key. That failure has to become a 409 and undo
  // the use of the invite taken in the same registration.
  elsewhere.commit();
  auto r = answer.get();
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(r.error(), "this username is taken");
  for (const auto& i : c.admin.get("/api/admin/invites").json())
    if (i["code"] == invite) {
      EXPECT_EQ(i["uses_left"], 2) << "the refused registration gave its use back";
    }
}

TEST(Accounts, PasswordChangeSignsOutTheOtherSessions) {
  TestServer s;
  Community c(s);
  User pc = c.add("erin");
  // A second session of the same account, there to be ended by the change.
  User phone(s);
  ASSERT_EQ(phone.post("/api/login", {{"username", "erin"}, {"password", kPassword}}).status, 200);

  // Neither a wrong current password nor a new one that is too short may change anything; the good
  // request afterwards still succeeds with the old password.
  EXPECT_EQ(pc.post("/api/me/password", {{"current", "wrong one"}, {"new", "another secret"}}).error(),
            "the current password is wrong");
  EXPECT_EQ(pc.post("/api/me/password", {{"current", kPassword}, {"new", "short"}}).status, 400);
  EXPECT_EQ(pc.post("/api/me/password", {{"current", kPassword}, {"new", "another secret"}}).status / 100, 2);
  // The session that made the change stays, while the account's other one ends.
  EXPECT_EQ(pc.get("/api/me").status, 200);
  EXPECT_EQ(phone.get("/api/me").status, 401);

  User fresh(s);
  EXPECT_EQ(fresh.post("/api/login", {{"username", "erin"}, {"password", kPassword}}).status, 401);
  EXPECT_EQ(fresh.post("/api/login", {{"username", "erin"}, {"password", "another secret"}}).status, 200);
}

TEST(Accounts, SessionsListAndRevoke) {
  TestServer s;
  Community c(s);
  User pc = c.add("frank");
  User phone(s);
  // The user agent is set so that this session can be told apart in the list.
  phone.post("/api/login", {{"username", "frank"}, {"password", kPassword}},
             {{"User-Agent", "TarnekLauncher/1.0.2 (Windows app)"}});
  auto list = pc.get("/api/sessions").json();
  ASSERT_EQ(list.size(), 2u);
  std::int64_t phoneId = 0;
  int current = 0;
  for (const auto& e : list) {
    EXPECT_TRUE(e["user_agent"].is_string());
    // The clock has not moved since both sign-ins, so the times are equal to the second.
    EXPECT_EQ(e["created_at"], s.clock.load());
    current += e["current"].get<bool>();
    if (e["user_agent"] == "TarnekLauncher/1.0.2 (Windows app)") phoneId = e["id"];
  }
  EXPECT_EQ(current, 1);
  ASSERT_NE(phoneId, 0);

  // Someone else's session is "not found" like a missing one.
  User other = c.add("grace");
  EXPECT_EQ(other.del("/api/sessions/" + std::to_string(phoneId)).status, 404);
  // The refused attempt must also have had no effect.
  EXPECT_EQ(phone.get("/api/me").status, 200);
  EXPECT_EQ(pc.del("/api/sessions/" + std::to_string(phoneId)).status / 100, 2);
  EXPECT_EQ(phone.get("/api/me").status, 401);
  // An id that isn't a number is answered like a missing session, not as a bad request.
  EXPECT_EQ(pc.del("/api/sessions/x1").status, 404);
}

TEST(Accounts, DeletingTheAccountNeedsThePassword) {
  TestServer s;
  Community c(s);
  User u = c.add("heidi");
  // Stored only so that the new account of the same name can be shown not to inherit it.
  u.put("/api/settings", {{"theme", "dark"}});
  EXPECT_EQ(u.del("/api/me", {{"password", "nope nope"}}).status, 400);
  auto r = u.del("/api/me", {{"password", kPassword}});
  EXPECT_EQ(r.status / 100, 2);
  EXPECT_TRUE(u.session.empty());
  User again(s);
  // The same status as for a wrong password, so the answer doesn't show that the account is gone.
  EXPECT_EQ(again.post("/api/login", {{"username", "heidi"}, {"password", kPassword}}).status, 401);
  EXPECT_EQ(c.idOf("heidi"), 0);
  // The name is free again, and nothing of the old account comes with it.
  User reborn = c.add("heidi");
  EXPECT_EQ(reborn.get("/api/settings").json(), Json::object());
}

TEST(Accounts, DisabledAccountCannotSignInAndItsSessionsStop) {
  TestServer s;
  Community c(s);
  User u = c.add("ivan");
  auto id = std::to_string(c.idOf("ivan"));
  ASSERT_EQ(c.admin.patch("/api/admin/users/" + id, {{"disabled", true}}).status / 100, 2);
  EXPECT_EQ(u.get("/api/me").status, 401);
  User again(s);
  // The password given is the right one, and the answer names the real reason.
  EXPECT_EQ(again.post("/api/login", {{"username", "ivan"}, {"password", kPassword}}).error(), "this account is disabled");
  c.admin.patch("/api/admin/users/" + id, {{"disabled", false}});
  // Enabling the account must not revive the session, so disabling has to end it for good and not
  // just block it for the time being.
  EXPECT_EQ(u.get("/api/me").status, 401) << "old sessions stay ended";
  EXPECT_EQ(again.post("/api/login", {{"username", "ivan"}, {"password", kPassword}}).status, 200);
}

// A session read lately is not looked up again while nothing changes; each change
// below must still reach the very next request of a session that was just read twice.
TEST(Accounts, ASessionReadLatelyFollowsEveryChangeAtOnce) {
  TestServer s;
  Community c(s);
  // The change gets a second session of the same account and the account's id. The role is
  // compared only where the reader stays signed in. The case that moves the clock has to come
  // last, because 31 days also end the administrator's session, which the other cases use.
  struct Case {
    const char* name;
    std::function<void(User& other, std::int64_t id)> change;
    int status;
    const char* role;
  } cases[] = {
      {"password changed elsewhere",
       [](User& other, std::int64_t) { other.post("/api/me/password", {{"current", kPassword}, {"new", "another secret"}}); },
       401, ""},
      {"disabled", [&](User&, std::int64_t id) { c.admin.patch("/api/admin/users/" + std::to_string(id), {{"disabled", true}}); },
       401, ""},
      {"made an administrator",
       [&](User&, std::int64_t id) { c.admin.patch("/api/admin/users/" + std::to_string(id), {{"role", "admin"}}); }, 200,
       "admin"},
      {"password reset", [&](User&, std::int64_t id) { c.admin.post("/api/admin/users/" + std::to_string(id) + "/reset"); },
       401, ""},
      {"signed out everywhere but here", [](User& other, std::int64_t) { other.post("/api/logout"); }, 200, "user"},
      {"past its expiry", [&](User&, std::int64_t) { s.clock += 31 * 86400; }, 401, ""},
  };
  int n = 0;
  for (const auto& k : cases) {
    // A new account for each case, so that a disabled or promoted one doesn't affect the next.
    std::string name = "user" + std::to_string(++n);
    User reader = c.add(name), other(s);
    ASSERT_EQ(other.post("/api/login", {{"username", name}, {"password", kPassword}}).status, 200) << k.name;
    // The second read can be answered from what the first left remembered, which is the state the
    // change has to break through.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(reader.get("/api/me").status, 200) << k.name;
    k.change(other, c.idOf(name));
    auto after = reader.get("/api/me");
    EXPECT_EQ(after.status, k.status) << k.name;
    if (after.status == 200) EXPECT_EQ(after.json()["user"]["role"], k.role) << k.name;
  }
}

TEST(Accounts, FailedLoginsAreAnsweredAlikeThenRefused) {
  TestServer s;
  Community c(s);
  c.add("judy");
  User stranger(s);
  auto unknown = stranger.post("/api/login", {{"username", "nobody"}, {"password", kPassword}});
  auto wrong = stranger.post("/api/login", {{"username", "judy"}, {"password", "wrong password"}});
  // Equal status and text keep a caller from finding out which names exist.
  EXPECT_EQ(unknown.status, wrong.status);
  EXPECT_EQ(unknown.error(), wrong.error());
  // With the wrong attempt above, this makes ten failures for "judy"; the one for "nobody" belongs
  // to another name.
  for (int i = 0; i < 9; ++i) stranger.post("/api/login", {{"username", "judy"}, {"password", "wrong password"}});
  // Ten failures for the name: refused for a while, even with the right password.
  auto refused = stranger.post("/api/login", {{"username", "judy"}, {"password", kPassword}});
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(refused.header("Retry-After").empty());
  // But not for long.
  s.clock += 61;
  EXPECT_EQ(stranger.post("/api/login", {{"username", "judy"}, {"password", kPassword}}).status, 200);
}

// Behind a proxy every connection comes from the proxy: its X-Real-IP names the client,
// but only when the proxy is one the server was told to trust.
TEST(Accounts, FailuresCountPerClientBehindATrustedProxyOnly) {
  auto failThirty = [](TestServer& s, const std::string& claimed) {
    User u(s);
    // Thirty different names keep each one below its own limit of ten, so a later refusal can come
    // only from the count per client.
    for (int i = 0; i < 30; ++i)
      u.post("/api/login", {{"username", "n" + std::to_string(i)}, {"password", "x"}}, {{"X-Real-IP", claimed}});
  };
  auto attempt = [](TestServer& s, const std::string& claimed) {
    // The name is new to the server: 401 means that the login was looked at, 429 that the client
    // was refused beforehand.
    return User(s).post("/api/login", {{"username", "someone"}, {"password", "x"}}, {{"X-Real-IP", claimed}}).status;
  };
  // The test connects from this address, so it takes the part of the trusted proxy.
  TestServer proxied([](Options& o) { o.trustedProxies = {"127.0.0.1"}; });
  failThirty(proxied, "203.0.113.5");
  EXPECT_EQ(attempt(proxied, "203.0.113.5"), 429);
  EXPECT_EQ(attempt(proxied, "198.51.100.7"), 401) << "another client of the proxy is not refused";

  TestServer direct;
  // With no trusted proxy the failures count for the connection's own address, so claiming another
  // one doesn't start a new count.
  failThirty(direct, "203.0.113.5");
  EXPECT_EQ(attempt(direct, "198.51.100.7"), 429) << "an untrusted peer's header changes nothing";
}

TEST(Conventions, ChangesNeedXTKAndTheServersOwnOrigin) {
  TestServer s;
  Community c(s);
  User u = c.add("kim");
  // An empty X-TK counts as missing. A form on another site can't set a header of its own, which
  // is why its presence tells something.
  auto noHeader = u.send("PUT", "/api/settings", "{}", "application/json", {{"X-TK", ""}});
  EXPECT_EQ(noHeader.status, 403);
  EXPECT_EQ(noHeader.error(), "missing X-TK header");
  // Here X-TK isn't blanked, so it is the foreign Origin alone that gets the request refused.
  auto foreign = u.send("PUT", "/api/settings", "{}", "application/json", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.error(), "cross-site request");
  EXPECT_EQ(u.send("PUT", "/api/settings", "{}", "application/json", {{"Origin", s.origin()}}).status / 100, 2);
  // A login without the header is refused too, before any password is looked at.
  User v(s);
  EXPECT_EQ(v.post("/api/login", {{"username", "kim"}, {"password", kPassword}}, {{"X-TK", ""}}).status, 403);
  // Reads need neither.
  EXPECT_EQ(u.get("/api/me").status, 200);
}

TEST(Conventions, ErrorsAreJSONAndBodiesAreBounded) {
  TestServer s;
  Community c(s);
  User u = c.add("lena");
  // An unknown path under /api gets the JSON error too, so clients can read failures in one way.
  auto missing = u.get("/api/nothing/here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.error(), "not found");
  EXPECT_EQ(u.send("POST", "/api/login", "not json", "application/json").status, 400);
  EXPECT_EQ(User(s).get("/api/sessions").error(), "sign in first");
  // The body is valid JSON of a little over 17 KiB, so its size is the only ground for the
  // refusal, and 413 tells it apart from the 400 for unreadable JSON.
  auto big = u.send("PUT", "/api/settings", "{\"x\":\"" + std::string(17 * 1024, 'a') + "\"}", "application/json");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.error(), "the request is too large");
}

}  // namespace
}  // namespace tk::server::testing
