# Cross build for 64-bit Windows with mingw-w64; tests run under wine.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(QUILLFEN_MINGW_TRIPLET x86_64-w64-mingw32)
set(QUILLFEN_MINGW_FLAGS "")
set(QUILLFEN_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
