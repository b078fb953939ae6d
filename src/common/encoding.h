#pragma once
// Content negotiation for compressed answers: which encoding to send, by the client's
// Accept-Encoding, and entity tags per encoding. Pure functions over header text.
#include <string>
#include <string_view>

namespace tk::common {

enum class Encoding { identity, gzip, br };

// The Content-Encoding value: "gzip", "br", or empty for identity.
std::string_view encodingName(Encoding e);

// The encoding to answer in, among identity and the compressed forms on offer: the one
// the client gives the highest q-value (RFC 9110, 12.5.3), br before gzip before identity
// when they tie. Identity when the header is absent, or when nothing on offer is
// acceptable: an answer the client may not like beats no answer.
Encoding chooseEncoding(std::string_view acceptEncoding, bool gzipOnOffer, bool brOnOffer);

// A strong entity tag of the bytes: a digest, so it names the same contents wherever and
// whenever it is made ("\"<24 hex digits>\"").
std::string contentTag(std::string_view data);

// The entity tag of one encoding of a representation: the identity tag as it is, the
// others with the encoding's name inside the quotes ("abc" -> "abc-br").
std::string encodedTag(std::string_view etag, Encoding e);

// Whether an If-None-Match value names the tag: "*", or any tag of its list, compared
// weakly (a W/ prefix is ignored on both sides).
bool noneMatchHits(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace tk::common
