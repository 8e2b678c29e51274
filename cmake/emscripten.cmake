# The web page's build (platform/web), with Debian's Emscripten:
#   cmake -S . -B build-web --toolchain cmake/emscripten.cmake
# (scripts/web-tests.sh does so). It takes Emscripten's own toolchain file
# and compiles every file with exceptions caught: the runtime's errors are
# C++ exceptions.
find_file(MIGRA_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake
          PATHS /usr/share/emscripten/cmake/Modules/Platform
                $ENV{EMSDK}/upstream/emscripten/cmake/Modules/Platform
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT MIGRA_EMSCRIPTEN_TOOLCHAIN)
  message(FATAL_ERROR "Emscripten's CMake toolchain not found (Debian package emscripten)")
endif()
include(${MIGRA_EMSCRIPTEN_TOOLCHAIN})
# (CMake reads a toolchain file more than once.)
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "-fexceptions")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -fexceptions")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -fexceptions")
endif()
