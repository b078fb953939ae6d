/*
 * Starts a program with fork and exec, gathers its output in a temporary file and ends it with the
 * object. wait() stores the exit status once it has collected the process, and the destructor goes
 * by that to know whether there is still something to kill.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tk::test {

Process::Process(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const ProcessOptions& opt) {
  // The process id keeps test programs running side by side apart, the counter the processes
  // started by one of them.
  static int counter = 0;
  errFile_ = std::filesystem::temp_directory_path() /
             ("tk-test-stderr-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::vector<std::string> argvText{program.string()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Done in the child, so the test's own environment stays as it was.
    for (const auto& [k, v] : opt.env) {
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(err, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output inherited
    // from the test.
    _exit(127);
  }
}

Process::~Process() {
  // Once collected, the pid may belong to another process and must not be signalled.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove(errFile_, ec);
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      // Death by a signal is given as in a shell: SIGKILL, 9, becomes 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Process::stderrText() const {
  std::ifstream in(errFile_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  // `ready` runs at least once, even with a limit of zero.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tk::test
