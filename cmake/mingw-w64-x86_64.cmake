# Toolchain file for 64-bit Windows with MinGW-w64
# (Debian: g++-mingw-w64-x86-64-posix). The tests run under wine64.
set(VANTO_MINGW_TRIPLET x86_64-w64-mingw32)
set(VANTO_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
