#pragma once
// The route table: method and path patterns, the most specific match wins.
//   "/local/ping"        exactly that path
//   "/local/custom/{gid}" one path segment in place of {gid}
//   "/api/"              that folder and everything below it
//   "/"                  every path
// A pattern with the method GET also answers HEAD; one without a method answers all.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/reply.h"

namespace tk::client {

// `segment` holds what stood in place of {gid}, empty for other patterns.
using RouteHandler = std::function<void(const Request&, Response&, const std::string& segment)>;

class Router {
 public:
  void add(std::string method, std::string pattern, RouteHandler handler);

  struct Match {
    const RouteHandler* handler;
    std::string segment;
  };
  std::optional<Match> match(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace tk::client
