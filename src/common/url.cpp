#include "common/url.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <openssl/asn1.h>
#include <openssl/x509v3.h>
#endif

#include <cctype>
#include <memory>

namespace tk::common {

std::optional<URL> parseURL(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  URL u;
  for (std::size_t i = 0; i < sep; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    u.scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  std::string_view rest = text.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  u.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u.hasUser = true;
    authority = authority.substr(at + 1);
  }
  for (unsigned char c : authority)
    if (c <= ' ' || c == 0x7f) return std::nullopt;
  u.host = std::string(authority);
  std::string_view hostPart = authority, port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    hostPart = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  u.hostname = std::string(hostPart);
  u.port = std::string(port);
  return u;
}

std::optional<std::string> parseIP(std::string_view text) {
  std::string s(text);
#ifdef _WIN32
  // Windows has no OpenSSL here; the system's parser reads the same two forms.
  char out[16];
  if (InetPtonA(AF_INET, s.c_str(), out) == 1) return std::string(out, 4);
  if (InetPtonA(AF_INET6, s.c_str(), out) == 1) return std::string(out, 16);
  return std::nullopt;
#else
  std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> ip(a2i_IPADDRESS(s.c_str()),
                                                                           ASN1_OCTET_STRING_free);
  if (!ip) return std::nullopt;
  int n = ASN1_STRING_length(ip.get());
  if (n != 4 && n != 16) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ip.get())), static_cast<std::size_t>(n));
#endif
}

namespace {

std::string percentEncode(std::string_view text, std::string_view kept) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = std::isalnum(c) || kept.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string escapePathSegment(std::string_view segment) { return percentEncode(segment, "-._~$&+:=@"); }

std::string escapeComponent(std::string_view text) { return percentEncode(text, "-._~"); }

std::string unescapePathSegment(std::string_view segment) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size()) {
      int hi = digit(segment[i + 1]), lo = digit(segment[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(segment[i]);
  }
  return out;
}

}  // namespace tk::common
