# The libraries of the Windows build, as scripts/build-windows leaves them in TK_WIN_DEPS,
# under the same target names as the Linux build's packages. The HTTP client is WinHTTP
# and the crypto is the system's (bcrypt) and libsodium's, so neither libcurl nor OpenSSL
# is built for Windows.
if(NOT TK_WIN_DEPS OR NOT EXISTS ${TK_WIN_DEPS}/include)
  message(FATAL_ERROR "TK_WIN_DEPS must name the folder made by scripts/build-windows")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/imported-library.cmake)
function(tk_win_library target)  # target [static library file] [definitions...]
  set(archive "")
  if(ARGC GREATER 1 AND NOT ARGV1 STREQUAL "")
    set(archive ${TK_WIN_DEPS}/lib/${ARGV1})
  endif()
  set(definitions "")
  if(ARGC GREATER 2)
    list(SUBLIST ARGN 1 -1 definitions)
  endif()
  tk_imported_library(${target} ${TK_WIN_DEPS}/include "${archive}" ${definitions})
endfunction()

tk_win_library(nlohmann_json::nlohmann_json "")
tk_win_library(SQLite::SQLite3 libsqlite3.a)
tk_win_library(pugixml::pugixml libpugixml.a)
tk_win_library(yaml-cpp libyaml-cpp.a YAML_CPP_STATIC_DEFINE)
tk_win_library(PkgConfig::UTF8PROC libutf8proc.a UTF8PROC_STATIC)
tk_win_library(PkgConfig::SODIUM libsodium.a SODIUM_STATIC)
# Boost.Asio and Beast, header-only, over winsock; Windows 10 and later.
tk_win_library(Boost::headers "" _WIN32_WINNT=0x0A00 BOOST_ASIO_NO_DEPRECATED)
set_property(TARGET Boost::headers PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32)
