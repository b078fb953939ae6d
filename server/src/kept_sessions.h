#pragma once
// The sessions the server found lately, so that a signed-in user's reads do not each
// look their session up in the database. Each is kept with the count of the database's
// commits it was read at (Store::commitsSoFar) and taken as found again only while that
// count has not moved, that is while nothing at all has been written (no sign-out,
// password change, disabling, role change or library change, by any request of this
// server), and while the session has not expired. Where other servers write to the
// database too (PostgreSQL), there is no such count and nothing is kept.
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/store.h"

namespace tk::server {

class KeptSessions {
 public:
  // Sessions kept at most; past it the ones read before the latest commit go first.
  static constexpr std::size_t kMost = 64 * 1024;

  // The session of that token hash as read at `commits`, when it was kept at that count
  // and is still valid at `now`.
  std::optional<store::SessionUser> find(std::string_view tokenHash, std::uint64_t commits, std::int64_t now);
  // Keeps a session found by a lookup that began at `commits`.
  void keep(std::string_view tokenHash, std::uint64_t commits, const store::SessionUser& who);

 private:
  // Shared, so that a lookup holds its shard's lock only to take a reference.
  struct Kept {
    std::uint64_t commits = 0;
    std::shared_ptr<const store::SessionUser> who;
  };
  // Sharded by the hash's first byte, so the handler threads seldom wait on each other.
  // Looked up by a view of the hash, without making a string of it each time.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Kept, Hash, std::equal_to<>> kept;
  };
  static constexpr std::size_t kShards = 16;
  Shard& shardOf(std::string_view tokenHash);
  std::array<Shard, kShards> shards_;
};

}  // namespace tk::server
