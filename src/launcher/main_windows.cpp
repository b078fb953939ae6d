// The Windows entry. The program is a GUI program, so it has no console of its own: what
// the Linux build prints on standard error goes to the parent's console when it was
// started from one, else to app.log in the default data folder.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wide_text.h"
#include "launcher/entry.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(tk::common::narrow(argv[i]));
  if (argv) LocalFree(argv);
  return args;
}

void standardErrorToLog() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    (void)_wfreopen(L"CONOUT$", L"w", stderr);
    return;
  }
  std::filesystem::path folder = std::filesystem::path(tk::common::wide(tk::platform::windowsFolder("APPDATA"))) /
                                 L"Tarnek Launcher";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  (void)_wfreopen((folder / L"app.log").c_str(), L"a", stderr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  standardErrorToLog();
  return tk::launcher::run(arguments());
}
