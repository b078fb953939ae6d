// tarnek-server: the account server and website of Tarnek Launcher.
#include <malloc.h>
#include <sys/resource.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "api.h"
#include "common/build_settings.h"
#include "common/log.h"
#include "dist.h"
#include "flags.h"

using namespace tk;

int main(int argc, char** argv) {
  auto parsed = server::parseFlags(std::vector<std::string>(argv + 1, argv + argc), std::string(build::releaseKey));
  if (auto* exit = std::get_if<server::FlagExit>(&parsed)) {
    if (!exit->message.empty()) std::cerr << exit->message << "\n";
    std::cerr << server::usage();
    return exit->status;
  }
  const auto& flags = std::get<server::Flags>(parsed);

  // Request bodies of megabytes come and go: each is mapped on its own and given back to
  // the system when freed. (glibc would otherwise raise this threshold after the first
  // such body is freed and serve the next ones from its heaps, which keep the memory.)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);

  // The signals are taken by one thread of ours; every thread started later inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Every open connection is a file descriptor: room for as many as the system allows.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Handlers wait on the database (eight connections), on password hashing and on files.
  // Twice as many threads as connections keep the website's files served while every
  // connection waits on a database that hangs; with more loops than that, one a loop.
  // The loops are one per core the server may run on unless the operator says fewer.
  common::HttpServer http({.workers = 16, .loops = flags.loops, .limits = flags.limits});
  auto port = http.bind(flags.listenHost, flags.listenPort);
  if (!port) {
    common::logLine(port.error().message);
    return 1;
  }
  std::string address = flags.listenHost + ":" + std::to_string(*port);

  auto web = Dist().sub("dist");
  if (!web) {
    common::logLine("the web files are missing from this build");
    return 1;
  }
  server::Options opt{.data = flags.data,
                      .database = flags.database,
                      .publicURL = flags.publicURL.empty() ? "http://" + address : flags.publicURL,
                      .releaseKey = flags.releaseKey,
                      .web = &*web,
                      .trustedProxies = flags.trustedProxies,
                      .savesMaxFile = flags.savesMaxFile,
                      .savesQuota = flags.savesQuota,
                      .savesVersions = flags.savesVersions,
                      .savesManifest = flags.savesManifest};
  if (!flags.steamCDN.empty()) opt.steamCDN = flags.steamCDN;
  if (!flags.steamStore.empty()) opt.steamStore = flags.steamStore;
  auto api = server::Api::open(std::move(opt));
  if (!api) {
    common::logLine(api.error().message);
    return 1;
  }
  try {
    if (auto code = (*api)->firstAdminInvite()) std::cout << "admin invite: " << *code << std::endl;
  } catch (const std::exception& e) {
    common::logLine(e.what());
    return 1;
  }
  common::logLine("tarnek-server " + std::string(build::version) + " listening on " + address + " with " +
                  std::to_string(http.loops()) + (http.loops() == 1 ? " event loop" : " event loops"));

  auto* a = api->get();
  std::thread([&http, a, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    common::logLine("stopping");
    a->drain(std::chrono::seconds(60));
    http.stop();
  }).detach();
  http.serve([a](const auto& req, auto& res, const auto* stream) { a->handle(req, res, stream); },
             [a](const auto& req, auto& res) { return a->bodyPolicy(req, res); },
             [a](const auto& req, auto& res) { return a->quick(req, res); });
  // The requests in flight have finished; the database closes with the Api.
  api->reset();
  common::logLine("stopped");
  return 0;
}
