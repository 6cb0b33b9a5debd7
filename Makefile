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

.PHONY: all setup configure build test bench run package fuzz clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The normal build's tests, the sanitized tests, then each fuzz target.
test: build
	@BUILD_DIR=$(BUILD_DIR) ASAN_BUILD_DIR=$(ASAN_BUILD_DIR) FUZZ_BUILD_DIR=$(FUZZ_BUILD_DIR) \
	  FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/test.sh

bench: build
	@$(BUILD_DIR)/bench/quillfen-bench

run: build
	@bash scripts/run.sh $(BUILD_DIR)

package: setup
	@JOBS=$(JOBS) bash scripts/package.sh --build $(PACKAGE_BUILD_DIR)

fuzz: setup
	@FUZZ_BUILD_DIR=$(FUZZ_BUILD_DIR) bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Every folder the builds, the tests and `make run` make.
clean:
	@rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(PACKAGE_BUILD_DIR) demo
