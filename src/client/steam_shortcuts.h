#pragma once
// "Add to Steam": the program as a non-Steam game in every Steam user's library, so that
// Steam (and a Steam Deck's Gaming Mode) starts it in big screen.
//
// Steam keeps each user's non-Steam games in userdata/<id>/config/shortcuts.vdf (binary
// KeyValues: a block "shortcuts" of blocks "0", "1", ..., each an entry with appid,
// AppName, Exe, StartDir, icon, LaunchOptions, tags and more) and their pictures in
// userdata/<id>/config/grid/ under the entry's appid. Steam writes that file back when it
// exits, so it is changed only while Steam is closed; the old file is kept whole beside
// it first, and every entry but ours is written back exactly as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tk::client {

inline constexpr std::string_view kShortcutName = "Tarnek Launcher";
inline constexpr std::string_view kSteamRunning = "Close Steam first, then try again";

// What the entry says about the program.
struct OurShortcut {
  std::string exe;       // the executable's path, as this system writes it
  std::string startDir;  // its folder
  std::string icon;      // the icon picture's path
};

// The appid Steam gives a shortcut: the CRC-32 of the Exe field and the name, with the
// top bit set. Its pictures are named after it (as an unsigned number).
std::uint32_t ShortcutAppID(std::string_view exeField, std::string_view appName);
// The Exe and StartDir fields: the path in double quotes, as Steam writes them.
std::string quotedPath(std::string_view path);

// The file's new bytes: our entry added, or the one added before updated (found by its
// name), every other entry as it was. `existing` is the file's bytes, none when there is
// no file. A file that isn't a shortcuts file to the last byte is an error.
common::Expected<std::string> WithOurShortcut(std::optional<std::string_view> existing, const OurShortcut& ours);

// The pictures Steam shows for a game, by the name's end after the appid: "p.png" (the
// portrait), "_hero.png", "_logo.png", ".png" (the wide one) and "_icon.png".
using GridPictures = std::map<std::string, std::string>;

struct AddToSteam {
  std::filesystem::path steam;  // Steam's folder
  std::filesystem::path exe;    // the program
  GridPictures pictures;
  std::function<bool()> steamRunning;
};

struct SteamAdded {
  int users = 0;  // the Steam users whose library has the program now
};

// Adds the program to every Steam user's library. Nothing is written unless every
// user's file can be read; the errors are the product's messages.
common::Expected<SteamAdded> AddToSteamLibrary(const AddToSteam& in);

// Whether a program of Steam's folder runs (Steam itself, its web helper, or a game of
// its libraries inside it), the folder given directly or through a link.
bool steamRuns(const std::filesystem::path& steam);

// The Steam users of the folder: the numbered folders of userdata, in order.
std::vector<std::string> steamUsers(const std::filesystem::path& steam);

}  // namespace tk::client
