# The two commands: `make run` and `make test`. SANITIZE=1 builds and tests with ASan and UBSan.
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

.PHONY: setup configure build run test bench fuzz clean

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/zelqa-ai

test: build
	@cd $(BUILD_DIR) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j 6 --timeout 600

bench: build
	@bash bench/run.sh $(BUILD_DIR) $(BENCH_ARGS)

fuzz: setup
	@cmake -S . -B build-fuzz -G Ninja -DZELQA_FUZZ=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf build build-asan build-fuzz
