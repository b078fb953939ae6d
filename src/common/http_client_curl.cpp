#include "common/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>


namespace tk::common {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The system's certificates for HTTPS. The single Linux executable carries a libcurl with
// no paths built in, since each distribution keeps them elsewhere: the variables people
// set for it first, then the usual places (Debian, Ubuntu, Arch and SteamOS; Fedora and
// RHEL; openSUSE; Alpine and Void). Empty when none is there.
const std::string& certificates() {
  static const std::string found = [] {
    for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"})
      if (const char* v = std::getenv(variable); v && *v) return std::string(v);
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                             "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
                             "/var/lib/ca-certificates/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(path, ec)) return std::string(path);
    }
    return std::string();
  }();
  return found;
}

constexpr std::string_view kNoCertificates =
    "no TLS certificates found on this system (looked in /etc/ssl/certs/ca-certificates.crt, "
    "/etc/pki/tls/certs/ca-bundle.crt, /etc/ssl/ca-bundle.pem, /etc/ssl/cert.pem and SSL_CERT_FILE): "
    "install the ca-certificates package";

// An HTTPS request with no certificates to check the server with can only fail, and
// libcurl's own words for it ("problem with the SSL CA cert") help nobody.
bool withoutCertificates(const HttpRequest& request) {
  if (!request.url.starts_with("https://") || !certificates().empty()) return false;
  const auto* info = curl_version_info(CURLVERSION_NOW);
  return !info->cainfo || !*info->cainfo;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Curl hands over every head it receives (a 1xx answer's, a redirect's when followed)
// line by line; the last one's status line starts it afresh.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t n, void* user) {
  readHeadLine(std::string_view(data, size * n), *static_cast<HttpResponse*>(user));
  return size * n;
}

Easy prepare(const HttpRequest& request, List& headerList) {
  globalInit();
  Easy curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return curl;
  CURL* h = curl.get();
  curl_slist* list = nullptr;
  for (const auto& [k, v] : request.headers)
    list = curl_slist_append(list, v.empty() ? (k + ";").c_str() : (k + ": " + v).c_str());
  // libcurl adds "Expect: 100-continue" to larger bodies; our servers never ask for it.
  list = curl_slist_append(list, "Expect:");
  headerList.reset(list);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The path goes out exactly as given; dot segments are the server's to judge.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  if (!certificates().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, certificates().c_str());
  if (request.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  return curl;
}

std::string failure(const HttpRequest& request, CURLcode rc) {
  return request.method + " " + request.url + ": " + curl_easy_strerror(rc);
}

struct BodySink {
  std::string* body;
  std::size_t max;
  bool truncated = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t len = size * n;
  if (sink->max > 0 && sink->body->size() + len > sink->max) {
    sink->body->append(data, sink->max - sink->body->size());
    sink->truncated = true;
    return 0;  // enough: stop reading
  }
  sink->body->append(data, len);
  return len;
}

}  // namespace

Expected<HttpResponse> send(const HttpRequest& request) {
  if (withoutCertificates(request)) return fail(std::string(kNoCertificates));
  List headerList(nullptr, curl_slist_free_all);
  Easy curl = prepare(request, headerList);
  if (!curl) return fail("http client: cannot start");
  CURL* h = curl.get();
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  HttpResponse response, head;
  BodySink sink{&response.body, request.maxBody};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.truncated)) return fail(failure(request, rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.reason = std::move(head.reason);
  response.headers = std::move(head.headers);
  response.truncated = sink.truncated;
  return response;
}

namespace {

struct StreamState {
  StreamHandlers* handlers;
  HttpResponse head;
  bool headersSent = false;
  bool stopped = false;

  void sendHeaders() {
    if (headersSent) return;
    headersSent = true;
    if (handlers->onHeaders) handlers->onHeaders(head.status, head.reason, head.headers);
  }
};

std::size_t onStreamData(char* data, std::size_t size, std::size_t n, void* user) {
  auto* st = static_cast<StreamState*>(user);
  st->sendHeaders();
  if (st->handlers->onData && !st->handlers->onData(std::string_view(data, size * n))) {
    st->stopped = true;
    return 0;
  }
  return size * n;
}

std::size_t onStreamRead(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto* st = static_cast<StreamState*>(user);
  return st->handlers->readBody(buffer, size * n);
}

}  // namespace

Expected<void> stream(const HttpRequest& request, StreamHandlers& handlers) {
  if (withoutCertificates(request)) return fail(std::string(kNoCertificates));
  List headerList(nullptr, curl_slist_free_all);
  Easy curl = prepare(request, headerList);
  if (!curl) return fail("http client: cannot start");
  CURL* h = curl.get();
  StreamState st{&handlers};
  if (handlers.readBody) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, onStreamRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &st);
    if (handlers.bodyLength)
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*handlers.bodyLength));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onStreamData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &st.head);
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (st.stopped) return fail("stopped by the receiver");
    return fail(failure(request, rc));
  }
  st.sendHeaders();  // an answer without a body
  return {};
}

}  // namespace tk::common
