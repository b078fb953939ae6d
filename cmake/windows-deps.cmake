# The libraries of the Windows build, as scripts/build-windows leaves them in TK_WIN_DEPS,
# under the same target names as the Linux build's packages. The HTTP client is WinHTTP
# and the crypto is the system's (bcrypt) and libsodium's, so neither libcurl nor OpenSSL
# is built for Windows.
if(NOT TK_WIN_DEPS OR NOT EXISTS ${TK_WIN_DEPS}/include)
  message(FATAL_ERROR "TK_WIN_DEPS must name the folder made by scripts/build-windows")
endif()

function(tk_win_library target)  # target [static library file] [definitions...]
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TK_WIN_DEPS}/include)
  if(ARGC GREATER 1 AND NOT ARGV1 STREQUAL "")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${TK_WIN_DEPS}/lib/${ARGV1})
  endif()
  if(ARGC GREATER 2)
    list(SUBLIST ARGN 1 -1 definitions)
    set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_DEFINITIONS ${definitions})
  endif()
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
