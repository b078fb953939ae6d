#include "common/router.h"

namespace tk::common {
namespace {

bool methodFits(std::string_view routeMethod, std::string_view method) {
  return routeMethod.empty() || routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

bool placeholder(std::string_view part) { return part.size() >= 2 && part.front() == '{' && part.back() == '}'; }

std::vector<std::string_view> parts(std::string_view path) {
  std::vector<std::string_view> out;
  while (true) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

std::optional<RouteRank> routeFit(std::string_view method, std::string_view pattern, std::string_view routeMethod,
                                  std::string_view path, std::vector<std::string>& segments) {
  if (!methodFits(routeMethod, method)) return std::nullopt;
  int withMethod = routeMethod.empty() ? 0 : 1;
  if (pattern.find('{') != std::string_view::npos) {
    auto want = parts(pattern), got = parts(path);
    if (want.size() != got.size()) return std::nullopt;
    std::size_t literal = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (placeholder(want[i])) {
        if (got[i].empty()) return std::nullopt;
        segments.emplace_back(got[i]);
      } else if (want[i] != got[i]) {
        return std::nullopt;
      } else {
        literal += want[i].size() + 1;
      }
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
