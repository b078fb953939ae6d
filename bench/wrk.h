#pragma once
// Runs wrk against one URL on loopback and reads its summary.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace tk::bench {

struct WrkResult {
  double requestsPerSec = 0;
  std::string latency;  // wrk's average, as it prints it ("1.23ms")
  std::string p99;      // the 99th percentile, likewise
  long errors = 0;      // socket errors and answers outside 2xx/3xx
};

// `threads` of wrk, pinned to `cpus` (a taskset list) when given.
inline WrkResult wrk(const std::string& url, const std::vector<std::string>& headers, int connections, int seconds,
                     int threads = 2, const std::string& cpus = "") {
  std::string cmd = (cpus.empty() ? "" : "taskset -c " + cpus + " ") + "wrk --latency -t" + std::to_string(threads) +
                    " -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s";
  for (const auto& h : headers) cmd += " -H '" + h + "'";
  cmd += " '" + url + "' 2>&1";
  WrkResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    std::fprintf(stderr, "%s", out.c_str());
    r.errors = -1;
    return r;
  }
  r.requestsPerSec = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Latency\s+(\S+))"))) r.latency = m[1];
  if (std::regex_search(out, m, std::regex(R"(\s99%\s+(\S+))"))) r.p99 = m[1];
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+([0-9]+))"))) r.errors += std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Socket errors: connect ([0-9]+), read ([0-9]+), write ([0-9]+), timeout ([0-9]+))"))) {
    for (int i = 1; i <= 4; ++i) r.errors += std::stol(m[i]);
    std::fprintf(stderr, "%s: %s\n", url.c_str(), m.str(0).c_str());
  }
  return r;
}

}  // namespace tk::bench
