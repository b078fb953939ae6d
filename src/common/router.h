#pragma once
// A route table: method and path patterns, the most specific match wins.
//   "/local/ping"              exactly that path
//   "/api/friends/{id}/accept" one path segment in place of each {...}
//   "/api/"                    that folder and everything below it
//   "/"                        every path
// A pattern with the method GET also answers HEAD; one without a method answers all.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tk::common {

// How a pattern fits a path, ordered so that a larger rank is more specific: an exact
// path beats a path with placeholder segments beats a folder; then the longer literal
// part wins; then a route with a method beats one without.
using RouteRank = std::tuple<int, std::size_t, int>;

// The rank of the fit and what stood in each placeholder; none when it doesn't fit.
std::optional<RouteRank> routeFit(std::string_view method, std::string_view pattern, std::string_view routeMethod,
                                  std::string_view path, std::vector<std::string>& segments);

template <class Handler>
class Router {
 public:
  void add(std::string method, std::string pattern, Handler handler) {
    if (!method.empty() && pattern.find('{') == std::string::npos && !pattern.ends_with('/'))
      exact_.emplace(pattern, routes_.size());
    routes_.push_back({std::move(method), std::move(pattern), std::move(handler)});
  }

  struct Match {
    const Handler* handler;
    std::vector<std::string> segments;  // in pattern order, as they stand in the path
  };

  std::optional<Match> match(std::string_view method, std::string_view path) const {
    // An exact path with a method outranks every other fit: found at once, as most
    // requests are, without trying the whole table.
    std::vector<std::string> none;
    for (auto [at, end] = exact_.equal_range(path); at != end; ++at)
      if (routeFit(method, routes_[at->second].pattern, routes_[at->second].method, path, none))
        return Match{&routes_[at->second].handler, {}};
    std::optional<Match> best;
    RouteRank bestRank{};
    for (const auto& r : routes_) {
      std::vector<std::string> segments;
      auto rank = routeFit(method, r.pattern, r.method, path, segments);
      if (rank && (!best || *rank > bestRank)) {
        best = Match{&r.handler, std::move(segments)};
        bestRank = *rank;
      }
    }
    return best;
  }

 private:
  struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::multimap<std::string, std::size_t, std::less<>> exact_;  // exact paths with a method, to their route
};

}  // namespace tk::common
