# Orza's commands. `make run` and `make test` set the machine up first (scripts/setup.sh).
BUILD   ?= build
JOBS    ?= $(shell nproc)
FILE    ?= docs/sample.md
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test unit-tests gui-tests asan-tests fuzz-smoke fuzz bench clean \
        install deb install-tests format format-check pot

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

# Every test: the sources' formatting, the pure tests, the GUI tests on a private display, all of
# them again under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, a short run
# of every fuzzer, and the installation and the Debian package.
test: setup
	@$(MAKE) --no-print-directory format-check
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory unit-tests gui-tests asan-tests fuzz-smoke install-tests

unit-tests:
	ctest --test-dir $(BUILD) -L unit -j $(JOBS) --output-on-failure

# Each GUI test process starts web processes of its own; half the cores keeps the machine
# responsive. A test runs once: one that fails has found a fault, in it or in the program.
GUI_JOBS ?= $(shell n=$$(( $$(nproc) / 2 )); [ $$n -lt 2 ] && n=2; echo $$n)
gui-tests:
	tests/run-gui.sh ctest --test-dir $(BUILD) -L gui -j $(GUI_JOBS) --output-on-failure

# GLib's slice allocator would hide GObjects and GVariants from the leak check, and the full
# unwinder follows a stack through GLib, which has no frame pointers, to the code that asked
# for the memory. The GUI tests write their leak reports to a folder, judged afterwards (see
# tests/leak-report.py); memory errors fail a test at once.
ASAN_OPTIONS_ALL = detect_leaks=1:fast_unwind_on_malloc=0
ASAN_ENV = G_SLICE=always-malloc UBSAN_OPTIONS=print_stacktrace=1
LEAK_REPORTS = $(abspath $(BUILD))/asan/leak-reports

# Line tables are all a sanitizer's stack trace needs. The sanitised tests start with the
# longest, by the plain run's times where the sanitised tree has none of its own yet: a long
# test started last would run on alone while the other cores idle.
ASAN_CMAKE_FLAGS = -DORZA_SANITIZE=ON -DORZA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
                   -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
COST_DATA = Testing/Temporary/CTestCostData.txt

asan-tests:
	@$(MAKE) --no-print-directory build BUILD=$(BUILD)/asan CMAKE_FLAGS="$(ASAN_CMAKE_FLAGS)"
	@if [ ! -f $(BUILD)/asan/$(COST_DATA) ] && [ -f $(BUILD)/$(COST_DATA) ]; then \
	  mkdir -p $(dir $(BUILD)/asan/$(COST_DATA)) && cp $(BUILD)/$(COST_DATA) $(BUILD)/asan/$(COST_DATA); \
	fi
	$(ASAN_ENV) ASAN_OPTIONS=$(ASAN_OPTIONS_ALL) \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-unit.supp:print_suppressions=0 \
	  ctest --test-dir $(BUILD)/asan -L unit -j $(JOBS) --output-on-failure
	rm -rf $(LEAK_REPORTS) && mkdir -p $(LEAK_REPORTS)
	$(ASAN_ENV) ASAN_OPTIONS=$(ASAN_OPTIONS_ALL):leak_check_at_exit=0 ORZA_LEAK_REPORTS=$(LEAK_REPORTS) \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  tests/run-gui.sh ctest --test-dir $(BUILD)/asan -L gui -j $(GUI_JOBS) --output-on-failure
	python3 tests/leak-report.py $(CURDIR) $(LEAK_REPORTS)

fuzz-smoke:
	@scripts/fuzz.sh smoke

# Ten minutes per fuzzer; findings land in fuzz/findings/.
fuzz:
	@scripts/fuzz.sh long

bench: setup
	@$(MAKE) --no-print-directory build
	cmake --build $(BUILD) -j $(JOBS) --target orza-benchmarks
	@scripts/bench.sh

# `make install PREFIX=~/.local` for a private install; the system folders need sudo.
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package lands in $(BUILD)/package.
deb: build
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

# Installs into a temporary prefix and builds the package, then checks both.
install-tests: build
	tests/install-check.sh $(BUILD)

# Extracts the texts to translate into po/orza.pot (see README, "Translating").
pot:
	@scripts/update-pot.sh

# Formats the C++ sources with the committed .clang-format; `make test` checks them.
format:
	@scripts/format.sh fix

format-check:
	@scripts/format.sh check

clean:
	rm -rf $(BUILD)
