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
  // The same bytes compressed once when the program was built; empty where compressing
  // didn't make the file smaller (pictures) or wasn't done.
  std::string_view gzip = {}, br = {};
  // Its validator, made when the program was built, so that starting the program reads
  // none of the files; when empty, the tree makes it.
  std::string_view etag = {};
};

// One file of a tree with its compressed forms and a strong validator of its contents
// ("\"<hex>\"").
struct TreeFile {
  std::string_view data, gzip, br;
  std::string etag;
};

class FileTree {
 public:
  FileTree() = default;
  explicit FileTree(std::span<const EmbeddedFile> files);

  // The tree below one folder, or an error when no file lies below it.
  Expected<FileTree> sub(std::string_view folder) const;

  // The file of that name; null for a folder or a missing name.
  const TreeFile* find(std::string_view name) const;
  // Its contents only.
  std::optional<std::string_view> file(std::string_view name) const;
  bool isFolder(std::string_view name) const;

 private:
  std::map<std::string, TreeFile, std::less<>> files_;
};

}  // namespace tk::common
