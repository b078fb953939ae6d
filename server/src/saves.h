#pragma once
// The rules a player's saves are held to on the way in: blob names, portable paths, PC
// ids, and the texts and names the answers are made of. Pure functions, no I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::server {

// A blob's name: its SHA-256 as 64 lower-case hexadecimal digits.
bool validSha256(std::string_view name);

// A PC's id: 1 to 64 of A–Z, a–z, 0–9 and "-".
bool validPcId(std::string_view id);

// Whether a file's portable path is one the program can restore: a placeholder folder,
// "/", and names that are neither empty, ".", nor "..", without backslashes, control
// characters or invalid UTF-8, 1,024 bytes at most.
bool validSavePath(std::string_view path);

// The path's place in a ZIP of the version: the placeholder's name without its angle
// brackets as the first folder ("<winDocuments>/a" is "winDocuments/a"). For valid paths.
std::string zipEntryName(std::string_view path);

// The key two paths of one version may not share: the path with letter case ignored.
std::string pathKey(std::string_view path);

// A byte count as the page writes sizes: "0 GB", "1.25 GB", "312 MB".
std::string sizeText(std::int64_t bytes);

// The ZIP's file name: "<title> saves <YYYY-MM-DD>.zip", the day of `at` (UTC).
std::string zipFileName(std::string_view title, std::int64_t at);

// A Content-Disposition of an attachment named `name`: a plain-ASCII fallback and the
// name itself as UTF-8.
std::string attachmentHeader(std::string_view name);

}  // namespace tk::server
