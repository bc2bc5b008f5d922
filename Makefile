# Orza's commands. `make run` and `make test` set the machine up first (scripts/setup.sh).
BUILD   ?= build
JOBS    ?= $(shell nproc)
FILE    ?= docs/sample.md
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test unit-tests gui-tests asan-tests fuzz-smoke fuzz bench clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: setup
	@$(MAKE) --no-print-directory build
	$(BUILD)/orza "$(FILE)"

# Every test: the pure tests, the GUI tests on a private display, the pure tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every fuzzer.
test: setup
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory unit-tests gui-tests asan-tests fuzz-smoke

unit-tests:
	ctest --test-dir $(BUILD) -L unit -j $(JOBS) --output-on-failure

gui-tests:
	tests/run-gui.sh ctest --test-dir $(BUILD) -L gui -j $(JOBS) --output-on-failure

asan-tests:
	@$(MAKE) --no-print-directory build BUILD=$(BUILD)/asan \
	  CMAKE_FLAGS="-DORZA_SANITIZE=ON -DORZA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)/asan -L unit -j $(JOBS) --output-on-failure

fuzz-smoke:
	@scripts/fuzz.sh smoke

# Ten minutes per fuzzer; findings land in fuzz/findings/.
fuzz:
	@scripts/fuzz.sh long

bench: setup
	@$(MAKE) --no-print-directory build
	@scripts/bench.sh

clean:
	rm -rf $(BUILD)
