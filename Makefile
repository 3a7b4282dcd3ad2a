# The two commands: `make run` and `make test`. SANITIZE=1 builds and tests with ASan and UBSan.
# Our own builds treat warnings as errors; a plain cmake build of the source does not.
SANITIZE ?=
JOBS ?= $(shell nproc)
BENCH_ARGS ?=
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS += -DZELQA_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
BUILD_DIR ?= build
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif
CMAKE_FLAGS += -DZELQA_WERROR=ON

.PHONY: setup configure build run test release screenshot bench fuzz fuzz-run format format-check clean

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program: its tests and benchmarks wait for `make test` and `make bench`.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zelqa-ai
	./$(BUILD_DIR)/zelqa-ai

# Under SANITIZE=1 a leak fails the unit tests; tests/CMakeLists.txt turns leak detection off for the
# end-to-end runs of the whole program.
test: build
	@cd $(BUILD_DIR) && ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j 6 --timeout 600

# The build a packager makes (CMake's Release flags), warnings as errors.
release: setup
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELQA_WERROR=ON >/dev/null
	@cmake --build build-release -j $(JOBS)

# docs/screenshot.png again, after the offline page changed.
screenshot: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zelqa-ai
	@/usr/bin/python3 tools/screenshot.py $(BUILD_DIR)/zelqa-ai docs/screenshot.png

bench: build
	@bash bench/run.sh $(BUILD_DIR) $(BENCH_ARGS)

fuzz: setup
	@cmake -S . -B build-fuzz -G Ninja -DZELQA_FUZZ=ON -DZELQA_WERROR=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Runs every fuzz target built by `make fuzz` for FUZZ_SECONDS each, from its seed corpus.
FUZZ_SECONDS ?= 30
fuzz-run: fuzz
	@bash tools/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# C and C++ layout: `format` rewrites the files in place, `format-check` names those that differ.
format: setup
	@bash tools/check_format.sh --fix

format-check: setup
	@bash tools/check_format.sh

clean:
	rm -rf build build-asan build-fuzz build-release
