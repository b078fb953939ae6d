#include "common/encoding.h"

#include <charconv>
#include <optional>

#include "common/crypto.h"
#include "common/hex.h"
#include "common/text.h"

namespace tk::common {
namespace {

// The q-value of one list member ("gzip;q=0.5" -> 0.5); 1 without one, none when it
// is not a number from 0 to 1.
std::optional<double> qValue(std::string_view params) {
  while (!params.empty()) {
    auto semi = params.find(';');
    std::string_view param = trimSpace(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    auto eq = param.find('=');
    if (eq == std::string_view::npos || !equalFoldASCII(trimSpace(param.substr(0, eq)), "q")) continue;
    std::string_view value = trimSpace(param.substr(eq + 1));
    double q = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
    if (ec != std::errc() || end != value.data() + value.size() || q < 0 || q > 1) return std::nullopt;
    return q;
  }
  return 1.0;
}

}  // namespace

std::string_view encodingName(Encoding e) {
  switch (e) {
    case Encoding::gzip: return "gzip";
    case Encoding::br: return "br";
    case Encoding::identity: break;
  }
  return "";
}

Encoding chooseEncoding(std::string_view acceptEncoding, bool gzipOnOffer, bool brOnOffer) {
  // -1: the client did not name it.
  double gzip = -1, br = -1, identity = -1, any = -1;
  std::string_view list = acceptEncoding;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view coding = trimSpace(item.substr(0, semi));
    if (coding.empty()) continue;
    auto q = qValue(semi == std::string_view::npos ? std::string_view() : item.substr(semi + 1));
    if (!q) continue;
    double* slot = equalFoldASCII(coding, "gzip") || equalFoldASCII(coding, "x-gzip") ? &gzip
                   : equalFoldASCII(coding, "br")                                     ? &br
                   : equalFoldASCII(coding, "identity")                               ? &identity
                   : coding == "*"                                                    ? &any
                                                                                      : nullptr;
    if (slot) *slot = std::max(*slot, *q);
  }
  auto named = [&](double q) { return q >= 0 ? q : any >= 0 ? any : 0.0; };
  // Identity is acceptable unless the client refuses it, by name or through "*"; left
  // unnamed, it comes after every coding the client names.
  double identityQ = identity >= 0 ? identity : any >= 0 ? any : 0.0001;
  double brQ = brOnOffer ? named(br) : 0, gzipQ = gzipOnOffer ? named(gzip) : 0;
  if (brQ > 0 && brQ >= gzipQ && brQ >= identityQ) return Encoding::br;
  if (gzipQ > 0 && gzipQ >= identityQ) return Encoding::gzip;
  return Encoding::identity;
}

std::string contentTag(std::string_view data) {
  return "\"" + hexEncode(std::string_view(sha256(data)).substr(0, 12)) + "\"";
}

std::string encodedTag(std::string_view etag, Encoding e) {
  if (e == Encoding::identity || etag.size() < 2 || etag.back() != '"') return std::string(etag);
  std::string out(etag.substr(0, etag.size() - 1));
  out += '-';
  out += encodingName(e);
  out += '"';
  return out;
}

bool noneMatchHits(std::string_view ifNoneMatch, std::string_view etag) {
  auto opaque = [](std::string_view tag) { return trimSpace(tag.starts_with("W/") ? tag.substr(2) : tag); };
  std::string_view want = opaque(etag);
  if (trimSpace(ifNoneMatch) == "*") return !want.empty();
  std::string_view list = ifNoneMatch;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view tag = opaque(trimSpace(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (!want.empty() && tag == want) return true;
  }
  return false;
}

}  // namespace tk::common
