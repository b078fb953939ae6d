/*
 * Makes a uniquely named folder under the system's temporary directory and deletes the tree on
 * destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tk::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tk-test-XXXXXX").string();
  // mkdtemp overwrites the X's in tmpl itself, so the real name exists only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeText(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tk::test
