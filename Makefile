# Convenience wrapper around CMake. `make demo` starts a program on a scratch copy of
# examples/; `make test` builds and runs every test.
PROGRAM ?= zafquant
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test install clean validate fuzz

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	rm -rf scratch/demo && mkdir -p scratch && cp -r examples scratch/demo
	cd scratch/demo && ../../$(BUILD)/apps/$(PROGRAM)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Rebuilds docs/validation.md from the measured k-ratios in ../shared/data.
validate: build
	cmake --build $(BUILD) --target xq_validation_report

# Runs every fuzz target for FUZZ_SECONDS each (clang's libFuzzer).
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) scratch
