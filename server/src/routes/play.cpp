// Play sessions: the program's reports, a game's latest sessions, and the owner's activity.
#include "activity.h"
#include "api.h"
#include "common/text.h"

namespace tk::server {
namespace {

constexpr std::size_t kMaxSessions = 1000;
constexpr std::size_t kGameSessionsShown = 5;
constexpr std::int64_t kLongestRange = 400 * 86400;
constexpr std::int64_t kFurthestOffset = 840;  // minutes east or west of UTC

std::optional<std::int64_t> integerParam(const Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  auto text = req.get_param_value(name);
  if (text.starts_with('+')) return std::nullopt;
  return common::parseInt64(text);
}

}  // namespace

void Api::recordPlay(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto list = body.find("sessions");
  if (list == body.end() || !list->is_array()) return common::jsonErr(call.res, 400, "send sessions");
  if (list->size() > kMaxSessions) return common::jsonErr(call.res, 400, "send at most 1000 sessions at once");
  std::vector<store::PlaySession> sessions(list->size());
  for (std::size_t i = 0; i < sessions.size(); ++i)
    if (auto problem = readPlaySession((*list)[i], now(), sessions[i])) return common::jsonErr(call.res, 400, *problem);
  auto outcome = store_->recordPlay(call.who->user.id, sessions);
  if (outcome.accepted > 0) libraryChanged(call.who->user.id);
  common::writeJSON(call.res, 200, {{"accepted", outcome.accepted}, {"known", outcome.known}});
}

void Api::gameSessions(Call& call) {
  if (!ownGame(call)) return;
  common::Json list = common::Json::array();
  for (const auto& s : store_->gameSessions(call.who->user.id, call.segments.at(0), kGameSessionsShown))
    list.push_back({{"start", s.start}, {"end", s.end}});
  common::writeJSON(call.res, 200, {{"sessions", list}});
}

void Api::getActivity(Call& call) {
  auto from = integerParam(call.req, "from"), to = integerParam(call.req, "to");
  auto offset = call.req.has_param("offset") ? integerParam(call.req, "offset") : std::optional<std::int64_t>(0);
  if (!from || !to || *to <= *from) return common::jsonErr(call.res, 400, "send from and to, from before to");
  if (*to - *from > kLongestRange) return common::jsonErr(call.res, 400, "the range can be at most 400 days");
  if (!offset || *offset < -kFurthestOffset || *offset > kFurthestOffset)
    return common::jsonErr(call.res, 400, "the offset must lie between -840 and 840 minutes");
  auto sessions = store_->playSessions(call.who->user.id, *from, *to);
  auto answer = activity(sessions, *from, *to, *offset, sessions.empty() ? GameTitles{} : gameTitles(call.who->user.id));
  call.res.set_header("Cache-Control", "no-store");
  common::writeJSON(call.res, 200, answer);
}

}  // namespace tk::server
