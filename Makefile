# Entry points. Both run the setup first, so they work on a fresh Debian machine (as root).
#   make run    build the game and run it on the demo content (on a virtual display when there is none)
#   make test   build with AddressSanitizer and UndefinedBehaviorSanitizer and run every test
#   make bench  build and run the benchmarks (optimised build)
#   make fuzz-check  build every fuzz target (clang) and run each for a few seconds on its seeds
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: setup run build test build-test bench tsan fuzz-check clean

setup:
	@bash tools/setup

build: setup
	@cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	@bash tools/run-game

build-test: setup
	@cmake -S . -B build-test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON >/dev/null
	@cmake --build build-test -j $(JOBS)

test: build-test
	@cd build-test && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: setup
	@cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF -DKS_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Every fuzz target builds and runs briefly, so none rots unseen (CI runs it after the tests).
fuzz-check: setup
	@FUZZ_JOBS=$(JOBS) bash tools/fuzz/run 3

# ThreadSanitizer run of the thread tests (not part of CI).
tsan: setup
	@cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKS_TSAN=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -R 'Thread|Mutex|Semaphore|Tls|Log' -j $(JOBS) --timeout 300
	@bash tools/tsan-game

clean:
	@rm -rf build build-test build-bench build-tsan build-fuzz
