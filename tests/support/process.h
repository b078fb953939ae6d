#pragma once
// Starting the real programs from tests.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/free_port.h"

namespace tk::test {

struct ProcessOptions {
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  std::filesystem::path cwd;                              // empty: ours
};

class Process {
 public:
  Process(const std::filesystem::path& program, const std::vector<std::string>& args, const ProcessOptions& opt = {});
  ~Process();  // kills the process if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status, or none when it has not ended within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // What the process wrote to standard output and error (complete once it has ended).
  std::string stderrText() const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::filesystem::path errFile_;
  std::optional<int> status_;
};

// Polls `ready` every 20 ms until it is true or the limit passes.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit);

}  // namespace tk::test
