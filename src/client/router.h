#pragma once
// The local API's route table (see common/router.h for the patterns).
#include <string>

#include "client/reply.h"
#include "client/server.h"
#include "common/router.h"

namespace tk::client {

struct RouteArgs {
  std::string segment;                // what stood in place of {gid}; empty for other patterns
  const BodyReader* stream = nullptr;  // the body still to come, for the forwarding
};

using RouteHandler = std::function<void(const Request&, Response&, const RouteArgs& args)>;
using Router = common::Router<RouteHandler>;

}  // namespace tk::client
