// The appearance settings, background pictures, the games' pictures and Steam's.
#include "store/store.h"

namespace tk::server::store {

std::optional<std::string> Store::settings(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT settings FROM appearance WHERE user_id = ?1");
  s.bind(user);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void Store::putSettings(std::int64_t user, const std::string& json) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO appearance (user_id, settings) VALUES (?1, ?2) "
       "ON CONFLICT (user_id) DO UPDATE SET settings = excluded.settings")
      .bind(user, json)
      .run();
}

std::optional<Picture> Store::background(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT type, data FROM backgrounds WHERE user_id = ?1");
  s.bind(user);
  if (!s.step()) return std::nullopt;
  return Picture{s.text(0), s.text(1)};
}

void Store::putBackground(std::int64_t user, const Picture& p) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO backgrounds (user_id, type, data) VALUES (?1, ?2, ?3) "
       "ON CONFLICT (user_id) DO UPDATE SET type = excluded.type, data = excluded.data")
      .bind(user, p.type, Blob{p.data})
      .run();
}

void Store::deleteBackground(std::int64_t user) {
  auto c = pool_.get();
  c->prepare("DELETE FROM backgrounds WHERE user_id = ?1").bind(user).run();
}

std::vector<CoverInfo> Store::covers(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT gid, kind, id FROM covers WHERE user_id = ?1 ORDER BY gid");
  s.bind(user);
  std::vector<CoverInfo> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.integer(2)});
  return out;
}

std::optional<Picture> Store::cover(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT type, data FROM covers WHERE user_id = ?1 AND gid = ?2");
  s.bind(user, gid);
  if (!s.step()) return std::nullopt;
  return Picture{s.text(0), s.text(1)};
}

bool Store::putCover(std::int64_t user, const std::string& gid, const std::string& kind, const Picture& p) {
  auto c = pool_.get();
  Transaction tx(*c);
  if (kind != "own") {
    auto own = c->prepare("SELECT 1 FROM covers WHERE user_id = ?1 AND gid = ?2 AND kind = 'own'");
    own.bind(user, gid);
    if (own.step()) return false;
  }
  c->prepare("DELETE FROM covers WHERE user_id = ?1 AND gid = ?2").bind(user, gid).run();
  c->prepare("INSERT INTO covers (user_id, gid, kind, type, data) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(user, gid, kind, p.type, Blob{p.data})
      .run();
  tx.commit();
  return true;
}

void Store::deleteCover(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  c->prepare("DELETE FROM covers WHERE user_id = ?1 AND gid = ?2").bind(user, gid).run();
}

std::optional<SteamPicture> Store::steamPicture(const std::string& app) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT type, data, fetched_at FROM steam_pictures WHERE app_id = ?1");
  if (!s.bind(app).step()) return std::nullopt;
  return SteamPicture{{s.text(0), s.text(1)}, s.integer(2)};
}

void Store::putSteamPicture(const std::string& app, const Picture& p, std::int64_t now) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO steam_pictures (app_id, type, data, fetched_at) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT (app_id) DO UPDATE SET type = excluded.type, data = excluded.data, fetched_at = excluded.fetched_at")
      .bind(app, p.type, Blob{p.data}, now)
      .run();
}

}  // namespace tk::server::store
