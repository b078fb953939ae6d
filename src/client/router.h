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
#include "client/server.h"

namespace tk::client {

struct RouteArgs {
  std::string segment;                // what stood in place of {gid}; empty for other patterns
  const BodyReader* stream = nullptr;  // the body still to come, for the forwarding
};

using RouteHandler = std::function<void(const Request&, Response&, const RouteArgs& args)>;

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
