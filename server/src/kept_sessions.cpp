#include "kept_sessions.h"

namespace tk::server {

KeptSessions::Shard& KeptSessions::shardOf(std::string_view tokenHash) {
  return shards_[tokenHash.empty() ? 0 : static_cast<unsigned char>(tokenHash.front()) % kShards];
}

std::optional<store::SessionUser> KeptSessions::find(std::string_view tokenHash, std::uint64_t commits,
                                                     std::int64_t now) {
  Shard& shard = shardOf(tokenHash);
  std::shared_ptr<const store::SessionUser> who;
  {
    std::scoped_lock lock(shard.mu);
    auto it = shard.kept.find(tokenHash);
    if (it == shard.kept.end()) return std::nullopt;
    if (it->second.commits != commits || it->second.who->expires_at <= now) {
      shard.kept.erase(it);
      return std::nullopt;
    }
    who = it->second.who;
  }
  return *who;
}

void KeptSessions::keep(std::string_view tokenHash, std::uint64_t commits, const store::SessionUser& who) {
  Shard& shard = shardOf(tokenHash);
  auto kept = std::make_shared<const store::SessionUser>(who);
  std::scoped_lock lock(shard.mu);
  if (shard.kept.size() >= kMost / kShards) {
    std::erase_if(shard.kept, [&](const auto& entry) { return entry.second.commits != commits; });
    if (shard.kept.size() >= kMost / kShards) shard.kept.erase(shard.kept.begin());
  }
  shard.kept.insert_or_assign(std::string(tokenHash), Kept{commits, std::move(kept)});
}

}  // namespace tk::server
