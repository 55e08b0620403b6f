# Convenience wrapper around CMake. `make demo` starts a program on a scratch copy of
# examples/; `make test` builds and runs every test; `make install PREFIX=DIR` installs.
PROGRAM ?= zafquant
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build build-sanitize demo test install clean validate fuzz

# Installs the Debian packages a target needs when they are missing (see tools/install-dependencies.sh).
dependencies-%:
	bash tools/install-dependencies.sh $*

all: build

SANITIZE_BUILD ?= $(BUILD)-sanitize

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SANITIZE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXQ_SANITIZE=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
build-sanitize: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# Builds the one program the demo runs: no test, no benchmark, no GoogleTest.
demo: dependencies-demo
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM)
	rm -rf scratch/demo && mkdir -p scratch && cp -r examples scratch/demo
	cd scratch/demo && ../../$(BUILD)/apps/$(PROGRAM)

test: dependencies-test
	$(MAKE) build build-sanitize
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Rebuilds docs/validation.md from the measured k-ratios in tests/data/kratios (or ../shared/data when there).
validate: dependencies-validate
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target xq_validation_report

# Runs every fuzz target for FUZZ_SECONDS each (clang's libFuzzer).
FUZZ_SECONDS ?= 60
fuzz: dependencies-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

# The programs, the xquant library (static and shared) with its headers and CMake package, and the
# man pages under PREFIX: `make install PREFIX=DIR`, then `man -M DIR/share/man xquant`.
install: dependencies-install
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target xq_installed
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) scratch
