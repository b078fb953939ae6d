// The HTTP client over WinHTTP: the system's proxy settings and certificate store, and
// no TLS library of our own in the executable. It behaves as the libcurl client does:
// the path goes out as given, redirects are followed only when asked (at most ten),
// compressed answers are handed over as they came, and a time limit covers the whole
// exchange.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "common/http_client.h"
#include "common/wide_text.h"

namespace tk::common {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

constexpr int kConnectMs = 30000;

// One session for the whole process, as WinHTTP intends; its handles are thread-safe.
HINTERNET session() {
  static HINTERNET s = [] {
    // The system's proxy settings (Windows 8.1 and later); older WinHTTPs take the
    // WinHTTP default instead.
    HINTERNET h = WinHttpOpen(L"TarnekLauncher", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h)
      h = WinHttpOpen(L"TarnekLauncher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    return h;
  }();
  return s;
}

std::string failure(const HttpRequest& request, DWORD code) {
  std::string why;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: why = "timed out"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: why = "could not connect"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: why = "could not resolve the host name"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: why = "not an http or https address"; break;
    case ERROR_WINHTTP_SECURE_FAILURE: why = "the server's certificate is not trusted"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: why = "the connection was closed"; break;
    default: why = systemMessage(code, L"winhttp.dll");
  }
  return request.method + " " + request.url + ": " + why;
}

// An exchange in progress: the handles, the deadline, and what went wrong.
class Exchange {
 public:
  explicit Exchange(const HttpRequest& request) : request_(request) {
    if (request.timeout.count() > 0) deadline_ = Clock::now() + request.timeout;
  }

  // Connects and opens the request; false with the reason kept in error().
  bool open() {
    if (!session()) return setError(GetLastError());
    std::wstring url = wide(request_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = parts.dwSchemeLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return setError(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      return setError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    connection_.reset(WinHttpConnect(session(), host.c_str(), parts.nPort, 0));
    if (!connection_) return setError(GetLastError());
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
    request_handle_.reset(WinHttpOpenRequest(connection_.get(), wide(request_.method).c_str(), target.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request_handle_) return setError(GetLastError());

    HINTERNET h = request_handle_.get();
    int waitMs = request_.timeout.count() > 0 ? static_cast<int>(request_.timeout.count()) : 0;
    WinHttpSetTimeouts(h, waitMs, std::min(kConnectMs, waitMs ? waitMs : kConnectMs), waitMs, waitMs);
    DWORD policy = request_.followRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                            : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD maxRedirects = 10;
    WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects, sizeof(maxRedirects));
    // The answer's own cookies are the caller's to read; WinHTTP mustn't keep them.
    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof(noCookies));
    return true;
  }

  // Sends the head and, when `body` is given, the whole body with it.
  bool sendHead(const Headers& extra, std::string_view body, DWORD totalLength) {
    std::wstring lines;
    for (const auto& [k, v] : request_.headers) lines += wide(k) + L": " + wide(v) + L"\r\n";
    for (const auto& [k, v] : extra) lines += wide(k) + L": " + wide(v) + L"\r\n";
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (!WinHttpSendRequest(request_handle_.get(), lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : lines.c_str(),
                            static_cast<DWORD>(lines.size()), data, static_cast<DWORD>(body.size()), totalLength, 0))
      return setError(GetLastError());
    return !late();
  }

  bool write(std::string_view data) {
    while (!data.empty()) {
      DWORD wrote = 0;
      if (!WinHttpWriteData(request_handle_.get(), data.data(), static_cast<DWORD>(data.size()), &wrote))
        return setError(GetLastError());
      data.remove_prefix(wrote);
      if (late()) return false;
    }
    return true;
  }

  // Waits for the answer's head and reads its status line and headers.
  bool receiveHead(HttpResponse& head) {
    if (!WinHttpReceiveResponse(request_handle_.get(), nullptr)) return setError(GetLastError());
    DWORD size = 0;
    WinHttpQueryHeaders(request_handle_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request_handle_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
      return setError(GetLastError());
    raw.resize(size / sizeof(wchar_t));
    std::string text = narrow(raw);
    for (std::string_view rest = text; !rest.empty();) {
      auto end = rest.find("\r\n");
      readHeadLine(rest.substr(0, end), head);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
    return !late();
  }

  // The next piece of the body: false on an error, an empty piece at its end.
  bool read(std::string& piece) {
    piece.clear();
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_handle_.get(), &available)) return setError(GetLastError());
    if (available == 0) return true;
    piece.resize(std::min<DWORD>(available, 1 << 16));
    DWORD got = 0;
    if (!WinHttpReadData(request_handle_.get(), piece.data(), static_cast<DWORD>(piece.size()), &got))
      return setError(GetLastError());
    piece.resize(got);
    return !late();
  }

  const std::string& error() const { return error_; }

 private:
  bool setError(DWORD code) {
    error_ = failure(request_, code);
    return false;
  }

  // The whole exchange's time limit, which WinHTTP only knows per step.
  bool late() {
    if (!deadline_ || Clock::now() < *deadline_) return false;
    return setError(ERROR_WINHTTP_TIMEOUT), true;
  }

  const HttpRequest& request_;
  std::optional<Clock::time_point> deadline_;
  Handle connection_, request_handle_;
  std::string error_;
};

// A chunk's size line.
std::string chunkHead(std::size_t n) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof(digits), n, 16).ptr;
  return std::string(digits, end) + "\r\n";
}

}  // namespace

Expected<HttpResponse> send(const HttpRequest& request) {
  Exchange ex(request);
  HttpResponse response;
  if (!ex.open() || !ex.sendHead({}, request.body, static_cast<DWORD>(request.body.size())) ||
      !ex.receiveHead(response))
    return fail(ex.error());
  if (request.method == "HEAD") return response;
  std::string piece;
  for (;;) {
    if (!ex.read(piece)) return fail(ex.error());
    if (piece.empty()) break;
    if (request.maxBody > 0 && response.body.size() + piece.size() > request.maxBody) {
      response.body.append(piece, 0, request.maxBody - response.body.size());
      response.truncated = true;
      break;
    }
    response.body += piece;
  }
  return response;
}

Expected<void> stream(const HttpRequest& request, StreamHandlers& handlers) {
  Exchange ex(request);
  if (!ex.open()) return fail(ex.error());
  // A body of unknown length (or one past what WinHTTP's length can say) goes out
  // chunked; WinHTTP writes what it is given as it is, so the chunks are framed here.
  const bool chunked = handlers.readBody && (!handlers.bodyLength || *handlers.bodyLength >= 0xFFFFFFFFu);
  Headers extra;
  if (chunked) extra.emplace_back("Transfer-Encoding", "chunked");
  DWORD total = chunked ? WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH
                        : static_cast<DWORD>(handlers.readBody ? handlers.bodyLength.value_or(0) : 0);
  if (!ex.sendHead(extra, {}, total)) return fail(ex.error());
  if (handlers.readBody) {
    std::string buffer(1 << 16, '\0');
    for (;;) {
      std::size_t n = handlers.readBody(buffer.data(), buffer.size());
      std::string_view piece(buffer.data(), n);
      bool ok = chunked ? ex.write(chunkHead(n)) && ex.write(piece) && ex.write("\r\n") : ex.write(piece);
      if (!ok) return fail(ex.error());
      if (n == 0) break;
    }
  }
  HttpResponse head;
  if (!ex.receiveHead(head)) return fail(ex.error());
  if (handlers.onHeaders) handlers.onHeaders(head.status, head.reason, head.headers);
  if (request.method == "HEAD") return {};
  std::string piece;
  for (;;) {
    if (!ex.read(piece)) return fail(ex.error());
    if (piece.empty()) return {};
    if (handlers.onData && !handlers.onData(piece)) return fail("stopped by the receiver");
  }
}

}  // namespace tk::common
