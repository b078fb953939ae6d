#include "common/router.h"

namespace tk::common {
namespace {

bool methodFits(std::string_view routeMethod, std::string_view method) {
  return routeMethod.empty() || routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

bool placeholder(std::string_view part) { return part.size() >= 2 && part.front() == '{' && part.back() == '}'; }

}  // namespace

std::optional<RouteRank> routeFit(std::string_view method, std::string_view pattern, std::string_view routeMethod,
                                  std::string_view path, std::vector<std::string>& segments) {
  if (!methodFits(routeMethod, method)) return std::nullopt;
  int withMethod = routeMethod.empty() ? 0 : 1;
  if (pattern.find('{') != std::string_view::npos) {
    // Segment by segment, without taking either apart first: this runs for every route
    // on every request.
    const std::size_t before = segments.size();
    auto misfit = [&] {
      segments.resize(before);
      return std::nullopt;
    };
    std::size_t literal = 0;
    while (true) {
      auto wantEnd = pattern.find('/'), gotEnd = path.find('/');
      std::string_view want = pattern.substr(0, wantEnd), got = path.substr(0, gotEnd);
      if (placeholder(want)) {
        if (got.empty()) return misfit();
        segments.emplace_back(got);
      } else if (want != got) {
        return misfit();
      } else {
        literal += want.size() + 1;
      }
      if ((wantEnd == std::string_view::npos) != (gotEnd == std::string_view::npos)) return misfit();
      if (wantEnd == std::string_view::npos) break;
      pattern.remove_prefix(wantEnd + 1);
      path.remove_prefix(gotEnd + 1);
    }
    return RouteRank{2, literal, withMethod};
  }
  if (pattern.ends_with('/')) {
    if (!path.starts_with(pattern)) return std::nullopt;
    return RouteRank{1, pattern.size(), withMethod};
  }
  if (path != pattern) return std::nullopt;
  return RouteRank{3, pattern.size(), withMethod};
}

}  // namespace tk::common
