// The program's own requests to the account server and the upload of the library.
#include "client/app.h"

namespace tk::client {

common::Expected<common::HttpResponse> App::call(const std::string&, const std::string&, std::string, std::string) {
  // The account server is reached once its address and session handling are in place.
  return common::fail("no server set");
}

std::optional<common::Error> App::sync(Clock::time_point, const scan::Result&) {
  return common::Error{"no server set"};
}

}  // namespace tk::client
