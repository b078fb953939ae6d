// The real Windows services. Text crosses this boundary as UTF-8 and is converted to
// UTF-16 for every Win32 call.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <sddl.h>
#include <wincrypt.h>
#include <tlhelp32.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/hex.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/wide_text.h"
#include "platform/platform.h"
#include "platform/reg_text.h"

namespace tk::platform {
namespace {

// The child gets no part in the launcher's console, and a Ctrl+C there doesn't reach it.
constexpr DWORD kDetached = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;  // 0x208

using common::narrow;
using common::wide;

// Reads the thread's last error, so it must run before another Win32 call, even a CloseHandle, can
// replace the code.
std::string lastError(std::string_view what) { return std::string(what) + ": " + common::systemMessage(GetLastError()); }

// One argument quoted by the rules that CommandLineToArgvW and the C runtime undo.
std::wstring quoteArg(const std::wstring& arg) {
  // An empty argument still needs its quotes, or it would vanish from the line. Backslashes alone
  // need none, as they are special only in front of a quote.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself: one backslash
    // and a quote become three backslashes and a quote. Before any other character they stay as
    // they are.
    if (c == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring commandLine(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line = quoteArg(program.wstring());
  for (const auto& a : args) line += L" " + quoteArg(wide(a));
  return line;
}

// Takes over the handle; the caller must not use or close it afterwards. A thread waits for as
// long as the process runs, and while the handle is open Windows doesn't give the process ID to
// another process.
void closeWhenDone(HANDLE process) {
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }).detach();
}

// Borrows the bytes without copying, so `data` must outlive the blob. The const_cast is there
// because DATA_BLOB has only a writable pointer; the crypt calls just read their input.
DATA_BLOB blob(std::string_view data) {
  DATA_BLOB b{};
  b.cbData = static_cast<DWORD>(data.size());
  b.pbData = data.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  return b;
}

// Must directly follow the crypt call, whose error code it reads. On success it owns the buffer
// that Windows allocated: the bytes are copied out first, then freed with LocalFree.
Expected<std::string> takeBlob(BOOL ok, DATA_BLOB& out, std::string_view what) {
  if (!ok) return common::fail(lastError(what));
  std::string copy(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return copy;
}

// Runs PowerShell hidden with one script, waits for it, and gives its standard output.
Expected<std::string> powershell(std::vector<std::string> args) {
  // TRUE makes the handles created with it inheritable, which the child needs to use them as its
  // standard streams.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return common::fail(lastError("pipe"));
  // The child gets only the write end; the read end stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // Input from NUL ends at once, so the script can't wait for typing, and what it writes to
  // standard error is dropped.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine("powershell.exe", args);
  // CreateProcessW may write into the command line, hence the writable buffer. With no program
  // path given, it takes the name from the line and searches for it.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &si, &pi);
  // Worded before the CloseHandle calls below, which may change the last error.
  std::string startError = started ? "" : lastError("start powershell.exe");
  // The pipe ends only when every write handle is closed. If this copy stayed open, the read loop
  // below would wait forever after the child had gone.
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return common::fail(startError);
  }
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(readEnd);
  // Waiting comes after reading to the end: a child whose output fills the pipe blocks until
  // someone reads, so the other order could hang both.
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Starts as a failure, so an exit code that can't be read isn't taken for success.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (code != 0) return common::fail("powershell.exe: exit status " + std::to_string(code));
  return out;
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring key = wide(name);
  // A length of 0 doesn't say whether the variable is missing or empty; the error code does, once
  // an old one has been cleared.
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The first call counts the closing zero and the second doesn't, so the resize below cuts it
  // off: "abc" gives 4, then 3.
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value);
}

void setEnv(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

// A null value removes the variable, so getEnv then gives none; an empty one would only blank it.
void unsetEnv(const std::string& name) { SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

std::string windowsFolder(const std::string& name) { return getEnv(name).value_or(""); }

std::vector<std::string> pathFolders() {
  std::vector<std::string> out;
  std::string path = getEnv("PATH").value_or("");
  for (std::size_t start = 0; start < path.size();) {
    // The last entry has no ";" after it, so npos becomes the text's end. Empty entries are
    // skipped: "a;;b" gives "a" and "b".
    auto end = std::min(path.find(';', start), path.size());
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

fs::path homeDir() { return fs::path(wide(windowsFolder("USERPROFILE"))); }

fs::path desktopDir() { return homeDir() / L"Desktop"; }

Expected<fs::path> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return common::fail(lastError("executable path"));
    // A path that doesn't fit is cut and fills the buffer exactly, so only a shorter length proves
    // it whole. Otherwise the buffer doubles, from 260 to 520 and on.
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

fs::path installedExe() {
  return fs::path(wide(common::winJoin({windowsFolder("LOCALAPPDATA"), "Programs", "Tarnek Launcher",
                                        "TarnekLauncher.exe"})));
}

fs::path startMenuShortcut() {
  return fs::path(wide(common::winJoin({windowsFolder("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs",
                                        "Tarnek Launcher.lnk"})));
}

fs::path desktopShortcut() { return desktopDir() / L"Tarnek Launcher.lnk"; }

namespace {

HKEY rootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// A view is named in either case, so the answer doesn't depend on whether this program is itself
// 32-bit or 64-bit.
REGSAM viewFlag(RegistryView view) { return view == RegistryView::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// An open key, closed when it goes.
struct OpenKey {
  HKEY key = nullptr;
  OpenKey(RegistryRoot root, std::string_view path, RegistryView view, REGSAM access) {
    // A key that can't be opened, for whatever reason, leaves `key` null: callers take that as
    // missing, and the destructor has nothing to close.
    if (RegOpenKeyExW(rootKey(root), wide(path).c_str(), 0, access | viewFlag(view), &key) != ERROR_SUCCESS) key = nullptr;
  }
  ~OpenKey() {
    if (key) RegCloseKey(key);
  }
  // A copy would close the same handle a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
};

}  // namespace

std::optional<std::string> nativeRegistryValue(RegistryRoot root, std::string_view path, std::string_view name,
                                               RegistryView view) {
  OpenKey k(root, path, view, KEY_QUERY_VALUE);
  if (!k.key) return std::nullopt;
  const std::wstring valueName = wide(name);
  // The value may change between the two calls: try again with the new size a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD type = 0, size = 0;
    // Only plain strings count, as in RegText::value; an expandable string (REG_EXPAND_SZ) is
    // treated as no value.
    if (RegQueryValueExW(k.key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
      return std::nullopt;
    // The size is in bytes. The extra unit leaves room to spare: 10 bytes give 6 units, so `got`
    // offers 12. A stored string may or may not end in a zero, so zeros at the end are stripped
    // below rather than one being assumed.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    LONG status = RegQueryValueExW(k.key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    value.resize(got / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return narrow(value);
  }
  return std::nullopt;
}

// None means that the key couldn't be opened; an empty list means that it has no subkeys.
// Registry::hasKey relies on the difference.
std::optional<std::vector<std::string>> nativeRegistrySubkeys(RegistryRoot root, std::string_view path, RegistryView view) {
  OpenKey k(root, path, view, KEY_ENUMERATE_SUB_KEYS);
  if (!k.key) return std::nullopt;
  std::vector<std::string> names;
  // A key name is at most 255 characters.
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // Set anew for each key, as the call takes the buffer's size here and puts the name's length,
    // without its zero, in its place.
    DWORD length = 256;
    LONG status = RegEnumKeyExW(k.key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    names.push_back(narrow(std::wstring_view(name, length)));
  }
  return names;
}

// There is no prefix on Windows, so the argument is ignored. The flag sends each lookup of the
// Registry to the native functions above.
Registry openRegistry(const std::string&) {
  Registry r;
  r.native_ = true;
  return r;
}

std::string defaultWinePrefix() { return {}; }

std::vector<std::string> fixedDrives(const std::string&) {
  std::vector<std::string> drives;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for A, so bit 2 gives "C:\". Network, optical and removable drives have a bit
    // too and are sorted out by their type below.
    if (!(mask & (1u << i))) continue;
    std::wstring root = {static_cast<wchar_t>(L'A' + i), L':', L'\\'};
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) drives.push_back(common::narrow(root));
  }
  return drives;
}

std::string steamRegistryValue() {
  return openRegistry({}).value(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath").value_or("");
}

Expected<std::string> protect(std::string_view data) {
  DATA_BLOB in = blob(data), out{};
  // Without the local-machine flag the result is tied to the user's account. UI_FORBIDDEN makes
  // the call fail where it would otherwise show a prompt.
  BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  return takeBlob(ok, out, "protect");
}

Expected<std::string> unprotect(std::string_view data) {
  DATA_BLOB in = blob(data), out{};
  // Fails, rather than giving wrong bytes, when the data was altered or was protected for another
  // user.
  BOOL ok = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  return takeBlob(ok, out, "unprotect");
}

Expected<void> startExe(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
  std::wstring line = commandLine(program, args);
  // Without a folder the program starts in its own, where many programs look for their files.
  std::wstring dir = (folder.empty() ? program.parent_path() : folder).wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The program's path is given apart from the line, so spaces in it can't be taken for the end of
  // its name. No handles are inherited.
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, kDetached, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return common::fail(lastError("start " + narrow(program.wstring())));
  // Both handles are ours to close: the thread's at once, the process's by closeWhenDone. Closing
  // them doesn't end the program.
  CloseHandle(pi.hThread);
  closeWhenDone(pi.hProcess);
  return {};
}

Expected<void> startInWine(const std::string&, const std::vector<std::string>&, const fs::path&) {
  return common::fail("Windows programs start without Wine here");
}

namespace {

// Opens the target through ShellExecute; `noProgram` is the error when no program is
// associated with it.
Expected<void> shellExecute(const std::string& target, const std::string& args, const fs::path& folder,
                            const std::string& noProgram) {
  // c_str() would stop at the zero, and something other than the full target would be opened.
  if (target.find('\0') != std::string::npos) return common::fail("open: invalid target");
  std::wstring t = wide(target), a = wide(args), d = folder.wstring();
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", t.c_str(), a.empty() ? nullptr : a.c_str(),
                                                     d.empty() ? nullptr : d.c_str(), SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32. The missing association is one of the codes
  // below that, so it has to be tested before the general failure.
  if (rc == SE_ERR_NOASSOC && !noProgram.empty()) return common::fail(noProgram);
  if (rc <= 32) return common::fail("open " + target + ": the shell refused (" + std::to_string(rc) + ")");
  return {};
}

}  // namespace

Expected<void> shellOpen(const std::string& target, const std::string& args, const fs::path& folder) {
  return shellExecute(target, args, folder, {});
}

Expected<void> openAddress(const std::string& address, const std::string&) {
  return shellExecute(address, {}, {}, noProgramFor(address));
}

std::vector<fs::path> browserCandidates() {
  std::vector<fs::path> out;
  for (const auto& c : windowsBrowserCandidates(windowsFolder("ProgramFiles(x86)"), windowsFolder("ProgramFiles"),
                                                windowsFolder("LOCALAPPDATA")))
    out.emplace_back(wide(c));
  return out;
}

std::vector<std::string> flatpakBrowsers() { return {}; }

bool openWindow(const fs::path& page, const fs::path& profileDir, bool fullScreen) {
  const std::string link = fileURL(narrow(page.wstring()));
  auto args = appWindowArgs(link, profileDir, fullScreen);
  for (const auto& browser : browserCandidates()) {
    if (GetFileAttributesW(browser.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    std::wstring line = commandLine(browser, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(browser.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      continue;
    CloseHandle(pi.hThread);
    closeWhenDone(pi.hProcess);
    return true;
  }
  (void)shellOpen(link);
  return false;
}

namespace {

// The current user's SID in its text form ("S-1-5-21-…"); empty when it can't be read.
std::wstring userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size);
  std::wstring out;
  LPWSTR text = nullptr;
  if (size && GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
    out = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}

}  // namespace

Expected<void> writeOwnerOnlyFile(const fs::path& path, std::string_view data) {
  std::wstring sid = userSid();
  if (sid.empty()) return common::fail(lastError("read this user's SID"));
  // A protected list with one entry: this user may do everything, nobody else anything,
  // whatever the folder would pass on. It is set as the file is made, and a rename on the
  // same volume keeps it.
  std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return common::fail(lastError("make an access list"));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  fs::path tmp = path;
  tmp += wide("." + common::randHex(6) + ".tmp");
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(sd);
  if (file == INVALID_HANDLE_VALUE) return common::fail(lastError("create " + narrow(tmp.wstring())));
  bool ok = true;
  for (std::size_t at = 0; ok && at < data.size();) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - at, 1u << 20));
    ok = WriteFile(file, data.data() + at, chunk, &wrote, nullptr) && wrote > 0;
    at += wrote;
  }
  ok = ok && FlushFileBuffers(file);
  std::string error = ok ? std::string() : lastError("write " + narrow(tmp.wstring()));
  CloseHandle(file);
  if (ok && !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = lastError("rename " + narrow(tmp.wstring()));
  }
  if (!ok) {
    DeleteFileW(tmp.c_str());
    return common::fail(error);
  }
  return {};
}

Expected<std::string> pickFile() {
  // Blocks until the dialog is closed. Windows Forms dialogs need the single-threaded apartment of
  // -STA, and the output is switched to UTF-8 before the name is written so that letters outside
  // ASCII survive.
  auto out = powershell(
      {"-NoProfile", "-STA", "-NonInteractive", "-Command",
       "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.OpenFileDialog; "
       "$d.Title = 'Pick a game'; $d.Filter = 'Games (*.exe;*.lnk;*.url)|*.exe;*.lnk;*.url'; "
       "$d.InitialDirectory = [Environment]::GetFolderPath('Desktop'); $f = New-Object System.Windows.Forms.Form; "
       "$f.TopMost = $true; if ($d.ShowDialog($f) -eq 'OK') { [Console]::OutputEncoding = [Text.Encoding]::UTF8; "
       "Write-Output $d.FileName }"});
  if (!out) return std::unexpected(out.error());
  // The trim removes the line break after the name. Cancelling writes nothing and still ends with
  // status 0, so it comes back as an empty string, not an error.
  return std::string(common::trimSpace(*out));
}

Expected<void> makeShortcut(const fs::path& shortcut, const fs::path& target) {
  std::string s = narrow(shortcut.wstring()), t = narrow(target.wstring());
  // The working directory pasted in below is a part of the target, so this test covers it too.
  if (oddShortcutCharacters(s + t)) return common::fail("odd characters in path");
  std::string script = "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('" + s + "'); $s.TargetPath = '" +
                       t + "'; $s.WorkingDirectory = '" + narrow(target.parent_path().wstring()) + "'; $s.Save()";
  auto out = powershell({"-NoProfile", "-NonInteractive", "-Command", script});
  if (!out) return std::unexpected(out.error());
  // A PowerShell that isn't one (Wine has a stand-in that does nothing and ends well)
  // must not pass for a shortcut made.
  std::error_code ec;
  if (!fs::exists(shortcut, ec)) return common::fail("powershell.exe made no shortcut");
  return {};
}

// The process heap is one pool for all threads, with its own front end for small blocks.
std::vector<Process> processesInFolder(const std::string& folder) {
  std::vector<Process> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // The limited right is granted for every process of the same user, whatever its
    // bitness; the snapshot's own names are file names only.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    // Processes that this user may not query, or that have ended since the snapshot, are left out.
    if (!process) continue;
    // Room for the longest path Windows allows. `size` goes in as the buffer's length and comes
    // back as the path's, without the zero.
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(process, 0, image.data(), &size)) {
      image.resize(size);
      std::string path = narrow(image);
      if (insideFolder(path, folder, true)) out.push_back({entry.th32ProcessID, std::move(path)});
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return out;
}

void setUpAllocator() {}

// Joins neighbouring free blocks of the process heap and gives large free ones back to the system;
// blocks in use stay where they are.
void releaseFreedMemory() { HeapCompact(GetProcessHeap(), 0); }

// Call it before bind, where the option takes effect: it keeps another socket from binding the
// same address and port, even with SO_REUSEADDR.
void exclusiveAddress(std::intptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}

}  // namespace tk::platform
