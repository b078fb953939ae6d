#include "saves_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/hex.h"
#include "common/log.h"

namespace tk::server {
namespace {

[[noreturn]] void failed(const std::string& what, int err) {
  throw store::StoreError("saves: " + what + ": " + std::strerror(err),
                          err == ENOSPC || err == EDQUOT ? store::StoreError::DiskFull : store::StoreError::Failed);
}

class IncomingFile final : public SaveBytes::Incoming {
 public:
  IncomingFile(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_ / "tmp", ec);
    temp_ = folder_ / "tmp" / (common::randHex(16) + ".part");
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) failed("can't make " + temp_.string(), errno);
  }
  ~IncomingFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlink(temp_.c_str());
  }

  void write(std::string_view piece) override {
    while (!piece.empty()) {
      auto n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed("writing a blob", errno);
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void finish() override {
    if (::fsync(fd_) != 0) failed("writing a blob", errno);
  }
  std::int64_t pending() const override { return 0; }
  void place(const std::string& sha256) override {
    auto dir = folder_ / sha256.substr(0, 2);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) failed("can't make " + dir.string(), ec.value());
    if (::rename(temp_.c_str(), (dir / sha256).c_str()) != 0) failed("can't keep a blob", errno);
    placed_ = true;
    // The rename itself lasts once the folder is on the disk too.
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }

 private:
  std::filesystem::path folder_, temp_;
  int fd_ = -1;
  bool placed_ = false;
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
  void finish() override {
    if (!buffer_.empty()) flush();
  }
  std::int64_t pending() const override { return id_; }
  void place(const std::string&) override {}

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

std::filesystem::path SaveBytes::fileOf(const std::string& sha256) const {
  return folder_ / sha256.substr(0, 2) / sha256;
}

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
}

}  // namespace tk::server
