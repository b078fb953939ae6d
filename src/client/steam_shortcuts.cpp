/*
 * Adds this program to Steam's library as a non-Steam game, for each numbered user folder under
 * Steam's userdata. `App::addToSteam` gathers the Steam folder, the executable and the built-in
 * pictures, and `AddToSteamLibrary` does the work: it prepares each user's new shortcuts.vdf in
 * memory through `WithOurShortcut`, then writes backups, lists and pictures in a second pass. The
 * app id ties the parts together, as it stands in the entry and begins the picture file names.
 * Both uses must therefore derive it from the same quoted executable path and the same name.
 */
#include "client/steam_shortcuts.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "client/app.h"
#include "common/files.h"
#include "common/text.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "scan/vdf_binary.h"

namespace tk::client {

namespace fs = std::filesystem;
using scan::BinaryKV;

namespace {

// Steam's own files are a few kilobytes; one far larger is not one to rewrite.
constexpr std::uintmax_t kMaxShortcutsFile = 16 << 20;
constexpr std::string_view kLaunchOptions = "--big-screen";

// The reflected CRC-32 of zlib and PNG (polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes) {
  // Built once, on the first call: entry i is the remainder of byte i after eight shift steps, so
  // the loop below can take a whole byte at a time.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end, so empty input gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Sets a field of the entry, keeping its place and its key's spelling when it has one.
void setField(BinaryKV& entry, BinaryKV field) {
  if (auto* have = entry.child(field.key)) {
    // The old key is copied first, because the move that follows replaces the whole node, key
    // included.
    field.key = have->key;
    *have = std::move(field);
  } else {
    entry.children.push_back(std::move(field));
  }
}

// The fields that say what the entry starts; the rest (when it was last played, whether
// it is hidden, its tags) stay as the player or Steam left them.
void describe(BinaryKV& entry, const OurShortcut& ours) {
  std::string exe = quotedPath(ours.exe);
  // The id follows from the path, so when the program has moved, the entry gets a new id along
  // with its new Exe.
  setField(entry, BinaryKV::int32("appid", ShortcutAppID(exe, kShortcutName)));
  setField(entry, BinaryKV::text("AppName", std::string(kShortcutName)));
  setField(entry, BinaryKV::text("Exe", exe));
  setField(entry, BinaryKV::text("StartDir", quotedPath(ours.startDir)));
  setField(entry, BinaryKV::text("icon", ours.icon));
  setField(entry, BinaryKV::text("LaunchOptions", std::string(kLaunchOptions)));
}

// Builds a complete entry for a list that has none of ours. `describe` fills the empty block
// first; the defaults after it share no key with those fields, so they can be appended without a
// lookup.
BinaryKV newEntry(std::string key, const OurShortcut& ours) {
  BinaryKV entry = BinaryKV::block(std::move(key));
  describe(entry, ours);
  for (auto field : {BinaryKV::text("ShortcutPath", ""), BinaryKV::int32("IsHidden", 0),
                     BinaryKV::int32("AllowDesktopConfig", 1), BinaryKV::int32("AllowOverlay", 1),
                     BinaryKV::int32("OpenVR", 0), BinaryKV::int32("Devkit", 0), BinaryKV::text("DevkitGameID", ""),
                     BinaryKV::int32("DevkitOverrideAppID", 0), BinaryKV::int32("LastPlayTime", 0),
                     BinaryKV::text("FlatpakAppID", ""), BinaryKV::block("tags")})
    entry.children.push_back(std::move(field));
  return entry;
}

// The next entry's key: one past the highest number in use.
std::string nextKey(const BinaryKV& list) {
  // Gaps aren't filled: keys "0", "1" and "7" give "8", and an empty list gives "0".
  std::uint64_t next = 0;
  for (const auto& e : list.children) {
    std::uint64_t n = 0;
    // Only keys of one to nine digits count. A longer one may wrap `n`, but its value is then
    // ignored.
    bool number = !e.key.empty() && e.key.size() < 10;
    for (char c : e.key) {
      if (c < '0' || c > '9') number = false;
      else n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number && n + 1 > next) next = n + 1;
  }
  return std::to_string(next);
}

}  // namespace

// The id is the CRC-32 of the Exe field, quotes included, followed directly by the name, with the
// top bit set. A checksum of 0x12345678 gives 0x92345678, which is 2452903544 in decimal.
std::uint32_t ShortcutAppID(std::string_view exeField, std::string_view appName) {
  std::string both(exeField);
  both += appName;
  return crc32(both) | 0x80000000u;
}

std::string quotedPath(std::string_view path) { return "\"" + std::string(path) + "\""; }

// Gives the bytes of a shortcuts file that holds our entry, without touching the disk. No file and
// an empty file both start a new list; anything else must parse as a single "shortcuts" block that
// contains only blocks, or an error comes back.
common::Expected<std::string> WithOurShortcut(std::optional<std::string_view> existing, const OurShortcut& ours) {
  std::vector<BinaryKV> doc;
  if (existing && !existing->empty()) {
    auto parsed = scan::ParseBinaryVDF(*existing);
    if (!parsed.nodes) return common::fail(parsed.error);
    doc = std::move(*parsed.nodes);
    if (doc.size() != 1 || doc[0].type != BinaryKV::Block || !common::equalFoldASCII(doc[0].key, "shortcuts"))
      return common::fail("not a shortcuts file (no list of shortcuts)");
    for (const auto& e : doc[0].children)
      if (e.type != BinaryKV::Block) return common::fail("not a shortcuts file (an entry that isn't a block)");
  } else {
    doc.push_back(BinaryKV::block("shortcuts"));
  }
  BinaryKV& list = doc[0];
  for (auto& e : list.children) {
    // Our entry is found by its exact name, not its path, so a program that has moved updates its
    // entry instead of adding a second. Only the first match is changed.
    const BinaryKV* name = e.child("AppName");
    if (name && name->type == BinaryKV::Text && name->value == kShortcutName) {
      describe(e, ours);
      return scan::WriteBinaryVDF(doc);
    }
  }
  list.children.push_back(newEntry(nextKey(list), ours));
  return scan::WriteBinaryVDF(doc);
}

// Lists the user folders, those with names made up of digits. A missing or unreadable userdata
// folder gives an empty list rather than an exception.
std::vector<std::string> steamUsers(const fs::path& steam) {
  std::vector<std::string> users;
  std::error_code ec;
  for (fs::directory_iterator it(steam / "userdata", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = common::pathText(it->path().filename());
    bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    // Folder 0 is Steam's before anyone signs in.
    if (number && name != "0" && it->is_directory(ec)) users.push_back(name);
  }
  // Directory order isn't specified, so sorting gives a fixed one. It goes by text: "10" comes
  // before "9".
  std::sort(users.begin(), users.end());
  return users;
}

namespace {

// One user's list between the two passes: `old` holds the bytes as read and `fresh` those to
// write. `existed` tells an empty file from a missing one, which needs no backup.
struct UserFile {
  fs::path config;
  bool existed = false;
  std::string old, fresh;
};

// The user's shortcuts file, read whole; a missing file is an empty list.
common::Expected<UserFile> readUserFile(const fs::path& config) {
  UserFile f{config};
  fs::path file = config / "shortcuts.vdf";
  std::error_code ec;
  // The status of the path itself, not of what it links to, so a symbolic link is refused below as
  // not regular.
  auto st = fs::symlink_status(file, ec);
  if (ec || !fs::exists(st)) return f;
  if (!fs::is_regular_file(st)) return common::fail("it isn't a regular file");
  // On failure file_size gives the largest possible number, so an unknown size is refused as well.
  // Exactly 16 MiB still passes.
  if (fs::file_size(file, ec) > kMaxShortcutsFile || ec) return common::fail("it is far larger than Steam makes it");
  auto bytes = common::readFile(file);
  if (!bytes) return std::unexpected(bytes.error());
  f.existed = true;
  f.old = std::move(*bytes);
  return f;
}

// These are modes 0644 for files and 0755 for folders.
constexpr fs::perms kSteamFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read;
constexpr fs::perms kSteamDir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;

// A picture goes in unless the player already has one of that name: Steam's own
// "Set custom artwork" writes to the same names, and the player's choice stays.
common::Expected<void> putPicture(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  // A link counts as present even if its target is gone. Pictures from an earlier run stay too, so
  // new artwork doesn't replace them under the same id.
  if (fs::exists(fs::symlink_status(file, ec))) return {};
  return common::writeFileAtomic(file, bytes, kSteamFile);
}

}  // namespace

common::Expected<SteamAdded> AddToSteamLibrary(const AddToSteam& in) {
  std::error_code ec;
  if (in.steam.empty() || !fs::is_directory(in.steam, ec)) return common::fail("Steam isn't installed on this PC");
  // An empty `steamRunning` skips this check. `App::addToSteam` recognises the refusal by its
  // text, so it must go out unchanged.
  if (in.steamRunning && in.steamRunning()) return common::fail(std::string(kSteamRunning));
  auto users = steamUsers(in.steam);
  if (users.empty()) return common::fail("Sign in to Steam once, close it, then try again");

  OurShortcut ours{common::pathText(in.exe), common::pathText(in.exe.parent_path()), {}};
  std::uint32_t appid = ShortcutAppID(quotedPath(ours.exe), kShortcutName);
  std::string id = std::to_string(appid);

  // Every user's file is read and changed before any is written: a damaged one stops
  // them all, and nothing is left half done.
  std::vector<UserFile> files;
  for (const auto& user : users) {
    fs::path config = in.steam / "userdata" / user / "config";
    // Only the icon differs between users: it points into the user's own grid folder, at a file
    // the second pass puts there. The suffix has to match the one in `ourPictures`.
    ours.icon = common::pathText(config / "grid" / (id + "_icon.png"));
    auto f = readUserFile(config);
    // A read error is passed on as `fresh`, so a single check handles both failures, and past it
    // `f` surely holds a value.
    common::Expected<std::string> fresh = f ? WithOurShortcut(f->existed ? std::optional<std::string_view>(f->old)
                                                                         : std::nullopt,
                                                              ours)
                                            : std::unexpected(f.error());
    if (!fresh)
      return common::fail("Steam's list of non-Steam games of user " + user +
                          " can't be read, so nothing was changed: " + fresh.error().message);
    f->fresh = std::move(*fresh);
    files.push_back(std::move(*f));
  }

  for (const auto& f : files) {
    // The folder comes first, since the backup and the list go into its parent.
    if (auto made = common::makeDirs(f.config / "grid", kSteamDir); !made) return std::unexpected(made.error());
    fs::path file = f.config / "shortcuts.vdf";
    if (f.existed) {
      // The backup must succeed before the list is replaced. Each run overwrites it with the list
      // as that run found it.
      if (auto kept = common::writeFileAtomic(f.config / "shortcuts.vdf.tk-backup", f.old, kSteamFile); !kept)
        return common::fail("can't keep a copy of Steam's list: " + kept.error().message);
    }
    if (f.fresh != f.old || !f.existed) {
      if (auto wrote = common::writeFileAtomic(file, f.fresh, kSteamFile); !wrote)
        return common::fail("can't write Steam's list: " + wrote.error().message);
    }
    // The suffix follows the id directly: id 2452903544 with "p.png" makes "2452903544p.png".
    for (const auto& [suffix, bytes] : in.pictures)
      if (auto put = putPicture(f.config / "grid" / (id + suffix), bytes); !put)
        return common::fail("can't put the pictures in Steam's folder: " + put.error().message);
  }
  return SteamAdded{static_cast<int>(files.size())};
}

bool steamRuns(const fs::path& steam) {
  // Steam's processes run from its real folder; the one found may be a link to it
  // (~/.steam/steam is one on Linux).
  std::error_code ec;
  fs::path real = fs::weakly_canonical(steam, ec);
  // If the links can't be resolved, the path as given decides alone.
  return !platform::processesInFolder(common::pathText(steam)).empty() ||
         (!ec && !platform::processesInFolder(common::pathText(real)).empty());
}

namespace {

// The program's pictures for Steam's library, built in with the web files.
GridPictures ourPictures(const common::FileTree& web) {
  // Keyed by the suffix that goes after the app id. A picture the web files lack is left out, and
  // the shortcut is still added.
  GridPictures pictures;
  for (auto [suffix, name] : {std::pair{"p.png", "portrait.png"}, {"_hero.png", "hero.png"}, {"_logo.png", "logo.png"},
                              {".png", "wide.png"}, {"_icon.png", "icon.png"}})
    if (auto bytes = web.file(std::string("steam/") + name)) pictures[suffix] = std::string(*bytes);
  return pictures;
}

}  // namespace

void App::steamShortcut(const Request&, Response& res) {
  writeJSON(res, 200, common::Json{{"found", !cfg_->env().steam_path.empty()}});
}

void App::addToSteam(const Request&, Response& res) {
  std::string steam = cfg_->env().steam_path;
  if (steam.empty()) return jsonErr(res, 404, "Steam isn't installed on this PC");
  auto exe = platform::executablePath();
  if (!exe) return jsonErr(res, 500, exe.error().message);
  fs::path folder = common::u8path(steam);
  // The check holds its own copy of the folder, so it doesn't depend on the local variable.
  AddToSteam in{folder, *exe, ourPictures(Web), [folder] { return steamRuns(folder); }};
  auto added = AddToSteamLibrary(in);
  // A running Steam gives 409, which tells the caller that closing it can help; the other failures
  // give 500.
  if (!added) return jsonErr(res, added.error().message == kSteamRunning ? 409 : 500, added.error().message);
  writeJSON(res, 200, common::Json{{"ok", true}, {"users", added->users}});
}

}  // namespace tk::client
