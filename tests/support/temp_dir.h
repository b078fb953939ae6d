#pragma once
#include <filesystem>
#include <string_view>

namespace tk::test {

// A fresh folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Writes a file, making its folders first.
void writeText(const std::filesystem::path& path, std::string_view text);

}  // namespace tk::test
