# Toolchain file for 32-bit Windows with MinGW-w64
# (Debian: g++-mingw-w64-i686-posix). Builds only: 32-bit programs do not run
# under a 64-bit-only Wine.
set(VANTO_MINGW_TRIPLET i686-w64-mingw32)
set(VANTO_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
