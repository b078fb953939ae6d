#pragma once
// Where the bytes of saved files live. With SQLite, a file per blob in the data folder
// (saves/<first two digits>/<sha256>): written under a temporary name, flushed, linked at
// the blob's name and that folder flushed, all before the transaction that records it, so
// that uploads wait on the disk side by side rather than one after another; the
// transaction only checks that the name is still there. Every file at a blob's name was
// flushed before it got the name, so a blob is whole or absent. With PostgreSQL, parts of
// at most 4 MiB in the database, so that every server sharing it serves every blob.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store/store.h"

namespace tk::server {

class SaveBytes {
 public:
  static constexpr std::size_t kPart = 4 << 20;

  // `folder` empty: the bytes go into the database.
  SaveBytes(store::Store& store, std::filesystem::path folder);

  // The bytes of one upload on their way in; dropped unless the store takes them.
  class Incoming {
   public:
    virtual ~Incoming() = default;
    virtual void write(std::string_view piece) = 0;
    // Everything written lasts: in the database, or as the file at the place of `sha256`
    // (the name its bytes were checked against). Runs before the store records the blob.
    virtual void finish(const std::string& sha256) = 0;
    // The content row of the parts (0 for a file).
    virtual std::int64_t pending() const = 0;
    // Inside the transaction that decides on the blob: `recorded`, the file at its place is
    // still there and lasting (put back when something took it meanwhile); else the file
    // this upload put there goes, since no row names those bytes.
    virtual void settle(bool recorded) = 0;
  };
  std::unique_ptr<Incoming> incoming(std::int64_t now);

  // Reads a stored blob from any offset; the bytes stay readable while it is open.
  class Reader {
   public:
    virtual ~Reader() = default;
    // Up to `most` bytes from `offset`; false when they can't be read.
    virtual bool read(std::uint64_t offset, std::size_t most, std::string& out) = 0;
  };
  std::unique_ptr<Reader> reader(const store::SaveContent& content, const std::string& sha256);

  // Takes a blob's file away (nothing to do in the database, whose parts go with their row).
  void remove(const std::string& sha256);
  // Uploads a killed server left behind; makes the folder of uploads under way.
  void clearUnfinished();

 private:
  std::filesystem::path fileOf(const std::string& sha256) const;
  store::Store& store_;
  std::filesystem::path folder_;
};

}  // namespace tk::server
