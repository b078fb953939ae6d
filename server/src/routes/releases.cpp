// The published releases, one per system: what GET /api/update tells the program and the
// landing page, the download of the executable, and the upload of a new signed release.
// The executable goes into the database in chunks while it arrives and is hashed on the
// way; the release is published only once its signature and the executable check out.
// Programs that name no system are Windows programs from before Linux had releases.
#include <fstream>

#include "api.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "common/log.h"
#include "common/text.h"
#include "update/release.h"

namespace tk::server {
namespace {

constexpr std::size_t kMaxManifest = 64 * 1024;
// The executable is stored and read back in pieces of this size, so that no server
// ever holds a whole one.
constexpr std::size_t kChunk = 1 << 20;
// A replaced executable stays for the downloads under way (the program gives one ten minutes).
constexpr std::int64_t kKeepReplaced = 3600;

// An executable on its way into the database; dropped again unless kept.
class IncomingExe {
 public:
  IncomingExe(store::Store& store, std::int64_t now) : store_(store), id_(store.newExecutable(now)) {}
  ~IncomingExe() {
    if (kept_) return;
    try {
      store_.dropExecutable(id_);
    } catch (const std::exception& e) {
      common::logLine(std::string("an unfinished upload stays until the next release: ") + e.what());
    }
  }
  IncomingExe(const IncomingExe&) = delete;
  IncomingExe& operator=(const IncomingExe&) = delete;

  void write(std::string_view piece) {
    size_ += static_cast<std::int64_t>(piece.size());
    hash_.update(piece);
    while (!piece.empty()) {
      std::size_t take = std::min(kChunk - pending_.size(), piece.size());
      pending_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (pending_.size() == kChunk) flush();
    }
  }
  // Everything written is stored; the executable stays.
  std::int64_t keep() {
    if (!pending_.empty()) flush();
    kept_ = true;
    return id_;
  }
  std::int64_t size() const { return size_; }
  std::string sha256() { return common::hexEncode(hash_.finish()); }

 private:
  void flush() {
    store_.putChunk(id_, seq_++, pending_);
    pending_.clear();
  }

  store::Store& store_;
  std::int64_t id_;
  std::int64_t seq_ = 0;
  std::int64_t size_ = 0;
  std::string pending_;
  common::Sha256Stream hash_;
  bool kept_ = false;
};

// The system a request asks for, Windows's when it names none; none for a system we
// don't know.
std::optional<std::string> askedSystem(const Request& req) {
  if (!req.has_param("system")) return std::string(update::kWindows);
  auto system = req.get_param_value("system");
  if (!update::KnownSystem(system)) return std::nullopt;
  return system;
}

constexpr const char* kUnknownSystem = "there are no releases for that system";

}  // namespace

void Api::info(Call& call) {
  auto r = store_->release(update::kWindows);
  common::writeJSON(call.res, 200, {{"app_version", r ? r->version : ""}});
}

void Api::update(Call& call) {
  auto system = askedSystem(call.req);
  if (!system) return common::jsonErr(call.res, 400, kUnknownSystem);
  auto r = store_->release(*system).value_or(store::Release{});
  common::writeJSON(call.res, 200,
                    {{"version", r.version}, {"size", r.size}, {"manifest", r.manifest}, {"sig", r.sig}, {"notes", r.notes}});
}

void Api::download(Call& call) {
  auto system = askedSystem(call.req);
  if (!system) return common::jsonErr(call.res, 400, kUnknownSystem);
  serveRelease(*system, call.res, call.busy);
}

void Api::serveRelease(std::string_view system, Response& res, std::shared_ptr<void> busy) {
  auto r = store_->release(system);
  if (!r) return common::jsonErr(res, 404, "no release is published yet");
  res.status = 200;
  res.set_header("Content-Disposition", system == update::kWindows ? "attachment; filename=\"TarnekLauncher.exe\""
                                                                   : "attachment; filename=\"TarnekLauncher\"");
  res.set_header("Cache-Control", "no-cache");
  // A chunk at a time; a newer release published meanwhile leaves this one readable.
  res.set_content_provider(
      static_cast<std::size_t>(r->size), "application/octet-stream",
      [store = store_.get(), exe = r->executable, busy](std::size_t offset, std::size_t length, common::DataSink& sink) {
        auto chunk = store->chunk(exe, static_cast<std::int64_t>(offset / kChunk));
        std::size_t skip = offset % kChunk;
        if (!chunk || skip >= chunk->size()) return false;
        return sink.write(chunk->data() + skip, std::min(length, chunk->size() - skip));
      });
}

void Api::publish(Call& call) {
  if (!call.req.is_multipart_form_data() || !call.stream)
    return common::jsonErr(call.res, 400, "send the release as a form with manifest, sig and exe");

  std::string part, manifest, sig;
  bool seen[3] = {};
  IncomingExe exe(*store_, now());
  bool exeTooLarge = false, fieldTooLarge = false;

  bool read = (*call.stream)(
      [&](const common::MultipartFormData& header) {
        part = header.name;
        if (part == "manifest") seen[0] = true;
        if (part == "sig") seen[1] = true;
        if (part == "exe") seen[2] = true;
        return true;
      },
      [&](const char* data, std::size_t len) {
        std::string_view piece(data, len);
        if (part == "exe") {
          if (exe.size() + static_cast<std::int64_t>(len) > update::kMaxExeSize) {
            exeTooLarge = true;
            return false;
          }
          exe.write(piece);
          return true;
        }
        std::string* field = part == "manifest" ? &manifest : part == "sig" ? &sig : nullptr;
        if (!field) return true;  // a part we don't know of is read and dropped
        if (field->size() + len > kMaxManifest) {
          fieldTooLarge = true;
          return false;
        }
        field->append(piece);
        return true;
      });
  if (exeTooLarge || fieldTooLarge) {
    call.res.set_header("Connection", "close");
    return common::jsonErr(call.res, 413, exeTooLarge ? "the executable is larger than 200 MiB" : "the manifest or signature is too large");
  }
  if (!read) return common::jsonErr(call.res, 400, "the upload was cut short");
  if (!seen[0] || !seen[1] || !seen[2])
    return common::jsonErr(call.res, 400, "send the release as a form with manifest, sig and exe");
  auto m = update::Verify(opt_.releaseKey, manifest, sig);
  if (!m) return common::jsonErr(call.res, 400, m.error().message);
  if (!update::KnownSystem(m->system)) return common::jsonErr(call.res, 400, "release.json names a system this server doesn't know");
  if (auto ok = update::CheckExe(*m, exe.size(), exe.sha256()); !ok)
    return common::jsonErr(call.res, 400, ok.error().message);

  store::Release r{m->system, m->version, exe.size(), m->notes, manifest, std::string(common::trimUnicodeSpace(sig)),
                   exe.keep()};
  store_->publish(r, now(), kKeepReplaced);
  log(call.who->user.username, "release published", m->version + " for " + m->system);
  common::writeJSON(call.res, 200, {{"version", m->version}, {"system", m->system}});
}

void Api::adoptReleaseFile() {
  auto file = store_->releaseFile();
  if (!file) return;
  auto path = opt_.data / "releases" / *file;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    common::logLine("the published release's executable is missing: " + path.string());
    return;
  }
  IncomingExe exe(*store_, now());
  std::string buf(kChunk, '\0');
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    exe.write(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  store_->adoptExecutable(exe.keep());
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace tk::server
