#pragma once
// Windows only: text crosses into Win32 calls as UTF-16 and comes back as UTF-8.
#include <string>
#include <string_view>

namespace tk::common {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code; `module` names a DLL whose own messages to look
// in as well (WinHTTP keeps its messages in winhttp.dll), or null.
std::string systemMessage(unsigned long code, const wchar_t* module = nullptr);

}  // namespace tk::common
