#pragma once
// An account server in the benchmark's own process, on a free loopback port, serving
// until stopped. No cap per address: one client holds every connection of some parts.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "api.h"
#include "common/http_server.h"

namespace tk::bench {

class InProcessServer {
 public:
  explicit InProcessServer(server::Options opt) : http_({.loops = 0, .limits = {.perAddress = 0}}) {
    port = *http_.bind("127.0.0.1", 0);
    origin = "http://127.0.0.1:" + std::to_string(port);
    opt.publicURL = origin;
    auto opened = server::Api::open(std::move(opt));
    if (!opened) {
      error = opened.error().message;
      return;
    }
    api = std::move(*opened);
    invite = api->firstAdminInvite().value_or("");
    serving_ = std::jthread([this] {
      http_.serve([this](const auto& req, auto& res, const auto* s) { api->handle(req, res, s); },
                  [this](const auto& req, auto& res) { return api->bodyPolicy(req, res); },
                  [this](const auto& req, auto& res) { return api->quick(req, res); });
    });
    while (!http_.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~InProcessServer() { stop(); }
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  // Stops serving and closes the database.
  void stop() {
    if (serving_.joinable()) {
      http_.stop();
      serving_.join();
    }
    api.reset();
  }

  int port = 0;
  std::string origin;
  std::string error;   // why it did not start
  std::string invite;  // the first administrator's
  std::unique_ptr<server::Api> api;

 private:
  common::HttpServer http_;
  std::jthread serving_;
};

}  // namespace tk::bench
