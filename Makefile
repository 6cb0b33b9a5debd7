# Thin wrapper around CMake; every target first installs what the machine lacks.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# CMake's own make runs below this one; its directory lines are only noise.
MAKEFLAGS += --no-print-directory
# Where `make test` builds its sanitized tests and the fuzz targets, and how
# long each fuzz target runs.
ASAN_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
# Where `make package` builds the programs it ships, and nothing else.
PACKAGE_BUILD_DIR ?= build-package
# The Windows cross builds (mingw-w64), 32-bit and 64-bit.
WIN32_BUILD_DIR ?= build-win32
WIN64_BUILD_DIR ?= build-win64
# The arm64 cross build of the engine and quillfen-carve, tested under qemu.
ARM64_BUILD_DIR ?= build-arm64

.PHONY: all setup configure build check test bench run package fuzz windows arm64 clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

TEST_SETTINGS = BUILD_DIR=$(BUILD_DIR) ASAN_BUILD_DIR=$(ASAN_BUILD_DIR) FUZZ_BUILD_DIR=$(FUZZ_BUILD_DIR) \
  FUZZ_SECONDS=$(FUZZ_SECONDS) WIN32_BUILD_DIR=$(WIN32_BUILD_DIR) WIN64_BUILD_DIR=$(WIN64_BUILD_DIR) \
  ARM64_BUILD_DIR=$(ARM64_BUILD_DIR) JOBS=$(JOBS)

# The normal build's tests alone: the quick check after an edit.
check: build
	@$(TEST_SETTINGS) bash scripts/test.sh tests

# Everything CI runs: the normal build's tests, the sanitized tests, each
# fuzz target, the engine's tests on arm64 under qemu, then the Windows
# tests under wine.
test: build
	@$(TEST_SETTINGS) bash scripts/test.sh

bench: build
	@$(BUILD_DIR)/bench/quillfen-bench

run: build
	@bash scripts/run.sh $(BUILD_DIR)

package: setup
	@JOBS=$(JOBS) bash scripts/package.sh --build $(PACKAGE_BUILD_DIR)

# quillfen-VERSION-win32.zip and -win64.zip, in the two build folders.
windows: setup
	@WIN32_BUILD_DIR=$(WIN32_BUILD_DIR) WIN64_BUILD_DIR=$(WIN64_BUILD_DIR) JOBS=$(JOBS) bash scripts/windows.sh

# The engine and quillfen-carve built for arm64, the engine's tests run under qemu.
arm64: setup
	@$(TEST_SETTINGS) bash scripts/test.sh arm64

fuzz: setup
	@FUZZ_BUILD_DIR=$(FUZZ_BUILD_DIR) bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Every folder the builds, the tests and `make run` make.
clean:
	@rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(PACKAGE_BUILD_DIR) $(WIN32_BUILD_DIR) $(WIN64_BUILD_DIR) \
	  $(ARM64_BUILD_DIR) demo
