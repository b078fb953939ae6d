/*
 * Checks a play session sent as JSON, and sums recorded sessions per day, per game and overall.
 * The summary first cuts each session to the asked range and takes all its figures from the cut
 * times. Sums stay in seconds until the answer is built, so short sessions add up before the
 * rounding down to minutes. One fixed offset gives the local days of the whole range.
 */
#include "activity.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/text.h"

namespace tk::server {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kLongestSession = kDay;
constexpr std::int64_t kFutureSlack = 300;  // a PC's clock a little ahead
constexpr std::size_t kTopGames = 20, kRecent = 20;

// Days since 1970-01-01 of a local time, rounding down for times before it.
std::int64_t dayOf(std::int64_t local) { return local >= 0 ? local / kDay : (local - kDay + 1) / kDay; }

std::string dayText(std::int64_t day) {
  std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

}  // namespace

// Gives nothing when the session is good. The output is filled in along the way, so after a
// message it may be partly set. A gid that validUTF8 would change is refused, not repaired.
std::optional<std::string> readPlaySession(const common::Json& j, std::int64_t now, store::PlaySession& p) {
  if (!j.is_object()) return "each session must be an object";
  auto gid = j.find("gid");
  if (gid == j.end() || !gid->is_string() || gid->get_ref<const std::string&>().empty() ||
      gid->get_ref<const std::string&>().size() > 200 ||
      common::validUTF8(gid->get_ref<const std::string&>()) != gid->get_ref<const std::string&>())
    return "a session has no valid gid";
  p.gid = gid->get<std::string>();
  auto start = j.find("start"), end = j.find("end");
  if (start == j.end() || end == j.end() || !start->is_number_integer() || !end->is_number_integer() ||
      start->get<std::int64_t>() < 0)
    return "a session needs its start and end in Unix seconds";
  p.start = start->get<std::int64_t>();
  p.end = end->get<std::int64_t>();
  if (p.end < p.start) return "a session ends before it starts";
  // Can't overflow, as start is at least 0 and end at least start by now. Exactly 24 hours is
  // still allowed.
  if (p.end - p.start > kLongestSession) return "a session is longer than 24 hours";
  if (p.start > now + kFutureSlack) return "a session starts in the future";
  return std::nullopt;
}

common::Json activity(const std::vector<store::PlaySession>& sessions, std::int64_t from, std::int64_t to,
                      std::int64_t offset, const GameTitles& titles) {
  const std::int64_t shift = offset * 60;
  // `to` is exclusive, so a range that ends at a local midnight gets no extra day. Expects from <
  // to.
  const std::int64_t firstDay = dayOf(from + shift), lastDay = dayOf(to - 1 + shift);
  std::vector<std::int64_t> daySeconds(static_cast<std::size_t>(lastDay - firstDay + 1));
  struct Game {
    std::int64_t seconds = 0, sessions = 0;
  };
  std::map<std::string, Game> games;
  std::int64_t total = 0, count = 0;
  std::vector<store::PlaySession> cut;
  for (const auto& s : sessions) {
    std::int64_t start = std::max(s.start, from), end = std::min(s.end, to);
    // A session that only touches an edge of the range counts nowhere, not even in the number of
    // sessions.
    if (end <= start) continue;
    ++count;
    total += end - start;
    auto& g = games[s.gid];
    g.seconds += end - start;
    ++g.sessions;
    cut.push_back({s.gid, start, end});
    // Split at local midnights.
    for (std::int64_t at = start; at < end;) {
      std::int64_t day = dayOf(at + shift);
      // With offset 60, day 0 ends at 86400 - 3600 = 82800 UTC. A session from 82000 to 83000
      // gives it 800 seconds and day 1 the other 200.
      std::int64_t dayEnd = std::min(end, (day + 1) * kDay - shift);
      daySeconds[static_cast<std::size_t>(day - firstDay)] += dayEnd - at;
      at = dayEnd;
    }
  }
  auto title = [&](const std::string& gid) {
    auto it = titles.find(gid);
    return it == titles.end() ? std::string() : it->second;
  };

  common::Json days = common::Json::array();
  // Days without play are listed with 0 minutes. Each day rounds down by itself, so the days may
  // add up to less than total_min.
  for (std::size_t i = 0; i < daySeconds.size(); ++i)
    days.push_back({{"day", dayText(firstDay + static_cast<std::int64_t>(i))}, {"minutes", daySeconds[i] / 60}});

  std::vector<std::pair<std::string, Game>> ranked(games.begin(), games.end());
  // Compares whole minutes, as the answer shows them: 119 and 60 seconds are a tie, which the
  // title and then the gid settle.
  std::ranges::sort(ranked, [&](const auto& a, const auto& b) {
    if (a.second.seconds / 60 != b.second.seconds / 60) return a.second.seconds / 60 > b.second.seconds / 60;
    auto ta = common::unicodeLower(title(a.first)), tb = common::unicodeLower(title(b.first));
    return ta != tb ? ta < tb : a.first < b.first;
  });
  common::Json top = common::Json::array();
  for (std::size_t i = 0; i < ranked.size() && i < kTopGames; ++i)
    top.push_back({{"gid", ranked[i].first},
                   {"title", title(ranked[i].first)},
                   {"minutes", ranked[i].second.seconds / 60},
                   {"sessions", ranked[i].second.sessions}});

  std::ranges::sort(cut, [](const auto& a, const auto& b) { return a.start != b.start ? a.start > b.start : a.gid < b.gid; });
  common::Json recent = common::Json::array();
  for (std::size_t i = 0; i < cut.size() && i < kRecent; ++i)
    recent.push_back({{"gid", cut[i].gid}, {"title", title(cut[i].gid)}, {"start", cut[i].start}, {"end", cut[i].end}});

  return {{"total_min", total / 60}, {"sessions", count}, {"days", days}, {"games", top}, {"recent", recent}};
}

}  // namespace tk::server
