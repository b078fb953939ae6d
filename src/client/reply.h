#pragma once
// The reply helpers that every handler of the local API uses.
#include "common/http_reply.h"

namespace tk::client {

using common::cookieValue;
using common::jsonErr;
using common::kMaxJSONBody;
using common::member;
using common::readJSON;
using common::readMember;
using common::Request;
using common::Response;
using common::textErr;
using common::writeJSON;

}  // namespace tk::client
