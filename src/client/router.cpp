#include "client/router.h"

#include <tuple>

namespace tk::client {
namespace {

constexpr std::string_view kSegment = "{gid}";

// How a pattern fits a path, ordered so that a larger rank is more specific:
// an exact path beats a path with a wildcard segment beats a folder; a longer
// folder beats a shorter one; a method beats none.
using Rank = std::tuple<int, std::size_t, int>;

std::optional<Rank> fit(std::string_view pattern, std::string_view path, std::string* segment) {
  if (auto at = pattern.find(kSegment); at != std::string_view::npos) {
    std::string_view before = pattern.substr(0, at), after = pattern.substr(at + kSegment.size());
    if (!path.starts_with(before) || !path.ends_with(after) || path.size() < before.size() + after.size())
      return std::nullopt;
    std::string_view seg = path.substr(before.size(), path.size() - before.size() - after.size());
    if (seg.empty() || seg.find('/') != std::string_view::npos) return std::nullopt;
    *segment = std::string(seg);
    return Rank{2, pattern.size(), 0};
  }
  if (pattern.ends_with('/')) {
    if (!path.starts_with(pattern)) return std::nullopt;
    return Rank{1, pattern.size(), 0};
  }
  if (path != pattern) return std::nullopt;
  return Rank{3, pattern.size(), 0};
}

bool methodFits(std::string_view routeMethod, std::string_view method) {
  return routeMethod.empty() || routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

}  // namespace

void Router::add(std::string method, std::string pattern, RouteHandler handler) {
  routes_.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

std::optional<Router::Match> Router::match(std::string_view method, std::string_view path) const {
  std::optional<Match> best;
  Rank bestRank{};
  for (const auto& r : routes_) {
    if (!methodFits(r.method, method)) continue;
    std::string segment;
    auto rank = fit(r.pattern, path, &segment);
    if (!rank) continue;
    std::get<2>(*rank) = r.method.empty() ? 0 : 1;
    if (!best || *rank > bestRank) {
      best = Match{&r.handler, std::move(segment)};
      bestRank = *rank;
    }
  }
  return best;
}

}  // namespace tk::client
