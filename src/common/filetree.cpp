#include "common/filetree.h"

#include "common/encoding.h"

namespace tk::common {

FileTree::FileTree(std::span<const EmbeddedFile> files) {
  // The files never change while the program runs; their digest names their version.
  for (const auto& f : files)
    files_.emplace(std::string(f.name),
                   TreeFile{f.data, f.gzip, f.br, f.etag.empty() ? contentTag(f.data) : std::string(f.etag)});
}

Expected<FileTree> FileTree::sub(std::string_view folder) const {
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  FileTree out;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it)
    out.files_.emplace(it->first.substr(prefix.size()), it->second);
  if (out.files_.empty()) return fail("open " + std::string(folder) + ": file does not exist");
  return out;
}

const TreeFile* FileTree::find(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> FileTree::file(std::string_view name) const {
  auto* f = find(name);
  if (!f) return std::nullopt;
  return f->data;
}

bool FileTree::isFolder(std::string_view name) const {
  if (name.empty()) return !files_.empty();
  std::string prefix(name);
  prefix.push_back('/');
  auto it = files_.lower_bound(prefix);
  return it != files_.end() && it->first.starts_with(prefix);
}

}  // namespace tk::common
