# The Windows executable's resources: the icon drawn from the web icon, the application
# manifest and a version resource that carries TK_VERSION. Gives TK_WIN_RESOURCES.
enable_language(RC)

set(TK_WIN_ICON ${CMAKE_BINARY_DIR}/TarnekLauncher.ico)
find_program(NODE node REQUIRED)
add_custom_command(
  OUTPUT ${TK_WIN_ICON}
  COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tools/make-icon.mjs ${CMAKE_SOURCE_DIR}/web/public/icon.svg ${TK_WIN_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-icon.mjs ${CMAKE_SOURCE_DIR}/web/public/icon.svg
  COMMENT "Drawing the program's icon")

# "1.0.2" gives 1,0,2,0; a version that isn't numbers ("dev") gives 0,0,0,0.
if(TK_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  set(TK_WIN_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
else()
  set(TK_WIN_VERSION_NUMBERS "0,0,0,0")
endif()
set(TK_WIN_MANIFEST ${CMAKE_SOURCE_DIR}/src/launcher/windows/TarnekLauncher.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/launcher/windows/TarnekLauncher.rc.in ${CMAKE_BINARY_DIR}/TarnekLauncher.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/TarnekLauncher.rc PROPERTIES OBJECT_DEPENDS "${TK_WIN_ICON};${TK_WIN_MANIFEST}")
set(TK_WIN_RESOURCES ${CMAKE_BINARY_DIR}/TarnekLauncher.rc)
