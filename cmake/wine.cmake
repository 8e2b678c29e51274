# Runs the Windows programs of a cross-compiled build under Wine: a small
# wrapper sets the build tree's own prefix, keeps the logs quiet and gives
# Wine no display, and CTest runs every test program through it.
find_program(MIGRA_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(MIGRA_WINE wine64)
find_program(MIGRA_WINESERVER wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(MIGRA_WINESERVER wineserver)
if(NOT MIGRA_WINE OR NOT MIGRA_WINESERVER)
  message(FATAL_ERROR "The Windows tests run under Wine: no wine64 in /usr/lib/wine "
                      "(Debian package wine64)")
endif()
set(MIGRA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
