// The published release of each system and its executable, kept in chunks.
#include "store/store.h"

namespace tk::server::store {

std::optional<Release> Store::release(std::string_view system) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT system, version, size, notes, manifest, sig, executable_id FROM system_releases WHERE system = ?1");
  if (!s.bind(system).step()) return std::nullopt;
  return Release{s.text(0), s.text(1), s.integer(2), s.text(3), s.text(4), s.text(5), s.integer(6)};
}

void Store::publish(const Release& r, std::int64_t now, std::int64_t keepReplaced) {
  auto c = pool_.get();
  Transaction tx(*c);
  c->prepare(
       "UPDATE executables SET replaced_at = ?1 WHERE id IN (SELECT executable_id FROM system_releases WHERE system = ?2) "
       "AND id != ?3")
      .bind(now, r.system, r.executable)
      .run();
  c->prepare(
       "INSERT INTO system_releases (system, version, size, notes, manifest, sig, published_at, executable_id) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (system) DO UPDATE SET version = excluded.version, "
       "size = excluded.size, notes = excluded.notes, manifest = excluded.manifest, sig = excluded.sig, "
       "published_at = excluded.published_at, executable_id = excluded.executable_id")
      .bind(r.system, r.version, r.size, r.notes, r.manifest, r.sig, now, r.executable)
      .run();
  // Executables replaced long enough ago, and uploads left unpublished for a day; every
  // system's published one stays, however old.
  c->prepare(
       "DELETE FROM executables WHERE id NOT IN (SELECT executable_id FROM system_releases) AND "
       "((replaced_at > 0 AND replaced_at <= ?1) OR (replaced_at = 0 AND created_at <= ?2))")
      .bind(now - keepReplaced, now - 24 * 3600)
      .run();
  tx.commit();
}

std::int64_t Store::newExecutable(std::int64_t now) {
  auto c = pool_.get();
  auto s = c->prepare("INSERT INTO executables (created_at) VALUES (?1) RETURNING id");
  s.bind(now).step();
  return s.integer(0);
}

void Store::putChunk(std::int64_t executable, std::int64_t seq, std::string_view bytes) {
  auto c = pool_.get();
  c->prepare("INSERT INTO executable_chunks (executable_id, seq, data) VALUES (?1, ?2, ?3)")
      .bind(executable, seq, Blob{bytes})
      .run();
}

std::optional<std::string> Store::chunk(std::int64_t executable, std::int64_t seq) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT data FROM executable_chunks WHERE executable_id = ?1 AND seq = ?2");
  if (!s.bind(executable, seq).step()) return std::nullopt;
  return s.text(0);
}

void Store::dropExecutable(std::int64_t executable) {
  auto c = pool_.get();
  c->prepare("DELETE FROM executables WHERE id = ?1").bind(executable).run();
}

std::optional<std::string> Store::releaseFile() {
  auto c = pool_.get();
  auto s = c->prepare("SELECT file FROM releases WHERE id = 1 AND executable_id IS NULL AND file != ''");
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void Store::adoptExecutable(std::int64_t executable) {
  auto c = pool_.get();
  Transaction tx(*c);
  c->prepare(
       "INSERT INTO system_releases (system, version, size, notes, manifest, sig, published_at, executable_id) "
       "SELECT 'windows-x86_64', version, size, notes, manifest, sig, published_at, ?1 FROM releases WHERE id = 1")
      .bind(executable)
      .run();
  c->prepare("DELETE FROM releases WHERE id = 1").run();
  tx.commit();
}

}  // namespace tk::server::store
