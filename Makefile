# Convenience wrapper around CMake. `make demo` starts a program on a scratch copy of
# examples/; `make test` builds and runs every test.
PROGRAM ?= zafquant
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test install clean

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

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) scratch
