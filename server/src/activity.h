#pragma once
// A user's play over a range of time, as the Activity view shows it: pure functions over
// the recorded sessions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "store/store.h"

namespace tk::server {

// Display titles by gid.
using GameTitles = std::map<std::string, std::string>;

// A session sent by the program, checked; the message says what is wrong otherwise.
std::optional<std::string> readPlaySession(const common::Json& j, std::int64_t now, store::PlaySession& out);

// The answer of GET /api/activity: the sessions that overlap [from, to), cut to it, with
// their minutes given to the calendar days of a page `offset` minutes east of UTC.
// `titles` names the games by gid.
common::Json activity(const std::vector<store::PlaySession>& sessions, std::int64_t from, std::int64_t to,
                      std::int64_t offset, const GameTitles& titles);

}  // namespace tk::server
