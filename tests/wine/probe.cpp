// A stand-in game for the Wine suite: it writes where it was started, with what
// arguments, into probe.txt beside itself, one line each, as UTF-8. Given "--run-for N"
// it then keeps running for N seconds, as a game being played. Given "--acl FILE" it
// writes, after that, the file's access list and the running user's SID in their text
// forms, one line each.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::filesystem::path out = std::filesystem::path(self).parent_path() / L"probe.txt";
  {
    std::ofstream file(out, std::ios::binary);
    auto line = [&](const std::filesystem::path& text) {
      auto utf8 = text.u8string();
      file.write(reinterpret_cast<const char*>(utf8.data()), static_cast<std::streamsize>(utf8.size())) << "\n";
    };
    line(std::filesystem::current_path());
    for (int i = 1; i < argc; ++i) line(argv[i]);
    if (argc >= 3 && std::wstring(argv[1]) == L"--acl") {
      PSECURITY_DESCRIPTOR sd = nullptr;
      LPWSTR acl = nullptr, sid = nullptr;
      if (GetNamedSecurityInfoW(argv[2], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &sd) == ERROR_SUCCESS &&
          ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &acl,
                                                               nullptr))
        line(acl);
      HANDLE token = nullptr;
      DWORD size = 0;
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
      GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::vector<unsigned char> user(size);
      if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
          ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
        line(sid);
    }
  }
  if (argc >= 3 && std::wstring(argv[1]) == L"--run-for") Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
  return 0;
}
