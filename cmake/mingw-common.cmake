# What both Windows cross builds share; the toolchain files set
# QUILLFEN_MINGW_TRIPLET, QUILLFEN_MINGW_FLAGS and QUILLFEN_WINE_ARCH (win32 or
# win64: how scripts/wine.sh runs the programs) before including this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The "-posix" compilers: their thread model has std::thread and
# std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER ${QUILLFEN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLFEN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLFEN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLFEN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "${QUILLFEN_MINGW_FLAGS}")
# GCC 12 warns falsely about the standard library's own copies inside
# std::string and std::vector when it inlines them (its bugs 105329 and
# 106199); the native build, which does not inline as much, still checks.
set(CMAKE_CXX_FLAGS_INIT "${QUILLFEN_MINGW_FLAGS} -Wno-restrict -Wno-array-bounds -Wno-stringop-overread")
# Statically linked: the programs need nothing but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the programs through wine, in the project's
# own prefix for the build's word size.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh --${QUILLFEN_WINE_ARCH})

# Header-only libraries of the host that the cross build may use.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages CACHE PATH "")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages CACHE PATH "")
