# Cross build for 32-bit Windows with mingw-w64; tests run under wine.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(QUILLFEN_MINGW_TRIPLET i686-w64-mingw32)
# SSE2 for the capture-pattern kernel, and SSE arithmetic instead of x87,
# so that floating point behaves as on 64-bit builds.
set(QUILLFEN_MINGW_FLAGS "-msse2 -mfpmath=sse")
set(QUILLFEN_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
