// The save-location manifest: read as a stream of events, fetched from a manifest server
// (a small real one here) once a day by one server, imported whole or not at all, and
// matched to a library's games.
#include <fstream>

#include "saves_manifest.h"
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

// Shaped as the real document is: quoted titles, aliases (one of another alias), `when`
// lists, placeholders and "**" in paths, steamExtra, members nobody reads yet, a path
// that is relative, and an entry that is not a map.
const std::string kManifest = R"yaml(
"Skyrim Special Edition":
  files:
    "<winDocuments>/My Games/Skyrim Special Edition/Saves":
      tags:
        - save
      when:
        - os: windows
        - os: linux
          store: steam
    <winDocuments>/My Games/Skyrim Special Edition/*.ini:
      tags: [config]
    ./relative/path: {tags: [save]}
    "<root>/userdata/<storeUserId>/489830/remote/**/*.sav": {}
  installDir:
    Skyrim Special Edition: {}
  launch:
    <base>/SkyrimSE.exe:
      - when: [{bit: 64}]
  registry:
    HKEY_CURRENT_USER/Software/Bethesda Softworks/Skyrim Special Edition:
      tags: [config]
      when: [{store: steam}]
  steam:
    id: 489830
  id:
    steamExtra: [1716740, 99999999]
    flatpak: com.example.Skyrim
  cloud:
    steam: true
    gog: false
  newMemberFromTheFuture: {anything: [1, 2, 3]}
"The Witcher 3: Wild Hunt":
  files:
    <winDocuments>/The Witcher 3/gamesaves: {tags: [save], when: [{os: windows, store: gog}]}
  gog:
    id: 1207664643
  id:
    gogExtra: [1495134320]
    lutris: the-witcher-3-wild-hunt
"Witcher 3":
  alias: "The Witcher 3: Wild Hunt"
"TW3":
  alias: "Witcher 3"
"Loop A":
  alias: "Loop B"
"Loop B":
  alias: "Loop C"
"Loop C":
  alias: "Loop A"
"Café Naïve™ II":
  files:
    <home>/.cafe/save.dat: {}
"Broken entry":
  - this is a list, not an entry
"Stardew Valley":
  files:
    <xdgConfig>/StardewValley/Saves: {tags: [save], when: [{os: linux}]}
  steam: {id: 413150}
)yaml";

ManifestSource fromText(const std::string& text) {
  auto at = std::make_shared<std::size_t>(0);
  return [&text, at](char* buf, std::size_t size) {
    std::size_t n = std::min(size, text.size() - *at);
    std::copy_n(text.data() + *at, n, buf);
    *at += n;
    return n;
  };
}

std::vector<ManifestEntry> read(const std::string& text, std::string* error = nullptr, ManifestLimits limits = {}) {
  std::vector<ManifestEntry> out;
  auto problem = readManifest(fromText(text), [&](ManifestEntry&& e) { out.push_back(std::move(e)); }, limits);
  if (error) *error = problem.value_or("");
  return out;
}

TEST(SavesManifest, ReadsTheEntriesItKnows) {
  std::string error;
  auto entries = read(kManifest, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(entries.size(), 9u) << "every entry but the broken one";
  const auto& sky = entries[0];
  EXPECT_EQ(sky.title, "Skyrim Special Edition");
  EXPECT_EQ(sky.steam, (std::vector<std::int64_t>{489830, 1716740, 99999999}));
  EXPECT_EQ(sky.cloud, (std::vector<std::string>{"steam"}));
  EXPECT_EQ(sky.files, Json::parse(R"([
    {"path": "<winDocuments>/My Games/Skyrim Special Edition/Saves", "tags": ["save"],
     "when": [{"os": "windows"}, {"os": "linux", "store": "steam"}]},
    {"path": "<winDocuments>/My Games/Skyrim Special Edition/*.ini", "tags": ["config"], "when": []},
    {"path": "<root>/userdata/<storeUserId>/489830/remote/**/*.sav", "tags": [], "when": []}])"));
  EXPECT_EQ(sky.registry, Json::parse(R"([{"key": "HKEY_CURRENT_USER/Software/Bethesda Softworks/Skyrim Special Edition",
                                           "tags": ["config"], "when": [{"store": "steam"}]}])"));
  const auto& witcher = entries[1];
  EXPECT_EQ(witcher.gog, (std::vector<std::int64_t>{1207664643, 1495134320}));
  EXPECT_EQ(witcher.lutris, "the-witcher-3-wild-hunt");
  EXPECT_EQ(entries[2].alias, "The Witcher 3: Wild Hunt");
  EXPECT_TRUE(entries[2].files.empty());
  EXPECT_EQ(entries.back().title, "Stardew Valley");
}

TEST(SavesManifest, RefusesWhatIsNoManifest) {
  std::string deep = "a: " + std::string(100'000, '[') + std::string(100'000, ']') + "\n";
  std::string deepBlock;
  for (int i = 0; i < 100; ++i) deepBlock += std::string(2 * i, ' ') + "k" + std::to_string(i) + ":\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not YAML", "\"a\": [unclosed\n\tb: {{{"},
      {"empty", ""},
      {"a list at the top", "- a\n- b\n"},
      {"a text at the top", "just words"},
      {"cut inside a quoted title", kManifest.substr(0, kManifest.find("Café") + 3)},
      {"deeply nested in flow", deep},
      {"deeply nested in blocks", deepBlock},
  };
  for (const auto& k : cases) {
    std::string error;
    read(k.text, &error);
    EXPECT_NE(error, "") << k.name;
  }
  // 100 MB of one scalar is refused without ever being held: the source makes it as read.
  std::size_t made = 0;
  const std::size_t total = 100'000'000;
  auto endless = [&](char* buf, std::size_t size) {
    std::size_t n = std::min(size, total - made);
    std::fill_n(buf, n, 'x');
    if (made == 0 && n >= 4) std::copy_n("a: \"", 4, buf);
    made += n;
    return n;
  };
  int given = 0;
  auto problem = readManifest(endless, [&](ManifestEntry&&) { ++given; });
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("longer than"), std::string::npos) << *problem;
  EXPECT_EQ(given, 0);
  EXPECT_LT(made, std::size_t(4) << 20) << "it stopped reading soon after the limit";
}

// A manifest server: 200 with an ETag, 304 to that tag, and on demand a body cut off or
// a document of fewer entries.
struct ManifestServer {
  httplib::Server svr;
  int port = svr.bind_to_any_port("127.0.0.1");
  std::atomic<int> hits = 0, notModified = 0;
  std::mutex mu;
  std::string document = kManifest, etag = "\"v1\"";
  std::atomic<bool> cut = false;
  std::jthread serving;

  ManifestServer() {
    svr.Get("/manifest.yaml", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      std::scoped_lock lock(mu);
      if (req.get_header_value("If-None-Match") == etag) {
        ++notModified;
        res.status = 304;
        return;
      }
      res.set_header("ETag", etag);
      if (!cut) return res.set_content(document, "text/yaml");
      auto half = std::make_shared<std::string>(document.substr(0, document.size() / 2));
      res.set_content_provider(document.size(), "text/yaml", [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write(half->data(), half->size());
        return false;
      });
    });
    serving = std::jthread([this] { svr.listen_after_bind(); });
    test::eventually([this] { return svr.is_running(); }, std::chrono::seconds(5));
  }
  ~ManifestServer() { svr.stop(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/manifest.yaml"; }
};

Json game(const std::string& gid, const std::string& title, const std::string& appId = "") {
  return {{"gid", gid}, {"source", "steam"}, {"title", title}, {"app_id", appId}};
}

TEST(SavesManifest, FetchedImportedAndMatched) {
  ManifestServer m;
  TestServer s([&](Options& o) {
    o.savesManifest = m.url();
    o.savesPoll = std::chrono::milliseconds(20);
  });
  Community c(s);
  User ann = c.add("ann");
  // Read at start, there being none.
  ASSERT_TRUE(test::eventually([&] { return c.admin.get("/api/admin/saves-manifest").json()["entries"] == 4; },
                               std::chrono::seconds(10)));
  EXPECT_EQ(c.admin.get("/api/admin/saves-manifest").json()["updated"], s.clock.load());

  Json games = {game("steam:1716740", "Anniversary", "1716740"),         // a steamExtra id
                game("gog:1495134320", "Whatever GOG calls it"),            // a gogExtra id
                game("lutris:the-witcher-3-wild-hunt", "Other name"),       // the Lutris slug
                game("custom:1", "tw3"),                                    // an alias of an alias
                game("custom:2", "CAFE NAIVE II"),                          // the normalised title
                game("custom:3", "Loop A"),                                 // aliases going round
                game("steam:12345", "Stardew Valley", "12345"),             // the title, when the id isn't known
                game("custom:4", "Nothing like it")};
  auto r = ann.post("/api/saves/rules", {{"games", games}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto a = r.json();
  EXPECT_EQ(a["manifest"]["version"], "\"v1\"");
  EXPECT_EQ(a["manifest"]["updated"], s.clock.load());
  std::vector<std::string> entries;
  for (const auto& g : a["games"]) entries.push_back(g["entry"]);
  EXPECT_EQ(entries, (std::vector<std::string>{"Skyrim Special Edition", "The Witcher 3: Wild Hunt", "The Witcher 3: Wild Hunt",
                                               "The Witcher 3: Wild Hunt", "Café Naïve™ II", "", "Stardew Valley", ""}));
  EXPECT_EQ(a["games"][0]["gid"], "steam:1716740");
  EXPECT_EQ(a["games"][0]["cloud"], (Json{"steam"}));
  EXPECT_EQ(a["games"][0]["files"].size(), 3u);
  EXPECT_EQ(a["games"][0]["files"][2]["path"], "<root>/userdata/<storeUserId>/489830/remote/**/*.sav");
  EXPECT_EQ(a["games"][0]["registry"][0]["when"], (Json{{{"store", "steam"}}}));
  EXPECT_EQ(a["games"][7], (Json{{"gid", "custom:4"}, {"entry", ""}, {"cloud", Json::array()}, {"files", Json::array()},
                                  {"registry", Json::array()}}));
  // Asked again with its tag, the same answer is not sent again.
  auto again = ann.post("/api/saves/rules", {{"games", games}}, {{"If-None-Match", r.header("ETag")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(ann.post("/api/saves/rules", {{"games", Json::array({games[0]})}}, {{"If-None-Match", r.header("ETag")}}).status,
            200);

  // "Refresh now" fetches within the day: the server says nothing changed.
  int before = m.hits;
  auto refresh = c.admin.post("/api/admin/saves-manifest");
  ASSERT_EQ(refresh.status, 200) << refresh.body;
  EXPECT_EQ(refresh.json(), (Json{{"entries", 4}, {"updated", s.clock.load()}}));
  EXPECT_EQ(m.hits, before + 1);
  EXPECT_EQ(m.notModified, 1);
  EXPECT_EQ(ann.post("/api/admin/saves-manifest").status, 403) << "administrators only";

  // A download cut off, and one much smaller, are refused; the kept import stays.
  {
    std::scoped_lock lock(m.mu);
    m.etag = "\"v2\"";
  }
  m.cut = true;
  auto cut = c.admin.post("/api/admin/saves-manifest");
  EXPECT_EQ(cut.status, 502);
  EXPECT_NE(cut.error(), "");
  m.cut = false;
  {
    std::scoped_lock lock(m.mu);
    m.document = kManifest.substr(0, kManifest.find("\"The Witcher 3"));
  }
  auto small = c.admin.post("/api/admin/saves-manifest");
  EXPECT_EQ(small.status, 502);
  EXPECT_EQ(small.error(), "the manifest has 1 games, fewer than half of the 4 kept: refused as damaged");
  auto kept = ann.post("/api/saves/rules", {{"games", games}});
  EXPECT_EQ(kept.json()["manifest"]["version"], "\"v1\"");
  EXPECT_EQ(kept.json()["games"][4]["entry"], "Café Naïve™ II");
  EXPECT_EQ(s.db.count("SELECT count(DISTINCT gen) FROM save_rules"), 1) << "nothing left of the refused imports";

  // A day later the next import comes by itself, replacing the last one whole.
  {
    std::scoped_lock lock(m.mu);
    m.document = kManifest + "\"New Game\":\n  steam: {id: 777}\n";
  }
  s.clock += 24 * 3600;
  ASSERT_TRUE(test::eventually([&] { return c.admin.get("/api/admin/saves-manifest").json()["entries"] == 5; },
                               std::chrono::seconds(10)));
  auto fresh = ann.post("/api/saves/rules", {{"games", {game("steam:777", "", "777")}}}).json();
  EXPECT_EQ(fresh["manifest"]["version"], "\"v2\"");
  EXPECT_EQ(fresh["games"][0]["entry"], "New Game");
  // The import before stays for readers in the middle of it; the ones before that go.
  EXPECT_LE(s.db.count("SELECT count(DISTINCT gen) FROM save_rules"), 2);
}

TEST(SavesManifest, OneServerFetchesAtATime) {
  ManifestServer m;
  TestServer s([&](Options& o) {
    o.savesManifest = m.url();
    o.savesPoll = std::chrono::hours(1);  // only the first look, at start
  });
  Community c(s);
  ASSERT_TRUE(test::eventually([&] { return c.admin.get("/api/admin/saves-manifest").json()["entries"] == 4; },
                               std::chrono::seconds(10)));
  // Another server holds the lease: this one leaves the fetch to it.
  s.db.connect()->exec("UPDATE save_manifest SET lease_holder = 'other', lease_until = " +
                       std::to_string(s.clock.load() + 600));
  int before = m.hits;
  auto r = c.admin.post("/api/admin/saves-manifest");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.error(), "another server is reading the save-location manifest now");
  EXPECT_EQ(m.hits, before);
  // Once its lease has run out, it is this one's turn.
  s.clock += 601;
  EXPECT_EQ(c.admin.post("/api/admin/saves-manifest").status, 200);
  EXPECT_EQ(m.hits, before + 1);
}

TEST(SavesManifest, ReadFromAFile) {
  test::TempDir files;
  auto path = files.path() / "manifest.yaml";
  std::ofstream(path) << kManifest;
  TestServer s([&](Options& o) {
    o.savesManifest = path.string();
    o.savesPoll = std::chrono::hours(1);
  });
  Community c(s);
  ASSERT_TRUE(test::eventually([&] { return c.admin.get("/api/admin/saves-manifest").json()["entries"] == 4; },
                               std::chrono::seconds(10)));
  // Without an ETag, the version is the document's SHA-256.
  EXPECT_EQ(c.admin.get("/api/admin/saves-manifest").json()["version"].get<std::string>().size(), 64u);
  std::ofstream(path) << "not: [a manifest";
  EXPECT_EQ(c.admin.post("/api/admin/saves-manifest").status, 502);
  EXPECT_EQ(c.admin.get("/api/admin/saves-manifest").json()["entries"], 4);
}

}  // namespace
}  // namespace tk::server::testing
