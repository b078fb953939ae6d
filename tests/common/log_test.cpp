#include "common/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/files.h"
#include "support/temp_dir.h"

namespace tk::common {
namespace {

TEST(Log, LinesCarryTheTimePrefixAndEachOpenEmptiesTheFile) {
  test::TempDir dir;
  auto file = dir / "app.log";
  ASSERT_TRUE(logToFile(file));
  logLine("first run");
  ASSERT_TRUE(logToFile(file));
  logLine("second run");
  closeLog();
  auto text = readFile(file);
  ASSERT_TRUE(text);
  EXPECT_TRUE(std::regex_match(*text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} second run\n)"))) << *text;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, kPrivateFile);
}

}  // namespace
}  // namespace tk::common
