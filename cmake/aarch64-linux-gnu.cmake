# Cross build for 64-bit ARM Linux (arm64) with Debian's
# g++-aarch64-linux-gnu; tests run under qemu-user.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQUILLFEN_WINDOW=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUILLFEN_CROSS_TRIPLET aarch64-linux-gnu)
# GoogleTest's sources, built for the target, want a C compiler as well.
set(CMAKE_C_COMPILER ${QUILLFEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLFEN_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLFEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and test discovery run the programs under qemu, which finds the
# target's shared libraries in the cross compiler's folder.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${QUILLFEN_CROSS_TRIPLET})

# Header-only libraries of the host that the cross build may use.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages CACHE PATH "")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-packages CACHE PATH "")
