# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::thread), linked statically: Wine and a bare Windows both lack the
# compiler's runtime DLLs. Test programs run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OSTRANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OSTRANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTRANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTRANE_MINGW_TRIPLE}-windres)

# Only the mingw sysroot for libraries and headers; the build host's own
# (/usr/include, /usr/lib) must never be picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${OSTRANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(OSTRANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OSTRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTRANE_WINE})
endif()
# Tests are listed when ctest runs them (under Wine), not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
