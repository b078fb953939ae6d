#pragma once
// Running a call that may hang: on a thread of its own, waited for a bounded while, so a
// hang fails the test at once instead of holding the suite until ctest gives up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace tk::test {

// The call's result. A call still running after `most` fails the test and ends the
// process: its thread holds references to the test's objects and can't be stopped.
template <class F>
auto finishes(F work, std::chrono::seconds most = std::chrono::seconds(30)) {
  using R = decltype(work());
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  std::thread([done, work = std::move(work)]() mutable { done->set_value(work()); }).detach();
  if (result.wait_for(most) != std::future_status::ready) {
    ADD_FAILURE() << "the call never finished";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return result.get();
}

}  // namespace tk::test
