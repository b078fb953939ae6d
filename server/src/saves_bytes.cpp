#include "saves_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/hex.h"
#include "common/log.h"

namespace tk::server {
namespace {

[[noreturn]] void failed(const std::string& what, int err) {
  throw store::StoreError("saves: " + what + ": " + std::strerror(err),
                          err == ENOSPC || err == EDQUOT ? store::StoreError::DiskFull : store::StoreError::Failed);
}

std::filesystem::path placeOf(const std::filesystem::path& folder, const std::string& sha256) {
  return folder / sha256.substr(0, 2) / sha256;
}

// Flushes a folder, so that the names made or taken in it last.
void flushFolder(const std::filesystem::path& dir) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) failed("can't open " + dir.string(), errno);
  int r = ::fsync(d);
  int err = errno;
  ::close(d);
  if (r != 0) failed("writing a blob", err);
}

// Makes `dir` when it isn't there, and flushes the folder it is in so that it lasts.
void makeFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) failed("can't make " + dir.string(), errno);
  flushFolder(dir.parent_path());
}

class IncomingFile final : public SaveBytes::Incoming {
 public:
  IncomingFile(std::filesystem::path folder) : folder_(std::move(folder)) {
    temp_ = folder_ / "tmp" / (common::randHex(16) + ".part");
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ENOENT) {
      std::error_code ec;
      std::filesystem::create_directories(folder_ / "tmp", ec);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) failed("can't make " + temp_.string(), errno);
  }
  ~IncomingFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (held_ >= 0) ::close(held_);
    // The bytes the blob's name was given stay under that name.
    ::unlink(temp_.c_str());
  }

  void write(std::string_view piece) override {
    while (!piece.empty()) {
      auto n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed("writing a blob", errno);
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void finish(const std::string& sha256) override {
    if (::fsync(fd_) != 0) failed("writing a blob", errno);
    place_ = placeOf(folder_, sha256);
    putInPlace();
  }
  std::int64_t pending() const override { return 0; }
  void settle(bool recorded) override {
    if (place_.empty()) return;
    if (recorded && !inPlace()) putInPlace();
    if (!recorded && own_ && inPlace()) ::unlink(place_.c_str());
  }

 private:
  // Gives these bytes the blob's name, or finds a file of that name there (another upload's
  // of the same bytes, as whole as these), then flushes the folder so that the name lasts.
  // A link rather than a rename keeps the temporary name on the bytes, so they can be put
  // back if the name is taken away before the blob is recorded.
  void putInPlace() {
    if (held_ >= 0) ::close(std::exchange(held_, -1));
    for (int tries = 0;; ++tries) {
      if (::link(temp_.c_str(), place_.c_str()) == 0) {
        own_ = true;
        break;
      }
      if (errno == ENOENT && tries == 0) {
        makeFolder(place_.parent_path());
        continue;
      }
      if (errno != EEXIST) failed("can't keep a blob", errno);
      // Held open, the file keeps its inode number for inPlace to compare.
      held_ = ::open(place_.c_str(), O_RDONLY | O_CLOEXEC);
      if (held_ >= 0) {
        own_ = false;
        break;
      }
      if (errno != ENOENT || tries >= 3) failed("can't keep a blob", errno);
    }
    struct stat st {};
    if (::fstat(own_ ? fd_ : held_, &st) != 0) failed("can't keep a blob", errno);
    inode_ = {st.st_dev, st.st_ino};
    flushFolder(place_.parent_path());
  }
  // Whether the blob's name is still on the file it was flushed with.
  bool inPlace() const {
    struct stat st {};
    return ::stat(place_.c_str(), &st) == 0 && std::pair(st.st_dev, st.st_ino) == inode_;
  }

  std::filesystem::path folder_, temp_, place_;
  int fd_ = -1, held_ = -1;
  bool own_ = false;
  std::pair<dev_t, ino_t> inode_{};
};

class IncomingParts final : public SaveBytes::Incoming {
 public:
  IncomingParts(store::Store& store, std::int64_t now) : store_(store), id_(store.newSaveContent(now)) {}
  ~IncomingParts() override {
    try {
      // Once the store has taken the parts the row has its name, and this finds nothing.
      store_.dropSaveContent(id_);
    } catch (const std::exception& e) {
      common::logLine(std::string("saves: an unfinished upload stays until the next sweep: ") + e.what());
    }
  }

  void write(std::string_view piece) override {
    while (!piece.empty()) {
      std::size_t take = std::min(SaveBytes::kPart - buffer_.size(), piece.size());
      buffer_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (buffer_.size() == SaveBytes::kPart) flush();
    }
  }
  void finish(const std::string&) override {
    if (!buffer_.empty()) flush();
  }
  std::int64_t pending() const override { return id_; }
  void settle(bool) override {}

 private:
  void flush() {
    store_.putSavePart(id_, seq_++, buffer_);
    buffer_.clear();
  }
  store::Store& store_;
  std::int64_t id_;
  std::int64_t seq_ = 0;
  std::string buffer_;
};

class FileReader final : public SaveBytes::Reader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  ~FileReader() override { ::close(fd_); }
  bool read(std::uint64_t offset, std::size_t most, std::string& out) override {
    out.resize(most);
    auto n = ::pread(fd_, out.data(), most, static_cast<off_t>(offset));
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  }

 private:
  int fd_;
};

class PartsReader final : public SaveBytes::Reader {
 public:
  PartsReader(store::Store& store, std::int64_t id) : store_(store), id_(id) {}
  bool read(std::uint64_t offset, std::size_t most, std::string& out) override {
    auto seq = static_cast<std::int64_t>(offset / SaveBytes::kPart);
    if (seq != seq_) {
      auto part = store_.savePart(id_, seq);
      if (!part) return false;
      part_ = std::move(*part);
      seq_ = seq;
    }
    std::size_t skip = offset % SaveBytes::kPart;
    if (skip >= part_.size()) return false;
    out.assign(part_, skip, std::min(most, part_.size() - skip));
    return true;
  }

 private:
  store::Store& store_;
  std::int64_t id_;
  std::int64_t seq_ = -1;
  std::string part_;
};

}  // namespace

SaveBytes::SaveBytes(store::Store& store, std::filesystem::path folder) : store_(store), folder_(std::move(folder)) {}

std::filesystem::path SaveBytes::fileOf(const std::string& sha256) const { return placeOf(folder_, sha256); }

std::unique_ptr<SaveBytes::Incoming> SaveBytes::incoming(std::int64_t now) {
  if (folder_.empty()) return std::make_unique<IncomingParts>(store_, now);
  return std::make_unique<IncomingFile>(folder_);
}

std::unique_ptr<SaveBytes::Reader> SaveBytes::reader(const store::SaveContent& content, const std::string& sha256) {
  if (folder_.empty()) return std::make_unique<PartsReader>(store_, content.id);
  int fd = ::open(fileOf(sha256).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FileReader>(fd);
}

void SaveBytes::remove(const std::string& sha256) {
  if (folder_.empty()) return;
  if (::unlink(fileOf(sha256).c_str()) != 0 && errno != ENOENT) failed("can't remove a blob", errno);
}

void SaveBytes::clearUnfinished() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_ / "tmp", ec);
  // Made here once. The blobs' folders are flushed as they are made; this one's own name
  // must last as well.
  std::filesystem::create_directories(folder_ / "tmp", ec);
  if (!ec) {
    try {
      flushFolder(folder_.parent_path());
    } catch (const store::StoreError& e) {
      common::logLine(e.what());
    }
  }
}

}  // namespace tk::server
