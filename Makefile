# Entry points. Each runs the setup first (tools/setup, as root on Debian 12); ./run and ./test
# at the top run it before make itself is installed.
#   make run    build the game and run it on the demo content (on a virtual display when there is none)
#   make test   build with AddressSanitizer and UndefinedBehaviorSanitizer and run every test
#   make bench  build and run the benchmarks (optimised build)
#   make fuzz-check  build every fuzz target (clang) and run each for a few seconds on its seeds
#   make fuzz-long   run every fuzz target for minutes (FUZZ_SECONDS each, default 300; FUZZ_TARGETS
#                    names some: "settings jp2"), before a change to a parser or reader lands
#   make renew-screens  rewrite the screen checks' references (tests/game/play/screens/*.png)
JOBS ?= $(shell nproc)

# Configures build folder $(1) with Ninja (tools/setup installs it) and the options $(2). CMake
# cannot switch the generator of a folder, so one configured with another is made afresh.
define configure
	@if [ -f $(1)/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' $(1)/CMakeCache.txt; then \
	  echo "$(1): configured with another generator, configuring afresh with Ninja"; rm -rf $(1); fi
	@cmake -S . -B $(1) -G Ninja $(2) >/dev/null
endef

.PHONY: setup run build test build-test bench tsan fuzz-check fuzz-long renew-screens clean

setup:
	@bash tools/setup

build: setup
	$(call configure,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_TESTS=OFF)
	@cmake --build build -j $(JOBS)

run: build
	@bash tools/run-game

build-test: setup
	$(call configure,build-test,-DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON)
	@cmake --build build-test -j $(JOBS)

test: build-test
	@cd build-test && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: setup
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF -DKS_BUILD_BENCH=ON)
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Every fuzz target builds and runs briefly, so none rots unseen (CI runs it after the tests).
fuzz-check: setup
	@FUZZ_JOBS=$(JOBS) bash tools/fuzz/run 3

# The longer run a few seconds per target cannot replace: what it finds is left in
# build-fuzz/<target>/ (crash-*, leak-*, timeout-*) and the command fails.
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?=
fuzz-long: setup
	@FUZZ_JOBS=$(JOBS) bash tools/fuzz/run $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The screen checks' runs write what they read as the references it no longer matches, instead of
# failing; the changed pictures then show in review (git status tests/game/play/screens).
renew-screens: setup
	$(call configure,build-test,-DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON)
	@cmake --build build-test -j $(JOBS) --target test_game_play
	@cd build-test && KS_RENEW_SCREENS=1 ctest --output-on-failure -R '^ScreenChecksRun\.' --timeout 900

# ThreadSanitizer run of the thread tests (not part of CI).
tsan: setup
	$(call configure,build-tsan,-DCMAKE_BUILD_TYPE=Debug -DKS_TSAN=ON)
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -R 'Thread|Mutex|Semaphore|Tls|Log' -j $(JOBS) --timeout 300
	@bash tools/tsan-game

clean:
	@rm -rf build build-test build-bench build-tsan build-fuzz
