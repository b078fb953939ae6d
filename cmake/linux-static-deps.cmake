# The libraries of the single Linux executable (scripts/build-linux), under the same
# target names as the packages of the development build: Debian's static archives, and
# libcurl as scripts/build-linux builds it from Debian's source into TK_LINUX_DEPS (Debian
# ships it only with every protocol and lookup, and their libraries, linked in). Only glibc
# stays shared, which Debian 12 makes a need of glibc 2.36 at most.
if(NOT TK_LINUX_DEPS OR NOT EXISTS ${TK_LINUX_DEPS}/lib/libcurl.a)
  message(FATAL_ERROR "TK_LINUX_DEPS must name the folder made by scripts/build-linux")
endif()
set(TK_DEBIAN_LIB /usr/lib/x86_64-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/imported-library.cmake)
function(tk_static_library target archive)  # target archive-or-"" [definitions...]
  tk_imported_library(${target} "" "${archive}" ${ARGN})
endfunction()

find_package(Threads REQUIRED)
tk_static_library(nlohmann_json::nlohmann_json "")
tk_static_library(Boost::headers "")
tk_static_library(SQLite::SQLite3 ${TK_DEBIAN_LIB}/libsqlite3.a)
tk_static_library(pugixml::pugixml ${TK_DEBIAN_LIB}/libpugixml.a)
tk_static_library(yaml-cpp ${TK_DEBIAN_LIB}/libyaml-cpp.a)
tk_static_library(PkgConfig::UTF8PROC ${TK_DEBIAN_LIB}/libutf8proc.a UTF8PROC_STATIC)
tk_static_library(PkgConfig::CURL ${TK_LINUX_DEPS}/lib/libcurl.a CURL_STATICLIB)
set_property(TARGET PkgConfig::CURL PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${TK_LINUX_DEPS}/include)
set_property(TARGET SQLite::SQLite3 APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads m ${CMAKE_DL_LIBS})
# OpenSSL last on every link line, libssl before libcrypto: static archives are searched
# once, in order, and libcurl and our own crypto both need them.
tk_static_library(OpenSSL::Crypto "")
tk_static_library(OpenSSL::SSL "")
foreach(archive libssl.a libcrypto.a)
  if(NOT EXISTS ${TK_DEBIAN_LIB}/${archive})
    message(FATAL_ERROR "${TK_DEBIAN_LIB}/${archive} is missing")
  endif()
endforeach()
set(CMAKE_CXX_STANDARD_LIBRARIES "${TK_DEBIAN_LIB}/libssl.a ${TK_DEBIAN_LIB}/libcrypto.a -lpthread -ldl")

# The C++ runtime goes inside too; the symbols are stripped.
add_link_options(-static-libstdc++ -static-libgcc -s)
