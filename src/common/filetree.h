#pragma once
// A read-only tree of files held in memory, such as the web files built into the program.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tk::common {

struct EmbeddedFile {
  std::string_view name;  // slash-separated, no leading slash: "dist/assets/index.js"
  std::string_view data;
};

class FileTree {
 public:
  FileTree() = default;
  explicit FileTree(std::span<const EmbeddedFile> files);

  // The tree below one folder, or an error when no file lies below it.
  Expected<FileTree> sub(std::string_view folder) const;

  // The contents of the file of that name; none for a folder or a missing name.
  std::optional<std::string_view> file(std::string_view name) const;
  // A strong validator of the file's contents ("\"<hex>\""); empty for no such file.
  std::string etag(std::string_view name) const;
  bool isFolder(std::string_view name) const;

 private:
  struct Entry {
    std::string_view data;
    std::string etag;  // made once, when the tree is built
  };
  std::map<std::string, Entry, std::less<>> files_;
};

}  // namespace tk::common
