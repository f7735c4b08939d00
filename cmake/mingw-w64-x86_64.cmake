# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX threads
# variant, for std::thread and std::mutex). Programs are linked statically,
# so they import only the system's own DLLs (KERNEL32, msvcrt, SHELL32 and
# the like). HK_WINDOWS_PREFIX names where tools/windows/build-deps.sh put
# SQLite and googletest.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DHK_WINDOWS_PREFIX=...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HK_MINGW_TRIPLET}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC 12 at -O3 takes some string concatenations ("?" + std::to_string(n))
# for overlapping copies (GCC bug 105329): a false -Wrestrict, which the
# Linux build (at -O2) still checks.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# Passed on to try_compile projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HK_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${HK_MINGW_TRIPLET})
if(HK_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${HK_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
