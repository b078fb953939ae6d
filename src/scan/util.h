#pragma once
// Routines the scanners share: game ids, titles, paths on this PC, file reading.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "scan/model.h"

namespace tk::scan {

namespace fs = std::filesystem;
using common::parseInt64;

// "source:id" when the id is 1 to 100 of [A-Za-z0-9._-]; otherwise "source:" and the
// first 10 bytes of the SHA-1 of the lower-cased id, as 20 hex digits.
std::string MakeGID(std::string_view source, std::string_view id);

// Control characters removed, invalid bytes as U+FFFD, white space trimmed, at most
// 120 characters.
std::string trimTitle(std::string_view title);

// Soundtracks, redistributables, servers and the like.
bool notAGame(std::string_view title);

// The paths of the host: joined with its separator, empty parts skipped, cleaned.
enum class Flavour { Windows, Posix };
#ifdef _WIN32
inline constexpr Flavour kHost = Flavour::Windows;
#else
inline constexpr Flavour kHost = Flavour::Posix;
#endif
std::string cleanPath(std::string_view p, Flavour f = kHost);
std::string joinPath(std::initializer_list<std::string_view> parts, Flavour f = kHost);

// A path that a Windows store wrote (in its registry keys or files) as a path of this
// system: as it stands without a Wine prefix; inside the prefix through its drive links
// otherwise, empty when its drive has none.
std::string hostPath(const Env& env, std::string_view windowsPath);
// The Windows stores' registry: the environment's, or one without keys.
const platform::Registry& registryOf(const Env& env);
// A Windows path's last part ("D:\Games\X\" gives "X"); either separator counts.
std::string_view lastPathPart(std::string_view path);
// A Windows command line split as programs split theirs: white space between
// arguments, double quotes around one that holds some, \" for a quote.
std::vector<std::string> splitCommandLine(std::string_view line);

// A relative path with every "\\" and "/" as the host's separator.
std::string hostSeparators(std::string_view path);

// Bytes under a folder, walking at most `limit` entries (the root counts as one).
std::int64_t dirSize(const std::string& root, std::int64_t limit);

std::string firstExisting(const std::vector<std::string>& paths);
// The names of the folders in a folder, in byte order; none when it can't be listed.
std::vector<std::string> folderNames(const std::string& dir);
// The first existing path of a program-files folder joined with the parts.
std::string progFile(std::initializer_list<std::string_view> parts, const Env& env);
// A Linux launcher's program: `name` in a folder of env.path, else its Flatpak app through
// `flatpak run`; the arguments go after it. None when neither is there.
std::optional<Launch> linuxProgram(const Env& env, std::string_view name, std::string_view flatpakApp,
                                   std::vector<std::string> args = {});
// Whether a launcher whose data lies in `dataFolder` is its Windows program: always on
// Windows; on Linux only when the data is that of a Windows program under Wine (in the
// prefix's application data), started there too. A native app's data is not.
bool windowsLauncherData(const Env& env, std::string_view dataFolder);
bool exists(const std::string& path);

// The most that is read of each kind of launcher file, far above any real one: a file
// past it counts as unreadable, so that a runaway file can't fill the memory.
inline constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
inline constexpr std::size_t kMaxSteamManifest = 4 * kMiB;     // appmanifest_*.acf, a few KiB
inline constexpr std::size_t kMaxSteamLibraries = 4 * kMiB;    // libraryfolders.vdf
inline constexpr std::size_t kMaxSteamLocalConfig = 256 * kMiB;  // localconfig.vdf, megabytes for big accounts
inline constexpr std::size_t kMaxGamingRoot = 64 * kKiB;       // .GamingRoot, a few folder names
inline constexpr std::size_t kMaxPackageXML = 16 * kMiB;       // appxmanifest.xml, MicrosoftGame.config
inline constexpr std::size_t kMaxInstanceFile = 16 * kMiB;     // Prism's .cfg files and mmc-pack.json
inline constexpr std::size_t kMaxInfoFile = 16 * kMiB;         // GOG's .info, EA's installerdata.xml
inline constexpr std::size_t kMaxStoreFile = 256 * kMiB;       // JSON configs and caches, catalogue caches
inline constexpr std::size_t kMaxDatabase = 1024 * kMiB;       // an SQLite file and its -wal, when copied

// A launcher's file as text, read as common::readOthersFile reads (a regular file of at
// most `most` bytes, never waiting on a pipe or a device); empty text otherwise.
std::string readFile(const std::string& path, std::size_t most = kMaxStoreFile);
fs::file_time_type modTime(const std::string& path);  // file_time_type::min() when unreadable
// Copies a launcher's file as readFile reads it; nothing is written when it can't be read.
void copyFile(const std::string& from, const std::string& to, std::size_t most = kMaxDatabase);
// Whether the path, links followed, is a regular file (no pipe, device or folder).
bool isRegularFile(const std::string& path);

// The picture file that a launcher's file names, taken only when its real place (every
// link followed) is a regular file inside one of the given folders, themselves taken at
// their real places: a launcher's file that names a picture elsewhere ("../", another
// drive, a link) would otherwise send any picture on the disk to the account server.
// The real path, or empty text.
std::string pictureInside(const std::string& path, std::initializer_list<std::string_view> folders);

// The existing paths below `dir` that match the parts; "*" and "?" in a part match
// folder entries (case counts), in byte order of their names, part by part. `dir` is
// taken as it stands.
std::vector<std::string> listMatching(const std::string& dir, std::initializer_list<std::string_view> parts);
bool wildcardMatch(std::string_view pattern, std::string_view name);

// A launcher's time text as Unix seconds: whole numbers (milliseconds above
// 1000000000000), RFC 3339 and the few other date forms the launchers write; 0 when the
// text means nothing.
std::int64_t parseTime(std::string_view text);

// Whether a path is absolute for the host (a drive or share on Windows; on Linux also
// a path starting with "/"); "/" counts as a separator.
bool isAbsolutePath(std::string_view p);

// Calls work(i) for every i below n, on this thread and on up to three more, one more
// for each `perThread` items; the indexes are handed out in order. Each call must touch
// only what belongs to its index. An exception from any call stops the handing out and
// is thrown here once every thread has finished.
void parallelFor(std::size_t n, std::size_t perThread, const std::function<void(std::size_t)>& work);

// Unix seconds now.
std::int64_t unixNow();

}  // namespace tk::scan
