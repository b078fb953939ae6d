#pragma once
// A community of users written straight into the account server's tables with COPY:
// each user with 1,000 game reports over one to three PCs (a fifth of the games are
// popular Steam games that many users share), 50 flags, 5 covers, 5 collections of 20
// games, 200 play sessions over the last year with their sums, and 20 friends. Every PC
// has its session, whose token the bench can sign in with: `cookie(user)`.
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/game_record.h"
#include "common/json.h"

namespace tk::bench {

class Population {
 public:
  static constexpr int kReports = 1000, kFlags = 50, kCovers = 5, kCollections = 5, kCollectionGames = 20,
                       kPlaySessions = 200, kFriendsEachWay = 10;
  static constexpr std::int64_t kYear = 365 * 86400;

  Population(int users, std::int64_t now) : users_(users), now_(now) {}

  int users() const { return users_; }
  static int pcs(int user) { return 1 + user % 3; }
  // Ids of a user's PCs and their sessions, and of their collections and covers.
  static std::int64_t pcId(int user, int pc) { return std::int64_t(user) * 4 + pc; }
  static std::int64_t slotId(int user, int k) { return std::int64_t(user) * 8 + k; }
  static std::string username(int user) { return "player" + std::to_string(user); }
  static std::string token(int user, int pc) { return "bench-session-" + std::to_string(user) + "-" + std::to_string(pc); }
  static std::string cookie(int user) { return "tk_session=" + token(user, 0); }

  // The user's games, 1,000 less the copies on a second PC: game i is on PC i % pcs, and
  // with more than one PC the first games are on the next PC too.
  static int distinctGames(int user) { return pcs(user) == 1 ? kReports : kReports - 100; }
  // Which PC reports each game: (pc, game).
  static std::vector<std::pair<int, int>> reports(int user) {
    std::vector<std::pair<int, int>> out;
    int k = pcs(user), distinct = distinctGames(user);
    for (int i = 0; i < distinct; ++i) out.emplace_back(i % k, i);
    for (int i = 0; i < kReports - distinct; ++i) out.emplace_back((i + 1) % k, i);
    return out;
  }

  // Game i of a user: every fifth one of 20,000 popular Steam games, the rest the user's own.
  static common::GameRecord game(int user, int i, int pc = 0) {
    static constexpr std::array<const char*, 7> kSources{"epic", "gog", "ea", "ubisoft", "battlenet", "amazon", "custom"};
    common::GameRecord g;
    if (i % 5 == 0) {
      int app = 10 + (user * 7919 + i) % 20000;
      g.source = "steam";
      g.app_id = std::to_string(app);
      g.gid = "steam:" + g.app_id;
      g.title = title(app);
    } else {
      g.source = kSources[(user + i) % kSources.size()];
      g.gid = g.source + ":" + std::to_string(user) + "-" + std::to_string(i);
      g.title = title(user * 1000 + i + 100000);
    }
    g.installed = (i + pc) % 3 == 0;
    g.size_bytes = g.installed ? (std::int64_t(i % 97) + 1) * 512'000'000 : 0;
    g.last_played = i % 4 == 0 ? 1'700'000'000 + i * 3600LL : 0;
    g.playtime_min = (i * 37) % 5000;
    return g;
  }

  // The games PC 0 of a user reports, as its sync sends them.
  static common::Json pcGames(int user) {
    common::Json list = common::Json::array();
    for (auto [pc, i] : reports(user))
      if (pc == 0) list.push_back(game(user, i, pc));
    return list;
  }

  // The games a user played: every twentieth.
  static int playedGame(int k) { return (k % kFlags) * 20; }

  // Writes every row, as psql's COPY ... FROM STDIN blocks, to `out`. `passwordHash` is
  // every user's (one hash computed once: the same password for all).
  void write(std::FILE* out, const std::string& passwordHash) const {
    auto copy = [&](const char* table, const char* columns, const auto& rows) {
      std::fprintf(out, "COPY %s (%s) FROM STDIN;\n", table, columns);
      for (int u = 1; u <= users_; ++u) rows(u);
      std::fputs("\\.\n", out);
    };
    copy("users", "id, username, username_key, password_hash, role, disabled, created_at, last_login", [&](int u) {
      std::fprintf(out, "%d\t%s\t%s\t%s\t%s\t0\t%lld\t%lld\n", u, username(u).c_str(), username(u).c_str(),
                   passwordHash.c_str(), u == 1 ? "admin" : "user", ll(now_ - kYear), ll(now_ - 86400));
    });
    copy("sessions", "id, user_id, token_hash, user_agent, created_at, seen_at, expires_at", [&](int u) {
      for (int pc = 0; pc < pcs(u); ++pc)
        std::fprintf(out, "%lld\t%d\t\\\\x%s\tTarnekLauncher\t%lld\t%lld\t%lld\n", ll(pcId(u, pc)), u,
                     hex(common::sha256(token(u, pc))).c_str(), ll(now_ - 86400), ll(now_), ll(now_ + 30 * 86400));
    });
    copy("pcs", "id, user_id, session_id, synced_at", [&](int u) {
      for (int pc = 0; pc < pcs(u); ++pc)
        std::fprintf(out, "%lld\t%d\t%lld\t%lld\n", ll(pcId(u, pc)), u, ll(pcId(u, pc)), ll(now_ - 3600 * (pc + 1)));
    });
    copy("pc_games",
         "pc_id, gid, source, title, app_id, installed, size_bytes, last_played, playtime_min, detail", [&](int u) {
           for (auto [pc, i] : reports(u)) {
             auto g = game(u, i, pc);
             std::fprintf(out, "%lld\t%s\t%s\t%s\t%s\t%d\t%lld\t%lld\t%lld\t\n", ll(pcId(u, pc)), g.gid.c_str(),
                          g.source.c_str(), g.title.c_str(), g.app_id.c_str(), g.installed ? 1 : 0, ll(g.size_bytes),
                          ll(g.last_played), ll(g.playtime_min));
           }
         });
    copy("game_flags", "user_id, gid, favourite, hidden, custom_title, played_at, same_as, notes", [&](int u) {
      for (int k = 0; k < kFlags; ++k) {
        int i = playedGame(k);
        std::fprintf(out, "%d\t%s\t%d\t%d\t%s\t%lld\t\t%s\n", u, game(u, i).gid.c_str(), k % 2, k % 10 == 9 ? 1 : 0,
                     k % 7 == 0 ? "My Own Name" : "", ll(now_ - k * 86400), k % 5 == 0 ? "Finish the story" : "");
      }
    });
    copy("covers", "id, user_id, gid, kind, type, data, webp", [&](int u) {
      for (int k = 0; k < kCovers; ++k)
        std::fprintf(out, "%lld\t%d\t%s\town\timage/png\t\\\\x%s\t\\\\x\n", ll(slotId(u, k)), u, game(u, k * 7 + 1).gid.c_str(),
                     kPicture);
    });
    copy("collections", "id, user_id, name, name_key", [&](int u) {
      for (int c = 0; c < kCollections; ++c)
        std::fprintf(out, "%lld\t%d\tShelf %d\tshelf %d\n", ll(slotId(u, c)), u, c, c);
    });
    copy("collection_games", "collection_id, gid", [&](int u) {
      for (int c = 0; c < kCollections; ++c)
        for (int m = 0; m < kCollectionGames; ++m)
          std::fprintf(out, "%lld\t%s\n", ll(slotId(u, c)), game(u, c * 200 + m * 10).gid.c_str());
    });
    copy("play_sessions", "user_id, gid, start_at, end_at", [&](int u) {
      for (int s = 0; s < kPlaySessions; ++s) {
        auto [start, end] = playSession(u, s);
        std::fprintf(out, "%d\t%s\t%lld\t%lld\n", u, game(u, playedGame(s)).gid.c_str(), ll(start), ll(end));
      }
    });
    copy("play_totals", "user_id, gid, seconds, last_end", [&](int u) {
      std::map<int, std::pair<std::int64_t, std::int64_t>> sums;
      for (int s = 0; s < kPlaySessions; ++s) {
        auto [start, end] = playSession(u, s);
        auto& [seconds, last] = sums[playedGame(s)];
        seconds += end - start;
        last = std::max(last, end);
      }
      for (auto [i, sum] : sums)
        std::fprintf(out, "%d\t%s\t%lld\t%lld\n", u, game(u, i).gid.c_str(), ll(sum.first), ll(sum.second));
    });
    copy("friendships", "a, b", [&](int u) {
      std::set<int> written;
      for (int d = 1; d <= kFriendsEachWay; ++d) {
        int v = friendOf(u, d);
        // In a small population the same pair comes round from both sides.
        if (v == u || (users_ <= 2 * kFriendsEachWay && (v < u || !written.insert(v).second))) continue;
        std::fprintf(out, "%d\t%d\n", std::min(u, v), std::max(u, v));
      }
    });
    copy("library_versions", "user_id, version", [&](int u) { std::fprintf(out, "%d\t1\n", u); });
    for (const char* table : {"users", "sessions", "pcs", "covers", "collections"})
      std::fprintf(out, "SELECT setval(pg_get_serial_sequence('%s', 'id'), (SELECT max(id) FROM %s));\n", table, table);
  }

  // The d-th of the users after `user`, round the population: each is the friend of the
  // ten before and the ten after.
  int friendOf(int user, int d) const { return (user - 1 + d) % users_ + 1; }

  // The s-th play session of a user, spread over the last year.
  std::pair<std::int64_t, std::int64_t> playSession(int user, int s) const {
    std::int64_t start = now_ - kYear + s * (kYear / kPlaySessions) + (user * 131) % 3600;
    return {start, start + 1800 + (s * 37 + user) % 7200};
  }

 private:
  static long long ll(std::int64_t v) { return v; }
  static std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
  }
  // Made-up titles: two words and, for some, a number.
  static std::string title(int seed) {
    static constexpr std::array<const char*, 24> kFirst{"Crimson", "Silent", "Iron",   "Hollow",  "Star",   "Frozen",
                                                        "Last",    "Broken", "Golden", "Shadow",  "Wild",   "Ancient",
                                                        "Neon",    "Lost",   "Eternal", "Rogue",  "Sunken", "Burning",
                                                        "Hidden",  "Savage", "Quiet",  "Distant", "Endless", "Paper"};
    static constexpr std::array<const char*, 24> kSecond{"Harbor",  "Kingdom", "Frontier", "Legends", "Odyssey", "Tactics",
                                                         "Garden",  "Empire",  "Protocol", "Depths",  "Circuit", "Voyage",
                                                         "Citadel", "Requiem", "Saga",     "Drift",   "Arena",   "Horizon",
                                                         "Forge",   "Chronicle", "Station", "Hunt",   "Tides",   "Machine"};
    static constexpr std::array<const char*, 5> kNumber{"", " II", " III", " 2077", " Remastered"};
    unsigned h = static_cast<unsigned>(seed) * 2654435761u;
    return std::string(kFirst[h % 24]) + " " + kSecond[(h >> 8) % 24] + kNumber[(h >> 16) % 5];
  }
  // A 1x1 PNG, as a cover's bytes.
  static constexpr const char* kPicture =
      "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cfc000000301"
      "0100c9fe92ef0000000049454e44ae426082";

  int users_;
  std::int64_t now_;
};

}  // namespace tk::bench
