// The appearance settings, background pictures, the games' pictures and Steam's.
#include "store/store.h"

#include <array>

namespace tk::server::store {
namespace {

// A read of a picture in each form (PictureForm's order): as stored, its WebP form, its
// card form, each when there is one, else the one before. `{picture}` in `sql` stands for
// the type and bytes; `card` says whether the table has card forms. (Statements are kept
// by their text's address, so these live as long as the program.)
std::array<std::string, 3> servedForms(std::string_view sql, bool card = true) {
  auto spelled = [&](std::string_view columns) {
    std::string out(sql);
    out.replace(out.find("{picture}"), 9, columns);
    return out;
  };
  std::string webp = spelled("CASE WHEN length(webp) > 0 THEN 'image/webp' ELSE type END, "
                             "CASE WHEN length(webp) > 0 THEN webp ELSE data END");
  return {spelled("type, data"), webp,
          card ? spelled("CASE WHEN length(card) > 0 OR length(webp) > 0 THEN 'image/webp' ELSE type END, "
                         "CASE WHEN length(card) > 0 THEN card WHEN length(webp) > 0 THEN webp ELSE data END")
               : webp};
}

std::size_t at(PictureForm form) { return static_cast<std::size_t>(form); }

// The tables of pictures, keyed by `key`. A form is NULL only in a row stored before there
// were such forms: a background without its WebP form, a cover or a Steam picture without
// its card form (which a server of the version before, with WebP forms only, still
// stores). Each such row's forms are made once (picturesWithoutWebP).
struct PictureTable {
  bool card;
  std::string select, update;
  PictureTable(const std::string& name, const std::string& key, bool card)
      : card(card),
        select("SELECT " + key + ", data FROM " + name + " WHERE " + (card ? "card" : "webp") + " IS NULL ORDER BY " +
               key + " LIMIT ?1"),
        // A picture replaced meanwhile came with its own forms, which stay; one replaced by
        // a server of the version before has none, but other bytes.
        update(card ? "UPDATE " + name + " SET webp = ?1, card = ?3 WHERE " + key +
                          " = ?2 AND card IS NULL AND data = ?4"
                    : "UPDATE " + name + " SET webp = ?1 WHERE " + key + " = ?2 AND webp IS NULL") {}
};
const std::array<PictureTable, 3>& pictureTables() {
  static const std::array<PictureTable, 3> tables{PictureTable("covers", "id", true),
                                                  PictureTable("backgrounds", "user_id", false),
                                                  PictureTable("steam_pictures", "app_id", true)};
  return tables;
}

}  // namespace

// Nothing is returned when the user never stored settings, which differs from stored but empty
// ones.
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

std::optional<Picture> Store::background(std::int64_t user, PictureForm form) {
  auto c = pool_.get();
  static const auto sql = servedForms("SELECT {picture} FROM backgrounds WHERE user_id = ?1", false);
  auto s = c->prepare(sql[at(form)].c_str());
  s.bind(user);
  if (!s.step()) return std::nullopt;
  return Picture{s.text(0), s.text(1)};
}

// The WebP form is replaced along with the picture; left behind, it would be served in place of
// the new one.
void Store::putBackground(std::int64_t user, const Picture& p) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO backgrounds (user_id, type, data, webp) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT (user_id) DO UPDATE SET type = excluded.type, data = excluded.data, webp = excluded.webp")
      .bind(user, p.type, Blob{p.data}, Blob{p.webp})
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

std::optional<Picture> Store::cover(std::int64_t user, const std::string& gid, PictureForm form) {
  auto c = pool_.get();
  static const auto sql = servedForms("SELECT {picture} FROM covers WHERE user_id = ?1 AND gid = ?2");
  auto s = c->prepare(sql[at(form)].c_str());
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
  c->prepare("INSERT INTO covers (user_id, gid, kind, type, data, webp, card) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(user, gid, kind, p.type, Blob{p.data}, Blob{p.webp}, Blob{p.card})
      .run();
  tx.commit();
  return true;
}

void Store::deleteCover(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  c->prepare("DELETE FROM covers WHERE user_id = ?1 AND gid = ?2").bind(user, gid).run();
}

std::optional<SteamPicture> Store::steamPicture(const std::string& app, PictureForm form) {
  auto c = pool_.get();
  static const auto sql = servedForms("SELECT {picture}, fetched_at FROM steam_pictures WHERE app_id = ?1");
  auto s = c->prepare(sql[at(form)].c_str());
  if (!s.bind(app).step()) return std::nullopt;
  return SteamPicture{{s.text(0), s.text(1)}, s.integer(2)};
}

void Store::putSteamPicture(const std::string& app, const Picture& p, std::int64_t now) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO steam_pictures (app_id, type, data, webp, card, fetched_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
       "ON CONFLICT (app_id) DO UPDATE SET type = excluded.type, data = excluded.data, webp = excluded.webp, "
       "card = excluded.card, fetched_at = excluded.fetched_at")
      .bind(app, p.type, Blob{p.data}, Blob{p.webp}, Blob{p.card}, now)
      .run();
}

std::vector<PictureWithoutWebP> Store::picturesWithoutWebP(int most) {
  auto c = pool_.get();
  std::vector<PictureWithoutWebP> out;
  const auto& tables = pictureTables();
  for (int t = 0; t < int(tables.size()) && int(out.size()) < most; ++t) {
    auto s = c->prepare(tables[t].select.c_str());
    s.bind(std::int64_t(most - out.size()));
    while (s.step()) out.push_back({.table = t, .key = s.text(0), .data = s.text(1), .card = tables[t].card});
  }
  return out;
}

void Store::putWebP(const PictureWithoutWebP& p, const std::string& webp, const std::string& card) {
  auto c = pool_.get();
  auto s = c->prepare(pictureTables().at(p.table).update.c_str());
  if (p.card) s.bind(Blob{webp}, p.key, Blob{card}, Blob{p.data});
  else s.bind(Blob{webp}, p.key);
  s.run();
}

}  // namespace tk::server::store
