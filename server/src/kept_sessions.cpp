#include "kept_sessions.h"

namespace tk::server {

KeptSessions::Shard& KeptSessions::shardOf(std::string_view tokenHash) {
  return shards_[tokenHash.empty() ? 0 : static_cast<unsigned char>(tokenHash.front()) % kShards];
}

std::optional<store::SessionUser> KeptSessions::find(std::string_view tokenHash, std::uint64_t commits,
                                                     std::int64_t now) {
  Shard& shard = shardOf(tokenHash);
  std::scoped_lock lock(shard.mu);
  auto it = shard.kept.find(std::string(tokenHash));
  if (it == shard.kept.end()) return std::nullopt;
  if (it->second.commits != commits || it->second.who.expires_at <= now) {
    shard.kept.erase(it);
    return std::nullopt;
  }
  return it->second.who;
}

void KeptSessions::keep(std::string_view tokenHash, std::uint64_t commits, const store::SessionUser& who) {
  Shard& shard = shardOf(tokenHash);
  std::scoped_lock lock(shard.mu);
  if (shard.kept.size() >= kMost / kShards) {
    std::erase_if(shard.kept, [&](const auto& kept) { return kept.second.commits != commits; });
    if (shard.kept.size() >= kMost / kShards) shard.kept.erase(shard.kept.begin());
  }
  shard.kept.insert_or_assign(std::string(tokenHash), Kept{commits, who});
}

}  // namespace tk::server
