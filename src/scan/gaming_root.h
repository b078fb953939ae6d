#pragma once
// The .GamingRoot file that the Xbox app writes at the root of each drive it installs
// games on: the four bytes "RGBX", a 32-bit little-endian count, then that many folder
// names relative to the drive's root, each UTF-16LE and ended by a NUL unit.
#include <string>
#include <string_view>
#include <vector>

namespace tk::scan {

// The folder names as UTF-8, in the file's order; none when the magic is wrong. A file
// cut short gives the names that are whole; a count larger than the file, the names it
// holds.
std::vector<std::string> gamingRootFolders(std::string_view bytes);

}  // namespace tk::scan
