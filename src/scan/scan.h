#pragma once
// A scan: every scanner of the table, one after another, each isolated from the others.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "scan/model.h"

namespace tk::scan {

struct ScanOutcome {
  std::vector<Game> games;
  bool found = false;
  std::optional<common::Error> error;
};

using Scanner = std::function<ScanOutcome(const Env&)>;

struct ScannerEntry {
  std::string name;
  Scanner scan;
};

// The scanners in their fixed order.
const std::vector<ScannerEntry>& scanners();

// Runs one scanner; anything it throws becomes the error "scanner crashed".
ScanOutcome safeScan(const Scanner& scanner, const Env& env);

// Runs the table over the environment and sorts the games by lower-cased title.
Result All(const Env& env);
Result runScanners(const std::vector<ScannerEntry>& table, const Env& env);

// The scanners.
ScanOutcome ScanSteam(const Env& env);

// The path of the localconfig.vdf changed last among Steam's accounts, or empty.
std::string newestLocalConfig(const std::string& steamPath);

}  // namespace tk::scan
