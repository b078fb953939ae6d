#pragma once
// The encodings a browser may ask for, and a check that one answer honours each of them:
// the right Content-Encoding, bytes that decompress to the plain answer, Vary, and 304
// for the tag of the same form only.
#include <functional>
#include <string>

#include "common/http_client.h"

namespace tk::test {

// A script large enough to be worth compressing, with its compressed forms made as the
// build makes them.
struct CompressedFile {
  std::string plain, gzip, br;
};
const CompressedFile& sampleScript();

// The body decompressed by its Content-Encoding; the test fails when it can't be.
std::string decoded(const common::HttpResponse& res);

// Sends GET with the given headers (Accept-Encoding, If-None-Match) and gives the answer,
// which must not be decompressed on the way.
using Fetch = std::function<common::HttpResponse(const common::Headers& headers)>;

// Runs the table of Accept-Encoding values against one resource whose plain bytes are
// `plain`; `compressed` says whether the resource has compressed forms at all.
void expectEncodings(const Fetch& get, const std::string& plain, bool compressed = true);

}  // namespace tk::test
