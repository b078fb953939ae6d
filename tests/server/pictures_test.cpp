#include "pictures.h"

#include <gtest/gtest.h>

#include "pictures_samples.h"

namespace tk::server {
namespace {

using namespace samples;

TEST(RecognisePicture, TypesAndSizesFromTheBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;  // nullptr: not a picture
    std::uint32_t width, height;
  } cases[] = {
      {"png", png(640, 480), "image/png", 640, 480},
      {"jpeg with segments before the frame", jpeg(1920, 1080), "image/jpeg", 1920, 1080},
      {"lossy webp", webpLossy(300, 200), "image/webp", 300, 200},
      {"lossless webp", webpLossless(16384, 2), "image/webp", 16384, 2},
      {"extended webp", webpExtended(20000, 10), "image/webp", 20000, 10},
      {"gif", gif(32, 16), "image/gif", 32, 16},
      {"text", "<svg xmlns='http://www.w3.org/2000/svg'/>", nullptr, 0, 0},
      {"empty", "", nullptr, 0, 0},
      {"png cut in its header", png(1, 1).substr(0, 20), nullptr, 0, 0},
      {"png of zero width", png(0, 5), nullptr, 0, 0},
      {"jpeg without a frame", std::string("\xff\xd8\xff\xda\x00\x02", 6), nullptr, 0, 0},
      {"jpeg cut in its frame header", jpeg(10, 10).substr(0, 26), nullptr, 0, 0},
      {"riff that is not webp", "RIFF\x10\x00\x00\x00WAVEfmt " + std::string(20, '\0'), nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    auto info = recognisePicture(c.bytes);
    if (!c.type) {
      EXPECT_FALSE(info) << c.name << " read as " << info->type;
      continue;
    }
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->width, c.width) << c.name;
    EXPECT_EQ(info->height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace tk::server
