// Administration routes: who may use them, and what they do.
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

// Each route in the table is sent by four callers: nobody signed in, a disabled account, an
// ordinary user and an administrator. The first two must get 401, the user 403, and the
// administrator neither.
TEST(Admin, OnlyAdministratorsGetIn) {
  TestServer s;
  Community c(s);
  User user = c.add("user1");
  User disabled = c.add("gone");
  // The account is disabled after it was added, so its 401 below shows that a session it already
  // holds stops working.
  c.admin.patch("/api/admin/users/" + std::to_string(c.idOf("gone")), {{"disabled", true}});
  c.add("target");
  User anonymous(s);
  // PATCH and reset need a real account, but not the one in `user`: a reset ends its owner's
  // sessions, so the rows after it would then get 401 instead of 403.
  std::string target = std::to_string(c.idOf("target"));

  struct Route {
    const char* method;
    std::string path;
    std::string body;
  } routes[] = {
      {"GET", "/api/admin/users", ""},
      {"PATCH", "/api/admin/users/" + target, R"({"role":"user"})"},
      {"POST", "/api/admin/users/" + target + "/reset", "{}"},
      {"DELETE", "/api/admin/users/999999", ""},
      {"GET", "/api/admin/invites", ""},
      {"POST", "/api/admin/invites", R"({"note":"","uses":1,"days":14})"},
      {"DELETE", "/api/admin/invites/999999", ""},
      {"GET", "/api/admin/activity", ""},
      {"POST", "/api/admin/update", ""},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(std::string(r.method) + " " + r.path);
    EXPECT_EQ(anonymous.send(r.method, r.path, r.body, "application/json").status, 401);
    EXPECT_EQ(disabled.send(r.method, r.path, r.body, "application/json").status, 401);
    auto refused = user.send(r.method, r.path, r.body, "application/json");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "only administrators can do that");
    // Some rows name things that don't exist, such as user 999999, so the administrator's request
    // may still fail; just the two access refusals are ruled out.
    int status = c.admin.send(r.method, r.path, r.body, "application/json").status;
    EXPECT_NE(status, 401);
    EXPECT_NE(status, 403);
  }
}

TEST(Admin, UsersListChangeResetAndDelete) {
  TestServer s;
  Community c(s);
  User bob = c.add("bob");
  // Moving the clock between registration and the next sign-in tells the two times apart, so
  // last_login must come from the sign-in.
  s.clock += 100;
  User again(s);
  again.post("/api/login", {{"username", "bob"}, {"password", kPassword}});

  auto list = c.admin.get("/api/admin/users").json();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& u : list) {
    // An exact count makes the test fail as soon as the answer gains or loses a field.
    EXPECT_EQ(u.size(), 6u);
    EXPECT_EQ(u["saves_used"], 0);
    if (u["username"] == "bob") {
      EXPECT_EQ(u["role"], "user");
      EXPECT_EQ(u["disabled"], false);
      EXPECT_EQ(u["last_login"], s.clock.load());
    }
  }
  std::string id = std::to_string(c.idOf("bob"));
  std::string self = std::to_string(c.idOf("admin"));

  // Refused in turn: no change at all, an unknown role, text where a boolean belongs, and two
  // changes in one request.
  for (const char* body : {R"({})", R"({"role":"king"})", R"({"disabled":"yes"})", R"({"disabled":true,"role":"user"})"})
    EXPECT_EQ(c.admin.send("PATCH", "/api/admin/users/" + id, body, "application/json").status, 400) << body;
  EXPECT_EQ(c.admin.patch("/api/admin/users/" + self, {{"role", "user"}}).status, 400);
  EXPECT_EQ(c.admin.del("/api/admin/users/" + self).status, 400);
  EXPECT_EQ(c.admin.patch("/api/admin/users/424242", {{"role", "user"}}).status, 404);

  // Dividing by 100 accepts any success status, for example 204 / 100 = 2.
  EXPECT_EQ(c.admin.patch("/api/admin/users/" + id, {{"role", "admin"}}).status / 100, 2);
  // The session bob already had gains the new role without another sign-in.
  EXPECT_EQ(bob.get("/api/admin/users").status, 200);

  auto reset = c.admin.post("/api/admin/users/" + id + "/reset");
  ASSERT_EQ(reset.status, 200);
  std::string password = reset.json()["password"];
  EXPECT_GE(password.size(), 12u);
  // A reset ends both of bob's sessions, the one from joining and the one from the later sign-in.
  EXPECT_EQ(bob.get("/api/me").status, 401);
  EXPECT_EQ(again.get("/api/me").status, 401);
  User fresh(s);
  EXPECT_EQ(fresh.post("/api/login", {{"username", "bob"}, {"password", password}}).status, 200);

  EXPECT_EQ(c.admin.del("/api/admin/users/" + id).status / 100, 2);
  EXPECT_EQ(fresh.get("/api/me").status, 401);
  EXPECT_EQ(c.admin.get("/api/admin/users").json().size(), 1u);
}

TEST(Admin, Invites) {
  TestServer s;
  Community c(s);
  for (const char* body : {R"({"note":"","uses":0,"days":14})", R"({"note":"","uses":11,"days":14})",
                           R"({"note":"","uses":1,"days":0})", R"({"note":"","uses":1,"days":91})",
                           R"({"note":"","uses":"2","days":14})"})
    EXPECT_EQ(c.admin.send("POST", "/api/admin/invites", body, "application/json").status, 400) << body;
  EXPECT_EQ(c.admin.post("/api/admin/invites", {{"note", std::string(61, 'n')}, {"uses", 1}, {"days", 14}}).status, 400);
  // 60 characters, not bytes.
  std::string note;
  // Each round adds one two-byte UTF-8 character, so the note is 60 characters in 120 bytes and a
  // limit counted in bytes would refuse it.
  for (int i = 0; i < 60; ++i) note += "\xc3\xa9";
  ASSERT_EQ(c.admin.post("/api/admin/invites", {{"note", note}, {"uses", 2}, {"days", 14}}).status, 200);

  auto list = c.admin.get("/api/admin/invites").json();
  ASSERT_EQ(list.size(), 1u) << "the first administrator's invite is used up and not listed";
  const auto& invite = list[0];
  EXPECT_EQ(invite["note"], note);
  EXPECT_EQ(invite["uses_left"], 2);
  std::string code = invite["code"];
  ASSERT_EQ(code.size(), 11u);
  // The allowed set has no I, O, 0 or 1; npos means that no character falls outside it.
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789-"), std::string::npos) << code;

  registered(s, code, "newbie");
  EXPECT_EQ(c.admin.get("/api/admin/invites").json()[0]["uses_left"], 1);
  // One use is still left here, so the refused registration at the end is due to the deletion and
  // not to a used-up invite.
  EXPECT_EQ(c.admin.del("/api/admin/invites/" + std::to_string(invite["id"].get<int>())).status / 100, 2);
  EXPECT_TRUE(c.admin.get("/api/admin/invites").json().empty());
  auto last = c.admin.get("/api/admin/activity").json()[0];
  EXPECT_EQ(last["action"], "invite deleted");
  EXPECT_EQ(last["detail"], code);
  User late(s);
  EXPECT_EQ(late.post("/api/register", {{"invite", code}, {"username", "late"}, {"password", kPassword}}).status, 400);
}

TEST(Admin, ActivityLogNewestFirst) {
  TestServer s;
  Community c(s);
  std::string code = c.invite();
  registered(s, code, "mia");
  User wrong(s);
  wrong.post("/api/login", {{"username", "mia"}, {"password", "wrong password"}});
  User mia(s);
  mia.post("/api/login", {{"username", "mia"}, {"password", kPassword}});
  mia.post("/api/me/password", {{"current", kPassword}, {"new", "something else"}});
  c.admin.patch("/api/admin/users/" + std::to_string(c.idOf("mia")), {{"disabled", true}});

  auto log = c.admin.get("/api/admin/activity").json();
  std::vector<std::string> actions;
  for (const auto& e : log) {
    EXPECT_EQ(e.size(), 4u);
    // The clock stands still in this test, so all entries carry the same time and the order
    // checked below can't come from the time alone.
    EXPECT_EQ(e["at"], s.clock.load());
    actions.push_back(e["action"]);
  }
  // Read from the end: the administrator registers, makes an invite, mia registers, signs in,
  // changes her password and is disabled. The failed sign-in leaves no entry.
  std::vector<std::string> want{"account changed", "password change", "login", "register", "invite made", "register"};
  EXPECT_EQ(actions, want);
  // The entry's username is who acted, while the detail names the account that was changed.
  EXPECT_EQ(log[0]["username"], "admin");
  EXPECT_EQ(log[0]["detail"], "mia disabled");
  EXPECT_EQ(log[4]["detail"], code);
  for (const auto& e : log) EXPECT_EQ(e.dump().find(kPassword), std::string::npos) << "no password in the log";
}

}  // namespace
}  // namespace tk::server::testing
