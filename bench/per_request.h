#pragma once
// Per-request latency as one browser sees it: the same GET sent one after another,
// timed from the first byte out to the last byte in, as the median of the runs.
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "common/filetree.h"
#include "common/http_client.h"

namespace tk::bench {

// The headers Chromium sends with every request.
inline const common::Headers kBrowserEncodings{{"Accept-Encoding", "gzip, deflate, br, zstd"}};

struct Timed {
  double medianMs = 0;
  std::size_t bytes = 0;  // of the answer as sent
  std::string encoding;   // its Content-Encoding
};

inline Timed perRequest(const std::string& url, common::Headers headers, int runs = 15) {
  Timed t;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = common::send({"GET", url, headers, {}, std::chrono::seconds(30)});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!r || r->status != 200) return {};
    t.bytes = r->body.size();
    t.encoding = r->header("Content-Encoding");
  }
  std::sort(ms.begin(), ms.end());
  t.medianMs = ms[ms.size() / 2];
  return t;
}

// Prints the identity and browser-header timings of one URL and their ratio.
inline void printEncodings(const std::string& name, const std::string& url, const common::Headers& base, double target) {
  common::Headers browser = base;
  browser.insert(browser.end(), kBrowserEncodings.begin(), kBrowserEncodings.end());
  Timed plain = perRequest(url, base), packed = perRequest(url, browser);
  std::printf("%-30s identity %7.2f ms (%zu bytes); browser headers %7.2f ms (%zu bytes, %s)\n", name.c_str(),
              plain.medianMs,
              plain.bytes, packed.medianMs, packed.bytes, packed.encoding.empty() ? "identity" : packed.encoding.c_str());
  if (plain.medianMs > 0)
    std::printf("%s ratio (browser headers / identity, per request): %.2f  (target <= %.0f)\n", name.c_str(),
                packed.medianMs / plain.medianMs, target);
}

// The page's script as the build made it: its name from the page, its forms from the tree.
inline std::string scriptPath(const common::FileTree& web) {
  std::smatch m;
  std::string page(web.file("index.html").value_or(""));
  return std::regex_search(page, m, std::regex(R"(/assets/[^"]+\.js)")) ? m[0].str() : "";
}

}  // namespace tk::bench
