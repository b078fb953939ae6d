// Self-update: the check for a newer signed release, its installation beside the
// running executable, and the removal of the executable an update left behind.
#include "client/update_flow.h"

#include <cstring>
#include <fstream>
#include <thread>

#include "client/app.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "platform/platform.h"
#include "update/release.h"

namespace tk::client {

namespace fs = std::filesystem;

namespace {

constexpr auto kCheckTime = std::chrono::seconds(15);
constexpr auto kInstallTime = std::chrono::minutes(10);
// Gives the answer to the install request time to leave before the program quits.
constexpr auto kRestartPause = std::chrono::milliseconds(700);
// One byte above the largest size allowed, so a download that is too long still shows as too long
// in the byte count, while reading stops there.
constexpr std::int64_t kReadCap = update::kMaxExeSize + 1;

}  // namespace

void removeOldExe(const fs::path& exe, int tries, std::chrono::milliseconds wait) {
  fs::path old = exe;
  old += ".old";
  for (int i = 0; i < tries; ++i) {
    std::error_code ec;
    // Looks at the name itself without following a link, so a link whose target is gone still
    // counts as present and gets removed.
    if (!fs::exists(fs::symlink_status(old, ec))) return;
    if (fs::remove(old, ec) && !ec) return;
    if (i + 1 < tries) std::this_thread::sleep_for(wait);
  }
}

void CleanOldExe() {
  if (auto exe = platform::executablePath()) removeOldExe(*exe);
}

// Has three outcomes: an error, an empty optional when the server offers no release, or the
// manifest for this system. A null answer leaves both strings empty and so counts as no release.
common::Expected<std::optional<update::Manifest>> App::latest(Clock::time_point deadline) {
  // Older servers know no systems and answer with Windows's release, which the manifest's
  // own word then refuses.
  auto info = call(deadline, "GET", "/api/update?system=" + std::string(update::kOwnSystem));
  if (!info) return std::unexpected(info.error());
  std::string manifest, sig;
  if (!info->is_null() && (!info->is_object() || !common::readMember(*info, "manifest", manifest) ||
                           !common::readMember(*info, "sig", sig)))
    return common::fail("unexpected answer to the release check");
  if (manifest.empty()) return std::optional<update::Manifest>();
  // The signature is checked over the manifest text as it arrived, before anything in it is used;
  // ForSystem then works only on a verified manifest.
  auto m = update::Verify(ReleaseKey, manifest, sig);
  if (!m) return std::unexpected(m.error());
  auto ours = update::ForSystem(std::move(*m), update::kOwnSystem);
  if (!ours) return std::unexpected(ours.error());
  return std::optional<update::Manifest>(std::move(*ours));
}

// Answers 200 even when the check fails: the reason goes into "error" and "available" stays false.
void App::checkUpdate(const Request&, Response& res) {
  auto found = latest(Clock::now() + kCheckTime);
  common::Json body{{"current", Version}, {"available", false}};
  if (!found) {
    body["error"] = found.error().message;
  } else if (*found) {
    const auto& m = **found;
    body["version"] = m.version;
    body["notes"] = m.notes;
    body["size"] = m.size;
    // A "dev" build still reports the release it found but never offers it.
    body["available"] = Version != "dev" && update::Newer(m.version, Version);
  }
  writeJSON(res, 200, body);
}

namespace {

// Streams the download into a file while hashing it; at most the cap is read.
struct Download {
  std::ofstream out;
  common::Sha256Stream hash;
  std::int64_t count = 0;
  bool capped = false, writeFailed = false;
};

}  // namespace

void App::installUpdate(const Request&, Response& res) {
  // The exchange sets the flag and reads its former value in one step, so of two simultaneous
  // requests just one goes on.
  if (installing_.exchange(true)) return jsonErr(res, 409, "an update is already being installed");
  // Clears the flag on every early return below, so a failed installation can be tried again; keep
  // is set once the new executable is in place.
  struct Done {
    std::atomic<bool>& flag;
    bool keep = false;
    ~Done() {
      if (!keep) flag = false;
    }
  } done{installing_};

  auto deadline = Clock::now() + kInstallTime;
  // The manifest is fetched and verified again here, so the installation doesn't depend on an
  // earlier check.
  auto found = latest(deadline);
  if (!found || !*found) return jsonErr(res, 502, "no update found");
  const update::Manifest m = **found;
  if (!update::Newer(m.version, Version)) return jsonErr(res, 400, "you already have the newest version");
  auto server = serverURL();
  if (!server) return jsonErr(res, 503, server.error().message);
  auto exe = platform::executablePath();
  if (!exe) return jsonErr(res, 500, exe.error().message);
  // Both names sit in the executable's own folder, so the swap further down needs only renames
  // there.
  fs::path E = *exe, fresh = E, old = E;
  fresh += ".new";
  old += ".old";

  std::string base = cfg_->get().server_url;
  while (base.ends_with('/')) base.pop_back();
  Download dl;
  dl.out.open(fresh, std::ios::binary | std::ios::trunc);
  if (!dl.out) return jsonErr(res, 500, "can't write the update next to the app: " + std::string(std::strerror(errno)));
  long status = 0;
  common::StreamHandlers handlers;
  handlers.onHeaders = [&](long st, const std::string&, const common::Headers&) { status = st; };
  handlers.onData = [&](std::string_view data) {
    // The body of an error answer is neither hashed nor written.
    if (status != 200) return false;
    // With 10 bytes left to the cap and a piece of 16, the first 10 are kept and capped is set,
    // which ends the transfer.
    if (dl.count + static_cast<std::int64_t>(data.size()) > kReadCap) {
      data = data.substr(0, static_cast<std::size_t>(kReadCap - dl.count));
      dl.capped = true;
    }
    dl.hash.update(data);
    dl.count += static_cast<std::int64_t>(data.size());
    if (!dl.out.write(data.data(), static_cast<std::streamsize>(data.size()))) dl.writeFailed = true;
    return !dl.capped && !dl.writeFailed;
  };
  // Its own client: none of the account server's headers, no session, ten minutes.
  auto got = common::stream({.method = "GET", .url = base + "/api/update/download?system=" + std::string(update::kOwnSystem),
                             .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kInstallTime),
                             .followRedirects = true},
                            handlers);
  // Closing writes out what the stream still buffers, so a full disk can show only here; it must
  // come before the fail() test and the renames.
  dl.out.close();
  std::error_code ec;
  auto discard = [&] { fs::remove(fresh, ec); };
  // Tested before the transfer's result, because a failed write also stops the transfer and would
  // otherwise be reported as a failed download.
  if (dl.writeFailed || dl.out.fail()) {
    discard();
    return jsonErr(res, 500, "can't write the update next to the app: " + std::string(std::strerror(errno)));
  }
  // A transfer stopped at the cap isn't a failed download; it goes on to CheckExe with its
  // oversized count.
  if ((!got && !dl.capped) || status != 200) {
    discard();
    return jsonErr(res, 502, "download failed");
  }
  // The size and digest are held against the signed manifest before the installed executable is
  // touched.
  if (auto ok = update::CheckExe(m, dl.count, common::hexEncode(dl.hash.finish())); !ok) {
    discard();
    return jsonErr(res, 502, "update refused: " + ok.error().message);
  }
  fs::permissions(fresh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace, ec);

  fs::remove(old, ec);
  // The running executable is moved aside, not overwritten: Windows lets a running program's file
  // be renamed but not replaced. Until the next rename succeeds, no file has the program's name.
  fs::rename(E, old, ec);
  if (ec) {
    std::string why = ec.message();
    discard();
    return jsonErr(res, 500, "can't replace the app: " + why);
  }
  // If the new file can't take the name, the former executable is moved back to it.
  fs::rename(fresh, E, ec);
  if (ec) {
    std::string why = ec.message();
    std::error_code back;
    fs::rename(old, E, back);
    return jsonErr(res, 500, "can't replace the app: " + why);
  }
  writeJSON(res, 200, common::Json{{"ok", true}, {"version", m.version}});
  done.keep = true;  // the program ends; no second installation may start
  // Runs in the background so that this handler can return and its answer be sent. The path is
  // captured by value because the locals are gone by then, and RestartExe is set before Quit is
  // raised so that it is ready when the shutdown begins.
  background_.start([this, E] {
    std::this_thread::sleep_for(kRestartPause);
    RestartExe = E;
    Quit().raise();
  });
}

}  // namespace tk::client
