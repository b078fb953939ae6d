#pragma once
// Compressed answers of the account server. Answers made per request are compressed
// with fast settings; the web files come compressed from the build.
#include <optional>
#include <string>
#include <string_view>

#include "common/encoding.h"
#include "common/http_reply.h"

namespace tk::server {

// Answers smaller than this go as they are: compressing them saves less than it costs.
inline constexpr std::size_t kCompressFrom = 1024;

// The body in that encoding, at the settings for answers made per request: Brotli at
// quality 3 (a third of gzip's size on library answers, in less time than gzip at its
// middle level), gzip at level 6 for clients without Brotli. None for identity or when
// compressing fails.
std::optional<std::string> compressAnswerBody(common::Encoding e, std::string_view body);

// Compresses a finished answer in place when it is worth it: a whole text or JSON body
// of kCompressFrom bytes or more, not compressed yet, in an encoding the client accepts.
void compressAnswer(const common::Request& req, common::Response& res);

}  // namespace tk::server
