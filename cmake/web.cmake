# The web files: npm installs the packages when the lock changes, Vite builds web/src
# into the build folder, and tools/embed turns the result into a C++ source, so both
# programs carry the files inside themselves. A change under web/ rebuilds and re-embeds.
find_program(NPM npm REQUIRED)
set(TK_WEB ${CMAKE_SOURCE_DIR}/web)
set(TK_WEB_OUT ${CMAKE_BINARY_DIR}/web/dist)

add_custom_command(
  OUTPUT ${TK_WEB}/node_modules/.package-lock.json
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${TK_WEB}/package.json ${TK_WEB}/package-lock.json
  WORKING_DIRECTORY ${TK_WEB}
  COMMENT "Installing the web packages")

file(GLOB_RECURSE TK_WEB_SOURCES CONFIGURE_DEPENDS
  ${TK_WEB}/src/* ${TK_WEB}/public/* ${TK_WEB}/home/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/web/built.stamp
  COMMAND ${NPM} run --silent build -- --logLevel warn --outDir ${TK_WEB_OUT} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/web/built.stamp
  DEPENDS ${TK_WEB_SOURCES} ${TK_WEB}/index.html ${TK_WEB}/vite.config.js ${TK_WEB}/node_modules/.package-lock.json
  WORKING_DIRECTORY ${TK_WEB}
  COMMENT "Building the web files")

# The embedding tool runs on the build machine: a cross build, and the single Linux
# executable (whose libraries are not the tool's), are given the one of a native build
# (scripts/build-windows and scripts/build-linux make it).
if(CMAKE_CROSSCOMPILING OR TK_STATIC_LINUX)
  set(TK_HOST_EMBED "" CACHE FILEPATH "tk_embed of a native build of this source tree")
  if(NOT EXISTS "${TK_HOST_EMBED}")
    message(FATAL_ERROR "a cross build needs TK_HOST_EMBED: the tk_embed of a native build")
  endif()
  set(TK_EMBED ${TK_HOST_EMBED})
else()
  add_executable(tk_embed tools/embed.cpp)
  target_link_libraries(tk_embed PRIVATE tk_compress tk_common)
  set(TK_EMBED tk_embed)
endif()

add_custom_command(
  OUTPUT ${TK_GENERATED}/dist.cpp
  COMMAND ${TK_EMBED} ${TK_GENERATED}/dist.cpp ${TK_WEB_OUT} dist
  DEPENDS ${TK_EMBED} ${CMAKE_BINARY_DIR}/web/built.stamp
  COMMENT "Embedding the web files")

file(WRITE ${TK_GENERATED}/dist.h.in [=[#pragma once
// The web files built into the program; the folder "dist" holds the web root.
#include "common/filetree.h"

namespace tk {

const common::FileTree& Dist();

}  // namespace tk
]=])
configure_file(${TK_GENERATED}/dist.h.in ${TK_GENERATED}/dist.h COPYONLY)

# Defined here, beside the commands that make its source.
add_library(tk_dist STATIC ${TK_GENERATED}/dist.cpp)
target_link_libraries(tk_dist PUBLIC tk_common)
