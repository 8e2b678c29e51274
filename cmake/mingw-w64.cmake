# Cross-compiles MIGRA for 64-bit Windows with MinGW-w64 (the POSIX-threads
# compilers of Debian's g++-mingw-w64-x86-64-posix), linked statically, so
# that migra.exe needs no DLL beyond the system's own:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIGRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIGRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIGRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MIGRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MIGRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times and the threads library go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
