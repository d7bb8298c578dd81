# The two commands of the README: `make run` and `make test`. Each sets up the machine first.
.PHONY: setup run test bench fuzz format build-test build-release

SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 3
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

setup:
	@scripts/setup

# Sanitised, warnings fatal, optimised enough that signal-processing tests stay quick; each folder
# compiled in unity batches (cmake/KivoTargets.cmake) so that a clean build stays short.
build-test: setup
	@cmake -S . -B $(TEST_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" \
		-DKIVO_SANITIZE=ON -DKIVO_WERROR=ON -DKIVO_TESTS=ON -DKIVO_BENCH=OFF -DKIVO_UNITY=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

# Quiet: nothing at all when nothing changed, otherwise only what the compilers say.
build-release: setup
	@cmake -S . -B $(RELEASE_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF \
		-DKIVO_BENCH=$(if $(filter bench,$(MAKECMDGOALS)),ON,OFF) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) -- --quiet | { grep --line-buffered -vx 'ninja: no work to do\.' || true; }

# One line per test area and the failures in full (testing/run_areas.sh).
test: build-test
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		testing/run_areas.sh $(TEST_DIR) $(JOBS)
	@if [ -f frontend/package.json ]; then cd frontend && npm test --silent; fi

run: build-release
	@if [ -x $(RELEASE_DIR)/app/kivo ]; then exec $(RELEASE_DIR)/app/kivo; \
	else echo "kivo: the libraries are built; the program itself does not exist yet"; fi

# The benchmarks' own packages (song rendering and scoring) are set up here only.
bench: build-release
	@scripts/setup --bench
	@for b in $(RELEASE_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	@for s in bench/*.sh; do [ -f "$$s" ] && bash "$$s" $(RELEASE_DIR) || true; done

# Every fuzz harness under AFL++ (GCC's trace-pc coverage, sanitizers on) for FUZZ_SECONDS each, FUZZ_JOBS at
# once; then what each found is replayed with leak checks. Results in build/fuzz/fuzz/runs/.
fuzz:
	@scripts/setup --fuzz
	@cmake -S . -B $(FUZZ_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" -DKIVO_SANITIZE=ON -DKIVO_TESTS=OFF -DKIVO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_harnesses
	@fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS)

format:
	@git ls-files -co --exclude-standard '*.cpp' '*.hpp' | xargs -r clang-format -i
