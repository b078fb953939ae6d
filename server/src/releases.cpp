// The published release: what GET /api/update tells the program and the landing page,
// the download of the executable, and the upload of a new signed release. The
// executable is streamed to disk while it arrives and hashed on the way; the release is
// published only once its signature and the executable check out.
#include <cstdio>
#include <fstream>

#include "api.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "common/text.h"
#include "update/release.h"

namespace tk::server {
namespace {

constexpr std::size_t kMaxManifest = 64 * 1024;

// One uploaded executable on its way to disk.
struct IncomingExe {
  std::filesystem::path path;
  std::ofstream out;
  common::Sha256Stream hash;
  std::int64_t size = 0;
  bool tooLarge = false;

  ~IncomingExe() {
    out.close();
    if (!path.empty()) std::filesystem::remove(path);  // unless it was kept
  }
};

}  // namespace

void Api::info(Call& call) {
  auto r = store_->release();
  common::writeJSON(call.res, 200, {{"app_version", r ? r->version : ""}});
}

void Api::update(Call& call) {
  auto r = store_->release().value_or(store::Release{});
  common::writeJSON(call.res, 200,
                    {{"version", r.version}, {"size", r.size}, {"manifest", r.manifest}, {"sig", r.sig}, {"notes", r.notes}});
}

void Api::download(Call& call) { serveRelease(call.res, call.busy); }

void Api::serveRelease(Response& res, std::shared_ptr<void> busy) {
  auto r = store_->release();
  auto file = std::make_shared<std::ifstream>();
  if (r) file->open(opt_.data / "releases" / r->file, std::ios::binary);
  if (!r || !*file) return common::jsonErr(res, 404, "no release is published yet");
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"TarnekLauncher.exe\"");
  res.set_header("Cache-Control", "no-cache");
  // The open file keeps its contents even when a newer release replaces it meanwhile.
  res.set_content_provider(
      static_cast<std::size_t>(r->size), "application/octet-stream",
      [file, busy](std::size_t offset, std::size_t length, common::DataSink& sink) {
        char buf[64 * 1024];
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
        auto got = file->gcount();
        return got > 0 && sink.write(buf, static_cast<std::size_t>(got));
      });
}

void Api::publish(Call& call) {
  if (!call.req.is_multipart_form_data() || !call.stream)
    return common::jsonErr(call.res, 400, "send the release as a form with manifest, sig and exe");

  std::string part, manifest, sig;
  bool seen[3] = {};
  IncomingExe exe;
  exe.path = opt_.data / "releases" / ("upload-" + common::hexEncode(common::randomBytes(8)) + ".part");
  exe.out.open(exe.path, std::ios::binary | std::ios::trunc);
  if (!exe.out) throw std::runtime_error("cannot write " + exe.path.string());
  bool fieldTooLarge = false;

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
          exe.size += static_cast<std::int64_t>(len);
          if (exe.size > update::kMaxExeSize) {
            exe.tooLarge = true;
            return false;
          }
          exe.hash.update(piece);
          return static_cast<bool>(exe.out.write(data, static_cast<std::streamsize>(len)));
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
  if (exe.tooLarge || fieldTooLarge) {
    call.res.set_header("Connection", "close");
    return common::jsonErr(call.res, 413, exe.tooLarge ? "the executable is larger than 200 MiB" : "the manifest or signature is too large");
  }
  if (!read) return common::jsonErr(call.res, 400, "the upload was cut short");
  if (!seen[0] || !seen[1] || !seen[2])
    return common::jsonErr(call.res, 400, "send the release as a form with manifest, sig and exe");
  exe.out.flush();
  if (!exe.out) throw std::runtime_error("cannot write " + exe.path.string());
  exe.out.close();

  auto m = update::Verify(opt_.releaseKey, manifest, sig);
  if (!m) return common::jsonErr(call.res, 400, m.error().message);
  if (auto ok = update::CheckExe(*m, exe.size, common::hexEncode(exe.hash.finish())); !ok)
    return common::jsonErr(call.res, 400, ok.error().message);

  std::string file = m->version + "-" + common::hexEncode(common::randomBytes(6)) + ".exe";
  std::filesystem::rename(exe.path, opt_.data / "releases" / file);
  exe.path.clear();
  store::Release r{m->version, exe.size, m->notes, manifest, std::string(common::trimUnicodeSpace(sig)), file};
  if (auto old = store_->publish(r, now()); old && *old != file) {
    std::error_code ec;
    std::filesystem::remove(opt_.data / "releases" / *old, ec);
  }
  log(call.who->user.username, "release published", m->version);
  common::writeJSON(call.res, 200, {{"version", m->version}});
}

}  // namespace tk::server
