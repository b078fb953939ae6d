#pragma once
// The request and answer that both programs' handlers see, apart from how they travel.
// The names follow the ones the handlers were first written against (get_header_value,
// set_content, set_content_provider...), so a handler reads the same whatever carries it.
#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tk::common {

// Header names compare without regard to case.
struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string, std::less<>>;

// Where an answer's body goes piece by piece. `write` is false once the client is gone.
struct DataSink {
  std::function<bool(const char* data, std::size_t size)> write;
  std::function<void()> done;  // ends a body of unknown length
};

// Fills the sink with the body's bytes from `offset`, at most `length` of them; false
// ends the answer early (the connection is then closed).
using ContentProvider = std::function<bool(std::size_t offset, std::size_t length, DataSink& sink)>;
// The same for a body of unknown length, sent chunked; the provider calls done() at its end.
using ChunkedContentProvider = std::function<bool(std::size_t offset, DataSink& sink)>;
// Called once the answer has gone out or was given up: whether it went out whole.
using ContentProviderRelease = std::function<void(bool success)>;

struct Request {
  std::string method;
  std::string target;  // as it was sent: path and query, still escaped
  std::string path;    // the path of the target with its escapes undone
  std::string version;
  HeaderMap headers;
  Params params;  // the query's fields, unescaped
  std::string body;
  std::string remote_addr;
  int remote_port = 0;
  // What the server's body policy learned from the header (BodyPolicy::admitted); empty
  // for a request without a body, whose header the handler looks at itself.
  std::any admitted;

  bool has_header(std::string_view name) const;
  // The i-th value of that header; empty when there is none.
  std::string get_header_value(std::string_view name, std::size_t i = 0) const;
  std::size_t get_header_value_count(std::string_view name) const;
  bool has_param(std::string_view name) const;
  std::string get_param_value(std::string_view name) const;
  bool is_multipart_form_data() const;
};

struct Response {
  int status = -1;  // unset: 200, or 206 for a Range request answered in part
  std::string reason;
  HeaderMap headers;
  std::string body;

  // Adds a header; a value with a line break is refused, so nothing can be smuggled in.
  void set_header(std::string_view name, std::string_view value);
  bool has_header(std::string_view name) const;
  std::string get_header_value(std::string_view name) const;
  void set_content(std::string text, std::string_view contentType);
  void set_content(const char* data, std::size_t size, std::string_view contentType);
  // The body is bytes kept elsewhere (a kept answer, a built-in file), sent from where
  // they are instead of copied for each request; `owner` keeps them alive until the
  // answer has gone out (none for bytes that outlive the server).
  void set_shared_content(std::string_view bytes, std::shared_ptr<const void> owner, std::string_view contentType);
  // The body as it will be sent: the shared bytes, else `body`.
  std::string_view content() const { return shared ? sharedBytes : std::string_view(body); }
  void set_redirect(std::string_view url, int status = 302);
  void set_content_provider(std::size_t length, std::string_view contentType, ContentProvider provider,
                            ContentProviderRelease release = {});
  void set_chunked_content_provider(std::string_view contentType, ChunkedContentProvider provider,
                                    ContentProviderRelease release = {});

  // What the connection layer reads back.
  bool shared = false;
  std::string_view sharedBytes;
  std::shared_ptr<const void> sharedOwner;
  std::optional<std::size_t> providedLength;  // with `provider`
  ContentProvider provider;
  ChunkedContentProvider chunkedProvider;
  ContentProviderRelease release;
};

// A form part's header, as a streamed multipart/form-data body goes by.
struct MultipartFormData {
  std::string name, filename, content_type;
};
using ContentReceiver = std::function<bool(const char* data, std::size_t size)>;
using MultipartContentHeader = std::function<bool(const MultipartFormData& part)>;

// The body of a request that the handler reads as it arrives. The plain form hands over
// the bytes as sent; the form form takes a multipart/form-data body apart, calling
// `header` at each part and `receiver` with that part's bytes. Either gives false when the
// body was cut short, malformed, or a callback said stop.
class BodyReader {
 public:
  // Hands the next bytes of the body to the receiver until the body ends.
  using Pull = std::function<bool(const ContentReceiver& receiver)>;
  BodyReader(Pull pull, std::string contentType) : pull_(std::move(pull)), contentType_(std::move(contentType)) {}

  bool operator()(const ContentReceiver& receiver) const { return pull_(receiver); }
  bool operator()(const MultipartContentHeader& header, const ContentReceiver& receiver) const;

 private:
  Pull pull_;
  std::string contentType_;
};

// The boundary of a multipart/form-data Content-Type; empty when it has none.
std::string multipartBoundary(std::string_view contentType);

// Takes a multipart/form-data body apart as its bytes arrive, in pieces of any size.
class MultipartParser {
 public:
  MultipartParser(std::string boundary, MultipartContentHeader header, ContentReceiver receiver);
  // False when a callback said stop or the body is malformed.
  bool feed(std::string_view data);
  // Whether the closing boundary was seen.
  bool complete() const { return state_ == State::done; }

 private:
  enum class State { preamble, headers, content, done, failed };
  bool parseHeaders(std::string_view block);
  bool emit(std::string_view data);
  bool stop() {
    state_ = State::failed;
    return false;
  }

  std::string delimiter_;  // "\r\n--" + boundary
  MultipartContentHeader header_;
  ContentReceiver receiver_;
  std::string pending_;
  State state_ = State::preamble;
};

// %XX escapes undone; `plusIsSpace` for query fields.
std::string decodeURLComponent(std::string_view text, bool plusIsSpace);
// The fields of a query string ("a=1&b=two").
Params parseQuery(std::string_view query);

}  // namespace tk::common
