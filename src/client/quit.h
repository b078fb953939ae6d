#pragma once
#include <atomic>
#include <latch>

namespace tk::client {

// A signal that is raised at most once; every later raise has no effect.
class QuitSignal {
 public:
  void raise() {
    if (!raised_.test_and_set()) latch_.count_down();
  }
  void wait() const { latch_.wait(); }
  bool raised() const { return raised_.test(); }

 private:
  std::atomic_flag raised_;
  mutable std::latch latch_{1};
};

}  // namespace tk::client
