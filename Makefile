# Quillon: `make run` builds and starts the program against the reference server;
MAKEFLAGS += --no-print-directory
# `make test` builds everything and runs every test. See README.md.
.PHONY: all deps build native windows test run dist bench fuzz clean
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_TIME ?= 60
NATIVE := $(BUILD)/native
WIN := $(BUILD)/win

all: build

deps:
	@./scripts/deps.sh

native: deps
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

WIN_CONFIGURE = cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null

windows: deps
	@$(WIN_CONFIGURE)
	@cmake --build $(WIN) -j $(JOBS)

build: native windows

# The portable zip and the installer, beside the program folder in $(BUILD)/; only the program
# is built for them, not the tests.
dist: deps
	@$(WIN_CONFIGURE)
	@cmake --build $(WIN) --target quillon_packages -j $(JOBS)
	@ls $(BUILD)/Quillon-*.zip $(BUILD)/Quillon-*-setup.exe

test: build
	@ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS) --timeout 600

run: build
	@BUILD=$(BUILD) ./scripts/run.sh

bench: build
	@BUILD=$(BUILD) ./scripts/bench.sh

# Each fuzz target for FUZZ_TIME seconds (default 60): `make fuzz FUZZ_TIME=600`.
fuzz: native
	@BUILD=$(BUILD) FUZZ_TIME=$(FUZZ_TIME) ./scripts/fuzz.sh

clean:
	rm -rf $(BUILD)
