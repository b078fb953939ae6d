/*
 * Looks up headers and parameters of a request, fills in a response, reads multipart/form-data
 * bodies piece by piece and decodes URL text. For a multipart body, BodyReader takes the boundary
 * from the Content-Type, builds a MultipartParser and feeds it each piece it pulls. The parser
 * goes from preamble to headers to content, and back to headers at each further delimiter until
 * the closing one. A part's header callback therefore runs before the receiver gets any of that
 * part's bytes, and either callback can end the parse by returning false.
 */
#include "common/http_message.h"

#include <algorithm>

#include "common/text.h"

namespace tk::common {
namespace {

// Changes A to Z only, whatever the locale, so bytes of UTF-8 text pass through unchanged.
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFoldASCII(s.substr(0, prefix.size()), prefix);
}

// Two scans of the whole text (memchr) cost less than find_first_of, which looks each
// character up in the set: this runs for every header of every answer.
bool hasLineBreak(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

// Gives -1 for anything but a hex digit, which decodeURLComponent takes as a sign to leave the
// escape as it stands.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A parameter of a header value ("name=value" or name="value") after the first ';'.
std::string headerParam(std::string_view value, std::string_view name) {
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = value.substr(at + 1);
    std::size_t next = rest.find(';');
    std::string_view part = trimSpace(rest.substr(0, next));
    auto eq = part.find('=');
    // The whole name is compared, so looking for "name" doesn't stop at "filename=". The first
    // match wins.
    if (eq != std::string_view::npos && equalFoldASCII(trimSpace(part.substr(0, eq)), name)) {
      std::string_view v = trimSpace(part.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
    // next counts from the start of rest, which is at + 1 in value. In `x; a=1; name="f"` the
    // first ';' is at 1 and next is 4, so the search goes on from the ';' at 1 + 1 + 4 = 6.
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return {};
}

// Replaces the answer's Content-Type; an empty one removes it.
void replaceContentType(Response& res, std::string_view contentType) {
  // The erase has to come first: set_header uses emplace, which never overwrites an entry that is
  // already there.
  res.headers.erase("Content-Type");
  if (!contentType.empty()) res.set_header("Content-Type", contentType);
}

}  // namespace

// Orders names as if both were lower-case, so "Content-Type" and "content-type" count as the same
// key. Both sides must be folded the same way, or the order would not be consistent and lookups
// could miss entries.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lowerASCII(x) < lowerASCII(y); });
}

bool Request::has_header(std::string_view name) const { return headers.find(name) != headers.end(); }

std::string Request::get_header_value(std::string_view name, std::size_t i) const {
  auto [from, to] = headers.equal_range(name);
  // i counts down over the values stored under the name: with i = 1 the first is passed over and
  // the second returned. Past the last one the result is empty, just as for an absent header.
  for (; from != to; ++from, i--)
    if (i == 0) return from->second;
  return {};
}

std::size_t Request::get_header_value_count(std::string_view name) const { return headers.count(name); }

bool Request::has_param(std::string_view name) const { return params.find(name) != params.end(); }

// An absent parameter and one with an empty value both give an empty string; has_param tells them
// apart.
std::string Request::get_param_value(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

bool Request::is_multipart_form_data() const {
  return startsWithFold(get_header_value("Content-Type"), "multipart/form-data");
}

void Response::set_header(std::string_view name, std::string_view value) {
  // A line break would end the header's line early and turn the rest into lines of its own, so
  // such a header is dropped without any sign to the caller.
  if (hasLineBreak(name) || hasLineBreak(value)) return;
  headers.emplace(std::string(name), std::string(value));
}

bool Response::has_header(std::string_view name) const { return headers.find(name) != headers.end(); }

std::string Response::get_header_value(std::string_view name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Letting go of sharedOwner also drops this response's hold on bytes set earlier by
// set_shared_content, so the view of them is emptied too.
void Response::set_content(std::string text, std::string_view contentType) {
  body = std::move(text);
  shared = false;
  sharedBytes = {};
  sharedOwner.reset();
  replaceContentType(*this, contentType);
}

// Keeps only a view of the bytes, without copying them. The owner is stored beside it so that the
// memory behind the view stays alive as long as the response needs it.
void Response::set_shared_content(std::string_view bytes, std::shared_ptr<const void> owner, std::string_view contentType) {
  body.clear();
  shared = true;
  sharedBytes = bytes;
  sharedOwner = std::move(owner);
  replaceContentType(*this, contentType);
}

void Response::set_content(const char* data, std::size_t size, std::string_view contentType) {
  set_content(std::string(data, size), contentType);
}

void Response::set_redirect(std::string_view url, int code) {
  // Returns before anything is touched, so a refused address leaves the earlier Location and
  // status in place.
  if (hasLineBreak(url)) return;
  headers.erase("Location");
  set_header("Location", url);
  // Codes outside 300 to 399 become 302: 307 is kept, 200 is not.
  status = code >= 300 && code < 400 ? code : 302;
}

void Response::set_content_provider(std::size_t length, std::string_view contentType, ContentProvider p,
                                    ContentProviderRelease r) {
  replaceContentType(*this, contentType);
  providedLength = length;
  provider = std::move(p);
  release = std::move(r);
}

void Response::set_chunked_content_provider(std::string_view contentType, ChunkedContentProvider p,
                                            ContentProviderRelease r) {
  replaceContentType(*this, contentType);
  chunkedProvider = std::move(p);
  release = std::move(r);
}

// Empty both for another content type and for a missing boundary parameter; BodyReader refuses the
// body in either case.
std::string multipartBoundary(std::string_view contentType) {
  if (!startsWithFold(contentType, "multipart/form-data")) return {};
  return headerParam(contentType, "boundary");
}

bool BodyReader::operator()(const MultipartContentHeader& header, const ContentReceiver& receiver) const {
  std::string boundary = multipartBoundary(contentType_);
  if (boundary.empty()) return false;
  MultipartParser parser(boundary, header, receiver);
  bool ok = pull_([&](const char* data, std::size_t size) { return parser.feed(std::string_view(data, size)); });
  // A pull that went well isn't enough: the parser must also report that it is complete.
  return ok && parser.complete();
}

MultipartParser::MultipartParser(std::string boundary, MultipartContentHeader header, ContentReceiver receiver)
    : delimiter_("\r\n--" + boundary), header_(std::move(header)), receiver_(std::move(receiver)) {
  // The first boundary may open the body without a line break before it.
  pending_ = "\r\n";
}

bool MultipartParser::emit(std::string_view data) {
  // The receiver is never called with an empty piece; having nothing to give counts as success.
  return data.empty() || receiver_(data.data(), data.size());
}

bool MultipartParser::parseHeaders(std::string_view block) {
  MultipartFormData part;
  while (!block.empty()) {
    // The last line has no line break of its own, since feed cuts the block off before the blank
    // line; find then gives npos and the loop ends after this line.
    auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trimSpace(line.substr(0, colon)), value = trimSpace(line.substr(colon + 1));
    if (equalFoldASCII(name, "Content-Disposition")) {
      part.name = headerParam(value, "name");
      part.filename = headerParam(value, "filename");
    } else if (equalFoldASCII(name, "Content-Type")) {
      part.content_type = std::string(value);
    }
  }
  // Called even when the part named no headers of interest, with those fields left empty. Its
  // result decides whether the parse goes on.
  return header_(part);
}

// Takes pieces cut at any point, even inside a delimiter or a header line: whatever can't be
// decided yet waits in pending_ for the next call. True means that more may be fed.
bool MultipartParser::feed(std::string_view data) {
  if (state_ == State::failed) return false;
  if (state_ == State::done) return true;  // the epilogue is ignored
  pending_.append(data);
  for (;;) {
    switch (state_) {
      case State::preamble:
      case State::content: {
        auto at = pending_.find(delimiter_);
        if (at == std::string::npos) {
          // Everything but what could be the start of a delimiter is content.
          std::size_t keep = std::min(pending_.size(), delimiter_.size() - 1);
          // With the boundary "X" the delimiter is the 5 bytes "\r\n--X", so up to 4 are held
          // back: of 10 pending bytes without a delimiter, 6 are given out and 4 kept. Preamble
          // bytes are dropped the same way, without being emitted.
          std::size_t give = pending_.size() - keep;
          if (state_ == State::content && !emit(std::string_view(pending_).substr(0, give))) return stop();
          pending_.erase(0, give);
          return true;
        }
        // The delimiter's line must end ("\r\n") or close the body ("--").
        if (pending_.size() < at + delimiter_.size() + 2) {
          if (state_ == State::content && !emit(std::string_view(pending_).substr(0, at))) return stop();
          // The possible delimiter now stands at the start of pending_, so the next call finds it
          // at 0 and emits nothing twice.
          pending_.erase(0, at);
          return true;
        }
        if (state_ == State::content && !emit(std::string_view(pending_).substr(0, at))) return stop();
        std::string_view after = std::string_view(pending_).substr(at + delimiter_.size(), 2);
        if (after == "--") {
          state_ = State::done;
          pending_.clear();
          return true;
        }
        if (after != "\r\n") {
          // Not a delimiter after all: the bytes belong to the content.
          if (state_ == State::content && !emit(std::string_view(pending_).substr(at, 1))) return stop();
          // Moves on by the '\r' alone, and the rest is searched again. With the boundary "X",
          // "\r\n--Xy" gives out '\r' here and leaves "\n--Xy" to be treated as ordinary content.
          pending_.erase(0, at + 1);
          continue;
        }
        pending_.erase(0, at + delimiter_.size() + 2);
        state_ = State::headers;
        continue;
      }
      case State::headers: {
        auto end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
          // Bounds what is held in memory while the blank line that ends the part's headers hasn't
          // come.
          if (pending_.size() > 16 * 1024) return stop();
          return true;
        }
        if (!parseHeaders(std::string_view(pending_).substr(0, end))) return stop();
        // Skips the 4 bytes of "\r\n\r\n"; what follows is already the part's content and is
        // handled in the next turn of the loop.
        pending_.erase(0, end + 4);
        state_ = State::content;
        continue;
      }
      case State::done: return true;
      case State::failed: return false;
    }
  }
}

// Decodes once, from left to right, and never looks at its own output again: "%2541" becomes
// "%41", not "A". A broken or cut-off escape such as "%zz" or "100%" stays as written.
std::string decodeURLComponent(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own ++i steps over the third character of the escape.
        i += 2;
        continue;
      }
    }
    // Only a literal '+' gets here, as an escaped one was pushed above: with plusIsSpace,
    // "a%2Bb+c" becomes "a+b c".
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

// Splits at '&' and '=' before decoding, so an escaped "%26" or "%3D" stays part of its key or
// value. "a=1&&b" gives a = "1" and b = "", and "a=b=c" gives a = "b=c", since only the first '='
// divides.
Params parseQuery(std::string_view query) {
  Params params;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (field.empty()) continue;
    auto eq = field.find('=');
    std::string_view key = field.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
    params.emplace(decodeURLComponent(key, true), decodeURLComponent(value, true));
  }
  return params;
}

}  // namespace tk::common
