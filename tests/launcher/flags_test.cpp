#include "launcher/flags.h"

#include <gtest/gtest.h>

namespace tk::launcher {
namespace {

using Args = std::vector<std::string>;

TEST(ParseFlags, AcceptedForms) {
  struct Case {
    Args args;
    Flags want;
  } cases[] = {
      {{}, {}},
      {{"--no-install"}, {.noInstall = true}},
      {{"-no-install"}, {.noInstall = true}},
      {{"--no-window=true", "-after-update"}, {.afterUpdate = true, .noWindow = true}},
      {{"--no-window", "--no-window=false"}, {}},
      {{"--data", "/x y"}, {.data = "/x y"}},
      {{"-data=/x=y"}, {.data = "/x=y"}},
      {{"--data="}, {}},
      {{"--data", "--no-install"}, {.data = "--no-install"}},  // the next argument is the value
      {{"--no-install", "game", "--no-window"}, {.noInstall = true}},  // stops at the first non-flag
      {{"-", "--no-window"}, {}},
      {{"--", "--no-window"}, {}},
      {{"--big-screen", "--no-install"}, {.noInstall = true, .bigScreen = true}},
      {{"--version"}, {.version = true}},
      {{"-version=false"}, {}},
  };
  for (const auto& c : cases) {
    auto got = parseFlags(c.args);
    ASSERT_TRUE(std::holds_alternative<Flags>(got)) << testing::PrintToString(c.args);
    const auto& f = std::get<Flags>(got);
    EXPECT_EQ(f.noInstall, c.want.noInstall) << testing::PrintToString(c.args);
    EXPECT_EQ(f.data, c.want.data) << testing::PrintToString(c.args);
    EXPECT_EQ(f.afterUpdate, c.want.afterUpdate) << testing::PrintToString(c.args);
    EXPECT_EQ(f.noWindow, c.want.noWindow) << testing::PrintToString(c.args);
    EXPECT_EQ(f.bigScreen, c.want.bigScreen) << testing::PrintToString(c.args);
    EXPECT_EQ(f.version, c.want.version) << testing::PrintToString(c.args);
  }
}

TEST(ParseFlags, HelpAndBadForms) {
  struct Case {
    Args args;
    int status;
  } cases[] = {
      {{"-h"}, 0},
      {{"--help"}, 0},
      {{"--no-install", "-help"}, 0},
      {{"--bogus"}, 2},
      {{"---no-install"}, 2},
      {{"-=x"}, 2},
      {{"--no-window=yes"}, 2},
      {{"--no-window="}, 2},
      {{"--data"}, 2},  // needs a value
  };
  for (const auto& c : cases) {
    auto got = parseFlags(c.args);
    ASSERT_TRUE(std::holds_alternative<FlagExit>(got)) << testing::PrintToString(c.args);
    EXPECT_EQ(std::get<FlagExit>(got).status, c.status) << testing::PrintToString(c.args);
  }
}

TEST(RestartArgs, DropsEveryFormOfAfterUpdate) {
  Args in{"--no-install", "--after-update", "-after-update=true", "--data", "/d", "--after-update=false", "x"};
  EXPECT_EQ(restartArgs(in), (Args{"--no-install", "--data", "/d", "x"}));
  // Repeated restarts never pile the flag up.
  Args once = restartArgs(in);
  once.push_back("--after-update");
  Args twice = restartArgs(once);
  twice.push_back("--after-update");
  EXPECT_EQ(once, twice);
}

}  // namespace
}  // namespace tk::launcher
