/*
 * Checks that a resource comes in the encoding a client asks for and that its tag stands for that
 * form. For each Accept-Encoding value, expectEncodings fetches the resource, has decoded() undo
 * the encoding the answer names, compares the result with the plain text and asks again with the
 * tag. A broken stream is recorded as a test failure, and what could be decompressed is still
 * returned.
 */
#include "support/encodings.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "common/compress.h"

namespace tk::test {
namespace {

std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is zlib's largest window; adding 16 makes it accept gzip wrapping only, so a bare zlib
  // stream fails.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  // Each round yields up to 64 KiB. On a stream cut short, inflate returns Z_BUF_ERROR once it
  // can't go on, which ends the loop and fails the check below.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END) << "not a whole gzip stream";
  return out;
}

std::string unbrotli(const std::string& data) {
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  std::size_t availIn = data.size();
  auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is given at once, so a request for more means the stream is cut short; that ends the
  // loop and fails the check. The decoder moves `in` and `availIn` forward, so they are kept
  // outside the loop.
  while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buf[1 << 16];
    std::size_t availOut = sizeof buf;
    std::uint8_t* next = buf;
    rc = BrotliDecoderDecompressStream(state, &availIn, &in, &availOut, &next, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
  }
  BrotliDecoderDestroyInstance(state);
  EXPECT_EQ(rc, BROTLI_DECODER_RESULT_SUCCESS) << "not a whole Brotli stream";
  return out;
}

}  // namespace

const CompressedFile& sampleScript() {
  static const CompressedFile file = [] {
    CompressedFile f;
    for (int i = 0; i < 200; ++i) f.plain += "console.log('line " + std::to_string(i) + "');\n";
    f.gzip = common::gzipCompress(f.plain, 9).value();
    f.br = common::brotliCompress(f.plain, 11).value();
    return f;
  }();
  return file;
}

std::string decoded(const common::HttpResponse& res) {
  std::string enc = res.header("Content-Encoding");
  if (enc == "gzip") return gunzip(res.body);
  if (enc == "br") return unbrotli(res.body);
  EXPECT_EQ(enc, "") << "an encoding no client asked for";
  return res.body;
}

void expectEncodings(const Fetch& get, const std::string& plain, bool compressed) {
  // Between equal weights br wins; in "br;q=0.5, gzip" gzip has the default weight of 1 and goes
  // first.
  struct Case {
    const char* accept;  // nullptr: no Accept-Encoding at all
    const char* encoding;
  } cases[] = {
      {nullptr, ""},
      {"identity", ""},
      {"gzip", "gzip"},
      {"br", "br"},
      {"gzip, deflate, br", "br"},
      {"gzip, deflate, br, zstd", "br"},  // what Chromium sends
      {"*;q=0", ""},
      {"br;q=0.5, gzip", "gzip"},
      {"deflate", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept ? c.accept : "(no Accept-Encoding)");
    common::Headers h;
    if (c.accept) h.emplace_back("Accept-Encoding", c.accept);
    auto res = get(h);
    // A failed ASSERT leaves the whole function, so the remaining rows are not tried.
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Encoding"), compressed ? c.encoding : "");
    EXPECT_EQ(decoded(res), plain);
    if (compressed) EXPECT_EQ(res.header("Vary"), "Accept-Encoding");
    std::string tag = res.header("ETag");
    ASSERT_FALSE(tag.empty());

    // Accept-Encoding stays in `h`, so the tag is offered for the form it came with.
    h.emplace_back("If-None-Match", tag);
    auto again = get(h);
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.header("ETag"), tag);
  }
  if (!compressed) return;
  // A tag names one form: the plain form's tag doesn't stand for the compressed one.
  auto plainForm = get({});
  auto brForm = get({{"Accept-Encoding", "br"}, {"If-None-Match", plainForm.header("ETag")}});
  EXPECT_EQ(brForm.status, 200);
  EXPECT_NE(brForm.header("ETag"), plainForm.header("ETag"));
}

}  // namespace tk::test
