// A player's saves kept in the account: blobs named by their SHA-256, kept once per user
// within the user's space, and versions of a game's saves naming them. Only the owner
// ever reads or lists them. A blob's body is hashed and stored as it arrives, never held
// whole; a version's ZIP is made as it is sent.
#include <archive.h>
#include <archive_entry.h>

#include <set>

#include "api.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "common/log.h"
#include "common/text.h"
#include "saves.h"

namespace tk::server {
namespace {

// A version may have twice as many files as this, so a program checking the largest one may need
// two requests. The refusals in savesMissing and readFiles spell these two limits out in words and
// have to change with them.
constexpr std::size_t kMostNames = 10'000;
constexpr std::size_t kMostFiles = 20'000;
// Counted in bytes, not characters, since it is compared with the string's size().
constexpr std::size_t kMaxGid = 200;
constexpr std::size_t kPiece = 1 << 20;  // what a download reads and sends at a time
// Bytes nobody has any more stay this long for the downloads under way; uploads that no
// version names are the user's this long.
constexpr std::int64_t kKeepOrphaned = 6 * 3600;
// Blobs are uploaded before the version that names them, so this is the time a program has from
// its first upload to that version. Too short a time would let the sweep take blobs from a backup
// still under way.
constexpr std::int64_t kKeepUnnamed = 24 * 3600;

// A malformed game, a malformed version number and a version the user doesn't have all get this
// one text.
constexpr const char* kNoSuchSaves = "no such saves";
constexpr const char* kBadPath = "a file's path isn't one this program can restore";

// The list comes from v.files as it stands, so a caller passing true needs a version read with its
// files. Lists of versions pass false and still show files_count.
common::Json versionJSON(const store::SaveVersion& v, bool files) {
  common::Json j{{"id", v.id},           {"gid", v.gid},   {"pc_id", v.pc_id},
                 {"pc_name", v.pc_name}, {"made_at", v.made_at}, {"base", v.base},
                 {"size", v.size},       {"files_count", v.files_count}, {"kept", v.kept}};
  if (files) {
    common::Json list = common::Json::array();
    for (const auto& f : v.files) list.push_back({{"path", f.path}, {"sha256", f.sha256}, {"size", f.size}, {"mtime", f.mtime}});
    j["files"] = std::move(list);
  }
  return j;
}

// `used` is what is stored already, without the refused upload, so the first figure can well be
// below the second.
std::string quotaText(std::int64_t used, std::int64_t quota) {
  return "your saves would use more than your space (" + sizeText(used) + " of " + sizeText(quota) + ")";
}

// A float such as 1.0 is refused. An unsigned value above the signed range turns negative in the
// conversion, so with a `min` of 0 it is refused too. `out` is written even when the answer is
// false.
bool wholeNumber(const common::Json& j, std::int64_t min, std::int64_t& out) {
  if (!j.is_number_integer()) return false;
  out = j.get<std::int64_t>();
  return out >= min;
}

// The files of a version's body; a refusal's text otherwise.
std::optional<std::string> readFiles(const common::Json& list, std::vector<store::SaveFile>& out) {
  // On a refusal `out` keeps the files read so far, so the caller must drop it and not use it.
  if (!list.is_array()) return "send files: a list of path, sha256, size and mtime";
  if (list.size() > kMostFiles) return "a version has at most 20000 files";
  // Duplicates are looked for by pathKey and not by the path as sent, so two spellings with one
  // key count as the same file and refuse the whole version.
  std::set<std::string> keys;
  for (const auto& f : list) {
    if (!f.is_object()) return "send files: a list of path, sha256, size and mtime";
    auto path = f.find("path"), sha = f.find("sha256"), size = f.find("size"), mtime = f.find("mtime");
    store::SaveFile file;
    // The find results are tested before they are dereferenced, so the order of these conditions
    // matters. A size can't be negative; an mtime can, for a file dated before 1970.
    if (path == f.end() || sha == f.end() || size == f.end() || mtime == f.end() || !path->is_string() ||
        !sha->is_string() || !wholeNumber(*size, 0, file.size) || !mtime->is_number_integer())
      return "send files: a list of path, sha256, size and mtime";
    file.path = path->get<std::string>();
    file.sha256 = sha->get<std::string>();
    file.mtime = mtime->get<std::int64_t>();
    if (!validSavePath(file.path) || !keys.insert(pathKey(file.path)).second) return std::string(kBadPath);
    if (!validSha256(file.sha256)) return "a file's sha256 isn't 64 lower-case hexadecimal digits";
    out.push_back(std::move(file));
  }
  return std::nullopt;
}

// A version's ZIP, made as it goes out: each file's header, then its bytes a piece at a
// time, then the central directory. libarchive writes to a stream that can't seek, so
// each entry's sizes and CRC follow its data.
class ZipStream {
 public:
  // The store and the bytes are held by reference and must outlive the stream. Nothing is read
  // here: the first blob is opened by the first call to next.
  ZipStream(store::Store& store, SaveBytes& bytes, std::vector<store::SaveFile> files)
      : store_(store), bytes_(bytes), files_(std::move(files)), a_(archive_write_new()) {
    archive_write_set_format_zip(a_);
    // Saves are mostly small or already compressed; stored entries keep the download
    // as fast as the disk.
    archive_write_set_format_option(a_, "zip", "compression", "store");
    // Without blocking, libarchive hands over its output as it makes it, so a step's bytes are in
    // out_ when that step ends and don't wait for a block to fill.
    archive_write_set_bytes_per_block(a_, 0);
    archive_write_open(a_, this, nullptr, &ZipStream::collect, nullptr);
  }
  // A download given up halfway arrives here with the archive still open. archive_write_free
  // closes it first and may call collect, which works because out_ lives until this body has
  // ended. entry_ is null if no file was opened.
  ~ZipStream() {
    archive_write_free(a_);
    archive_entry_free(entry_);
  }
  // libarchive keeps `this` as the callback's data, so the object has to stay at one address.
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;

  // The next bytes of the ZIP into `out`; false when a blob can't be read. `ended` once
  // the whole ZIP has been given.
  bool next(std::string& out, bool& ended) {
    // Each call takes one step: a header, a piece or the ending. A file of 2.5 MiB read in full
    // pieces takes four calls, one for its header and three for 1, 1 and 0.5 MiB, the last of
    // which also finishes the entry. After the last file one more call closes the archive, which
    // writes the central directory. A version without files goes straight to that.
    out_.clear();
    ended = false;
    if (index_ == files_.size()) {
      if (archive_write_close(a_) != ARCHIVE_OK) return false;
      ended = true;
    } else if (!reader_) {
      if (!open(files_[index_])) return false;
    } else {
      const auto& f = files_[index_];
      std::size_t most = std::min<std::uint64_t>(kPiece, static_cast<std::uint64_t>(f.size) - offset_);
      // An empty file has nothing to read and is finished here, on the call after its header.
      if (most > 0) {
        if (!reader_->read(offset_, most, piece_)) return false;
        if (archive_write_data(a_, piece_.data(), piece_.size()) < 0) return false;
        offset_ += piece_.size();
      }
      if (offset_ == static_cast<std::uint64_t>(f.size)) {
        if (archive_write_finish_entry(a_) != ARCHIVE_OK) return false;
        // A null reader_ is what tells the next call to write the following file's header, so it
        // is reset together with the step to the next index.
        reader_.reset();
        ++index_;
      }
    }
    // The caller's old buffer comes back in exchange and is cleared at the next call, so its
    // memory is used again.
    out.swap(out_);
    return true;
  }

 private:
  // Returning the full count tells libarchive that all of it was taken.
  static la_ssize_t collect(archive*, void* self, const void* data, size_t n) {
    static_cast<ZipStream*>(self)->out_.append(static_cast<const char*>(data), n);
    return static_cast<la_ssize_t>(n);
  }

  // The content is found by its hash alone, with no user in the question. The files given to the
  // constructor must therefore come from a version already read for its owner.
  bool open(const store::SaveFile& f) {
    auto content = store_.saveContent(f.sha256);
    if (!content) return false;
    reader_ = bytes_.reader(*content, f.sha256);
    if (!reader_) return false;
    offset_ = 0;
    if (!entry_) entry_ = archive_entry_new();
    // One entry serves all the files; clearing it keeps a field of the previous file from reaching
    // this header.
    archive_entry_clear(entry_);
    archive_entry_set_pathname_utf8(entry_, zipEntryName(f.path).c_str());
    archive_entry_set_filetype(entry_, AE_IFREG);
    archive_entry_set_perm(entry_, 0644);
    archive_entry_set_size(entry_, f.size);
    archive_entry_set_mtime(entry_, f.mtime, 0);
    // A mere warning from libarchive counts as a failure as well.
    return archive_write_header(a_, entry_) == ARCHIVE_OK;
  }

  store::Store& store_;
  SaveBytes& bytes_;
  std::vector<store::SaveFile> files_;
  archive* a_;
  archive_entry* entry_ = nullptr;
  // The file being sent; equal to files_.size() once only the ending is left.
  std::size_t index_ = 0;
  std::unique_ptr<SaveBytes::Reader> reader_;
  std::uint64_t offset_ = 0;
  std::string out_, piece_;
};

}  // namespace

// On false the answer is already written and the caller just returns. The library is not asked, so
// saves stay within reach after their game has left it. validUTF8 gives back a different string
// for malformed text, hence the comparison.
bool Api::saveGidSegment(Call& call) {
  const std::string& gid = call.segments.at(0);
  if (gid.empty() || gid.size() > kMaxGid || common::validUTF8(gid) != gid) {
    common::jsonErr(call.res, 404, kNoSuchSaves);
    return false;
  }
  return true;
}

bool Api::saveVersionSegments(Call& call, std::int64_t& id) {
  if (!saveGidSegment(call)) return false;
  const std::string& s = call.segments.at(1);
  // Eighteen digits at most stay below the largest 64-bit number, about 9.2 * 10^18, so stoll
  // can't throw. The digits-only test also keeps out signs and spaces.
  bool ok = !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
  id = ok ? std::stoll(s) : 0;
  // Zero must not pass: deleteVersions takes it to mean the whole game.
  if (id > 0) return true;
  common::jsonErr(call.res, 404, kNoSuchSaves);
  return false;
}

// The first step of a backup: the program asks which blobs to send, uploads them through
// putSaveBlob, then calls makeSaveVersion, which reports again any that are missing.
void Api::savesMissing(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto list = body.find("sha256");
  if (list == body.end() || !list->is_array()) return common::jsonErr(call.res, 400, "send sha256: a list of names");
  if (list->size() > kMostNames) return common::jsonErr(call.res, 400, "at most 10000 names at once");
  std::vector<std::string> names;
  for (const auto& n : *list) {
    if (!n.is_string() || !validSha256(n.get<std::string>()))
      return common::jsonErr(call.res, 400, "a name isn't 64 lower-case hexadecimal digits");
    names.push_back(n.get<std::string>());
  }
  common::writeJSON(call.res, 200, {{"missing", store_->missingBlobs(call.who->user.id, names)}});
}

// Refuses what it can from the name and the declared length alone. Without a Content-Length the
// size counts as 0 here, and putSaveBlob's own count and storeBlob decide later.
bool Api::saveBlobHeader(Call& call) {
  const std::string& name = call.segments.at(0);
  if (!validSha256(name)) {
    common::jsonErr(call.res, 400, "a blob's name is its SHA-256: 64 lower-case hexadecimal digits");
    return false;
  }
  auto declared = common::parseInt64(call.req.get_header_value("Content-Length"));
  if (declared && *declared > opt_.savesMaxFile) {
    common::jsonErr(call.res, 413, "this file is too big to back up");
    return false;
  }
  std::int64_t user = call.who->user.id;
  // Bytes the user has already take no more space, so they pass even when the quota is full.
  if (store_->hasBlob(user, name)) return true;
  std::int64_t used = store_->savesUsed(user);
  // Filling the space exactly is allowed: with 900 of 1000 used, 100 more pass and 101 don't. The
  // second test is for a quota of 0, where an empty file would otherwise get through as 0 > 0 is
  // false.
  if (used + declared.value_or(0) > opt_.savesQuota || opt_.savesQuota == 0) {
    common::jsonErr(call.res, 413, quotaText(used, opt_.savesQuota));
    return false;
  }
  return true;
}

void Api::putSaveBlob(Call& call) {
  const std::string& name = call.segments.at(0);
  std::int64_t user = call.who->user.id;
  // For answers given while part of the body may be unread: on a connection kept open, those bytes
  // would be taken for the next request.
  auto refuse = [&](int status, const std::string& message) {
    // What is left of the body is not read.
    call.res.set_header("Connection", "close");
    common::jsonErr(call.res, status, message);
  };
  // An empty file comes without a body to stream, and without the look at its header.
  if (!call.stream && !saveBlobHeader(call)) return;
  bool had = store_->hasBlob(user, name);

  // Bytes the user has already are only hashed.
  auto incoming = had ? nullptr : saveBytes_->incoming(now());
  common::Sha256Stream hash;
  std::int64_t size = 0;
  bool tooBig = false;
  // A write that fails (the disk full) ends the upload, but the rest of the body is still
  // read, so that the sender gets the answer rather than a connection cut under it.
  std::exception_ptr unwritten;
  auto receive = [&](const char* data, std::size_t n) {
    size += static_cast<std::int64_t>(n);
    // Tested before the piece is hashed or written, so nothing beyond the limit is stored. The
    // count goes on after a failed write, which keeps the limit in force while the rest is
    // drained.
    if (size > opt_.savesMaxFile) {
      tooBig = true;
      return false;
    }
    if (unwritten) return true;
    hash.update({data, n});
    try {
      if (incoming) incoming->write({data, n});
    } catch (const store::StoreError&) {
      unwritten = std::current_exception();
      incoming.reset();
    }
    return true;
  };
  bool read = call.stream ? (*call.stream)(receive) : receive(call.req.body.data(), call.req.body.size());
  if (tooBig) return refuse(413, "this file is too big to back up");
  // Comes before the test of `read`, so that a failed write is reported as such and not as an
  // upload cut short.
  if (unwritten) std::rethrow_exception(unwritten);
  if (!read) return refuse(400, "the upload was cut short");
  // Checked even for a blob the user had, so a 204 means that the bytes sent match the name. The
  // body was read to its end, so the connection can stay open.
  if (common::hexEncode(hash.finish()) != name) return common::jsonErr(call.res, 400, "the file doesn't match its name");
  if (incoming) {
    // The upload is finished under its name before storeBlob records it, and the callback tells
    // `incoming` whether it was recorded. The quota is tested again with the size that really
    // arrived, as other uploads may have used the space meanwhile.
    incoming->finish(name);
    std::int64_t used = 0;
    auto outcome = store_->storeBlob(user, name, size, opt_.savesQuota, now(), incoming->pending(),
                                     [&](bool recorded) { incoming->settle(recorded); }, used);
    if (outcome == store::BlobOutcome::OverQuota) return common::jsonErr(call.res, 413, quotaText(used, opt_.savesQuota));
  }
  call.res.status = 204;
}

void Api::getSaveBlob(Call& call) {
  const std::string& name = call.segments.at(0);
  // The name is checked before the store is asked, and the lookup is by user, so another player's
  // blob gets the same 404 as one that doesn't exist.
  auto content = validSha256(name) ? store_->namedBlob(call.who->user.id, name) : std::nullopt;
  auto reader = content ? saveBytes_->reader(*content, name) : nullptr;
  if (!reader) return common::jsonErr(call.res, 404, "no such file");
  call.res.status = 200;
  // The name is the hash of the content, so the bytes under this address can't change and a
  // browser may keep them for a year without asking.
  call.res.set_header("Cache-Control", "private, max-age=31536000, immutable");
  // The provider is kept in a std::function, which must be copyable, so the reader moves from its
  // unique owner to a shared one.
  std::shared_ptr<SaveBytes::Reader> from = std::move(reader);
  call.res.set_content_provider(
      static_cast<std::size_t>(content->size), "application/octet-stream",
      [from, busy = call.busy, piece = std::make_shared<std::string>()](std::size_t offset, std::size_t length,
                                                                       common::DataSink& sink) {
        // A call sends at most one piece; the server calls again with a later offset until the
        // whole size has gone out.
        if (!from->read(offset, std::min(length, kPiece), *piece)) return false;
        return sink.write(piece->data(), piece->size());
      });
}

void Api::listSaves(Call& call) {
  common::Json games = common::Json::array();
  for (const auto& g : store_->savedGames(call.who->user.id))
    games.push_back({{"gid", g.latest.gid}, {"latest", versionJSON(g.latest, false)}, {"versions", g.versions}, {"size", g.size}});
  // `used` is asked of the store and not summed from the games: a blob shared by several is kept
  // once, so their sizes need not add up to it.
  call.res.set_header("Cache-Control", "no-store");
  common::writeJSON(call.res, 200,
                    {{"games", std::move(games)}, {"used", store_->savesUsed(call.who->user.id)}, {"quota", opt_.savesQuota}});
}

void Api::makeSaveVersion(Call& call) {
  if (!saveGidSegment(call)) return;
  common::Json body;
  if (!bodyObject(call, body)) return;
  store::SaveVersion v{.gid = call.segments.at(0), .made_at = now()};
  auto pcId = body.find("pc_id"), pcName = body.find("pc_name"), base = body.find("base"), files = body.find("files");
  if (pcId == body.end() || !pcId->is_string() || !validPcId(pcId->get<std::string>()))
    return common::jsonErr(call.res, 400, "pc_id is 1 to 64 letters, digits and dashes");
  v.pc_id = pcId->get<std::string>();
  // A name of another type is left empty and refused by the next check.
  if (pcName != body.end() && pcName->is_string()) v.pc_name = pcName->get<std::string>();
  if (v.pc_name.empty() || common::validUTF8(v.pc_name) != v.pc_name || common::codePoints(v.pc_name) > 100)
    return common::jsonErr(call.res, 400, "pc_name is 1 to 100 characters");
  if (base == body.end() || !wholeNumber(*base, 0, v.base)) return common::jsonErr(call.res, 400, "base is a whole number");
  if (files == body.end()) return common::jsonErr(call.res, 400, "send files: a list of path, sha256, size and mtime");
  if (auto problem = readFiles(*files, v.files)) return common::jsonErr(call.res, 400, *problem);

  // `v` is moved away here; the answers below use what the store gave back.
  auto made = store_->makeVersion(call.who->user.id, std::move(v), opt_.savesVersions);
  // Missing names the blobs to upload before sending the same request again. 200 and 201 tell a
  // version that was there already from a new one. There is no default, so a new outcome needs its
  // own case or the request ends without an answer.
  switch (made.outcome) {
    case store::NewVersion::Missing:
      return common::writeJSON(call.res, 409, {{"error", "some files weren't uploaded"}, {"missing", made.names}});
    case store::NewVersion::WrongSize:
      return common::jsonErr(call.res, 400, "a file's size isn't the size of its upload");
    case store::NewVersion::Same:
      return common::writeJSON(call.res, 200, versionJSON(made.version, true));
    case store::NewVersion::Made:
      return common::writeJSON(call.res, 201, versionJSON(made.version, true));
  }
}

void Api::listSaveVersions(Call& call) {
  if (!saveGidSegment(call)) return;
  common::Json list = common::Json::array();
  // A game without versions gets an empty list, not a 404.
  for (const auto& v : store_->saveVersions(call.who->user.id, call.segments.at(0))) list.push_back(versionJSON(v, false));
  call.res.set_header("Cache-Control", "no-store");
  common::writeJSON(call.res, 200, {{"versions", std::move(list)}});
}

void Api::getSaveVersion(Call& call) {
  std::int64_t id = 0;
  if (!saveVersionSegments(call, id)) return;
  auto v = store_->saveVersion(call.who->user.id, call.segments.at(0), id, true);
  if (!v) return common::jsonErr(call.res, 404, kNoSuchSaves);
  common::writeJSON(call.res, 200, versionJSON(*v, true));
}

void Api::saveVersionZip(Call& call) {
  std::int64_t id = 0;
  if (!saveVersionSegments(call, id)) return;
  std::int64_t user = call.who->user.id;
  auto v = store_->saveVersion(user, call.segments.at(0), id, true);
  if (!v) return common::jsonErr(call.res, 404, kNoSuchSaves);
  auto titles = gameTitles(user);
  auto title = titles.find(v->gid);
  // The game may have left the library or have no title; its gid then names the file.
  std::string name = title != titles.end() && !title->second.empty() ? title->second : v->gid;
  call.res.status = 200;
  call.res.set_header("Content-Disposition", attachmentHeader(zipFileName(name, v->made_at)));
  call.res.set_header("Cache-Control", "private, no-cache");
  // Takes the files out of `v`, so whatever else is needed of the version is read before this
  // line.
  auto zip = std::make_shared<ZipStream>(*store_, *saveBytes_, std::move(v->files));
  // Sent in chunks because the ZIP's length isn't known until it has been made. The 200 is out by
  // the time a blob fails, so all a failure can do is stop the download short of its ending.
  call.res.set_chunked_content_provider(
      "application/zip", [zip, busy = call.busy, piece = std::string()](std::size_t, common::DataSink& sink) mutable {
        bool ended = false;
        if (!zip->next(piece, ended)) {
          common::logLine("saves: a ZIP download stopped: a blob could not be read");
          return false;
        }
        // A chunk of length zero would mean the end of the body, so a step that made no bytes
        // writes nothing.
        if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
        // The last step brings the central directory along with `ended`, so its bytes are written
        // before the body is closed.
        if (ended) sink.done();
        return true;
      });
}

void Api::patchSaveVersion(Call& call) {
  std::int64_t id = 0;
  if (!saveVersionSegments(call, id)) return;
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto kept = body.find("kept");
  if (kept == body.end() || !kept->is_boolean()) return common::jsonErr(call.res, 400, "send kept: true or false");
  auto v = store_->keepVersion(call.who->user.id, call.segments.at(0), id, kept->get<bool>());
  if (!v) return common::jsonErr(call.res, 404, kNoSuchSaves);
  common::writeJSON(call.res, 200, versionJSON(*v, false));
}

void Api::deleteSaveVersion(Call& call) {
  std::int64_t id = 0;
  if (!saveVersionSegments(call, id)) return;
  // `id` is above zero here, thanks to saveVersionSegments, so this can't turn into deleting the
  // whole game.
  if (!store_->deleteVersions(call.who->user.id, call.segments.at(0), id))
    return common::jsonErr(call.res, 404, kNoSuchSaves);
  call.res.status = 204;
}

void Api::deleteSavedGame(Call& call) {
  if (!saveGidSegment(call)) return;
  // The 0 stands for all versions of the game. The result is ignored, so deleting a game again, or
  // one without saves, still answers 204.
  store_->deleteVersions(call.who->user.id, call.segments.at(0), 0);
  call.res.status = 204;
}

void Api::sweepSaves() {
  // The store gets points in time, not durations: at 100000 the limits are 78400 for orphaned
  // bytes and 13600 for unnamed uploads. The delete routes never touch saveBytes_; the bytes of
  // deleted versions go through this callback.
  auto gone = store_->sweepSaveContents(now(), now() - kKeepOrphaned, now() - kKeepUnnamed,
                                        [this](const std::string& sha) { saveBytes_->remove(sha); });
  if (gone > 0) common::logLine("saves: " + std::to_string(gone) + " blobs nobody has any more were removed");
}

}  // namespace tk::server
