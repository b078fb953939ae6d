// Starting games, starting their installation, and opening their folders.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "client/app.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/url.h"
#include "platform/platform.h"
#include "scan/util.h"

namespace tk::client {

namespace fs = std::filesystem;

std::string_view extensionOf(std::string_view path) {
  auto sep = path.find_last_of("\\/");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

namespace {

// The header of a Windows program: "MZ", and at the offset that its DOS header gives
// (a little-endian 32-bit number at 0x3C) the signature "PE\0\0". `head` is the file's
// beginning.
bool windowsProgramHeader(std::string_view head) {
  if (head.size() < 0x40 || !head.starts_with("MZ")) return false;
  std::uint32_t at = 0;
  for (int i = 3; i >= 0; --i) at = at << 8 | static_cast<unsigned char>(head[0x3C + i]);
  return at <= head.size() - 4 && head.substr(at, 4) == std::string_view("PE\0\0", 4);
}

// Whether the file is a Windows program; only a regular file is opened, so a FIFO named
// .exe can't hold the request up.
bool windowsProgramFile(const std::string& path) {
  constexpr std::size_t kHeadBytes = 64 * 1024;  // real programs put the signature in the first few hundred
  std::error_code ec;
  fs::path file = common::u8path(path);
  if (!fs::is_regular_file(file, ec)) return false;
  std::FILE* f = common::openFile(file, "rb");
  if (!f) return false;
  std::string head(kHeadBytes, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  return windowsProgramHeader(head);
}

bool executableFile(const std::string& path) {
  std::error_code ec;
  auto status = fs::status(common::u8path(path), ec);
  using fs::perms;
  return !ec && fs::is_regular_file(status) &&
         (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// The store addresses the scanners make, each as a fixed text around at most one store
// id. An id is percent-encoded by its scanner, so it is one run of these characters.
bool idCharacters(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~%").find(c) != std::string_view::npos;
  });
}

bool digitsOnly(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

struct AddressForm {
  std::string_view before, after;
  bool openEnded = false;  // the scanner's address goes on past the prefix in a form of its own
  bool (*id)(std::string_view) = idCharacters;
};
constexpr AddressForm kAddressForms[] = {
    // Steam reads whatever follows an app id as commands of its own ("//+connect ...").
    {"steam://rungameid/", "", false, digitsOnly},
    {"steam://install/", "", false, digitsOnly},
    {"com.epicgames.launcher://", "", true},
    {"roblox-player:", "", true},
    {"goggalaxy://openGameView/", ""},
    {"origin2://game/launch?offerIds=", ""},
    {"uplay://launch/", "/0"},
    {"amazon-games://play/", ""},
    {"amazon-games://install/", ""},
    {"itch://install?game_id=", ""},
    {"heroic://launch?appName=", "&runner=legendary"},
    {"heroic://launch?appName=", "&runner=gog"},
    {"heroic://launch?appName=", "&runner=nile"},
    {"heroic://launch?appName=", "&runner=sideload"},
    {"lutris:rungameid/", ""},
};

}  // namespace

bool allowedAddress(std::string_view address) {
  for (const auto& form : kAddressForms) {
    if (!address.starts_with(form.before)) continue;
    if (form.openEnded) return true;
    std::string_view rest = address.substr(form.before.size());
    if (rest.ends_with(form.after) && form.id(rest.substr(0, rest.size() - form.after.size()))) return true;
  }
  return false;
}

common::Expected<void> run(const scan::Launch& launch) {
  // A Windows store's game found in a Wine prefix names its paths as Windows does, or as
  // this system does when they came from where the prefix lies.
  const bool wine = !launch.wine_prefix.empty();
  auto local = [&](const std::string& path) {
    return !wine || path.starts_with('/') ? path : platform::wineToLinuxPath(launch.wine_prefix, path);
  };
  if (launch.kind == "exe") {
    const std::string program = local(launch.target);
    // A Windows program; on Linux also a file of this system's own that may be run (a
    // native game that itch installed).
    bool windowsProgram = common::equalFoldASCII(extensionOf(launch.target), ".exe");
    if (!windowsProgram && !(scan::kHost == scan::Flavour::Posix && !wine && executableFile(program)))
      return common::fail("not a program");
    if (!scan::exists(program)) return common::fail("the program isn't there any more, rescan");
    if (windowsProgram && !windowsProgramFile(program)) return common::fail("this file isn't a Windows program");
    // On Linux a Windows program runs in Wine, in the store's prefix or the user's own, and
    // is never handed to the system to run: a file named .exe may be a script.
    if (wine || (windowsProgram && scan::kHost == scan::Flavour::Posix)) {
      std::vector<std::string> args{launch.target};
      args.insert(args.end(), launch.args.begin(), launch.args.end());
      fs::path dir = launch.dir.empty() ? common::u8path(program).parent_path() : common::u8path(local(launch.dir));
      return platform::startInWine(wine ? launch.wine_prefix : platform::defaultWinePrefix(), args, dir);
    }
    return platform::startExe(common::u8path(launch.target), launch.args, common::u8path(launch.dir));
  }
  if (launch.kind == "url") {
    if (!allowedAddress(launch.target)) return common::fail("blocked link");
    if (wine) return platform::startInWine(launch.wine_prefix, {"start", launch.target}, {});
    return platform::openAddress(launch.target, launch.flatpak);
  }
  if (launch.kind == "shell") {
    std::string ext = common::unicodeLower(extensionOf(launch.target));
    if (ext != ".lnk" && ext != ".url") return common::fail("not a shortcut");
    return platform::shellOpen(launch.target);
  }
  return common::fail("unknown launch type");
}

std::shared_ptr<const scan::Game> App::find(const std::string& gid) {
  auto library = lastScan();
  if (!library) return nullptr;
  for (const auto& g : library->games)
    if (g.gid == gid) return std::shared_ptr<const scan::Game>(library, &g);  // shares the library's life
  return nullptr;
}

std::shared_ptr<const scan::Game> App::findLaunchable(const std::string& gid) {
  if (auto g = find(gid); g && (g->launch || !g->folder.empty())) return g;
  (void)Scan(Clock::now() + kLookupScanTime);
  return find(gid);
}

namespace {

// The gid of a request body; empty when the body can't be read.
std::optional<std::string> gidOf(const Request& req) {
  auto body = readJSON(req);
  std::optional<std::string> gid;
  if (!body || !body->is_object() || !readMember(*body, "gid", gid)) return std::nullopt;
  return gid.value_or("");
}

}  // namespace

void App::launch(const Request& req, Response& res) {
  auto gid = gidOf(req);
  if (!gid) return jsonErr(res, 400, "invalid JSON");
  auto game = findLaunchable(*gid);
  if (!game) return jsonErr(res, 404, "this game isn't on this PC");
  const auto& how = !game->installed && game->install ? game->install : game->launch;
  if (!how) return jsonErr(res, 400, "Tarnek Launcher doesn't know how to start this one (is its launcher installed?)");
  if (auto started = run(*how); !started) return jsonErr(res, 500, "couldn't start it: " + started.error().message);
  if (game->installed) {
    play_->watch(game->gid, watchedFolder(*game));
    // The account learns that the game was played; nobody waits for its answer.
    background_.start([this, path = "/api/library/" + common::escapePathSegment(game->gid) + "/played"] {
      (void)call(Clock::time_point::max(), "POST", path);
    });
  }
  writeJSON(res, 200, common::Json{{"ok", true}, {"installing", !game->installed}});
}

void App::playing(const Request&, Response& res) {
  common::Json list = common::Json::array();
  for (const auto& p : play_->playing()) list.push_back({{"gid", p.gid}, {"since", p.since}});
  res.set_header("Cache-Control", "no-store");
  writeJSON(res, 200, common::Json{{"playing", list}});
}

common::Expected<void> App::sendPlay(const std::vector<PlaySession>& sessions) {
  if (cfg_->session().empty()) return common::fail("not signed in");
  auto answer = call(Clock::now() + std::chrono::seconds(60), "POST", "/api/play",
                     common::Json{{"sessions", sessions}}.dump(), "application/json");
  if (!answer) return std::unexpected(answer.error());
  return {};
}

void App::install(const Request& req, Response& res) {
  auto game = findLaunchable(gidOf(req).value_or(""));
  if (!game || !game->install) return jsonErr(res, 400, "install it from its own launcher");
  if (auto started = run(*game->install); !started) return jsonErr(res, 500, started.error().message);
  writeJSON(res, 200, common::Json{{"ok", true}});
}

void App::openFolder(const Request& req, Response& res) {
  auto game = findLaunchable(gidOf(req).value_or(""));
  if (!game || game->folder.empty()) return jsonErr(res, 404, "no folder for this game");
  std::error_code ec;
  if (!fs::is_directory(common::u8path(game->folder), ec)) return jsonErr(res, 404, "the folder isn't there");
  (void)platform::shellOpen(game->folder);
  writeJSON(res, 200, common::Json{{"ok", true}});
}

BackgroundTasks::~BackgroundTasks() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [this] { return running_ == 0; });
}

void BackgroundTasks::start(std::function<void()> task) {
  {
    std::scoped_lock lock(mu_);
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::scoped_lock lock(mu_);
    --running_;
    done_.notify_all();
  }).detach();
}

}  // namespace tk::client
