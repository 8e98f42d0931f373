# Quick start:  make run MODE=-1      (install, build and start the program)
#               make test             (install, build and run the whole test suite)
#               make package          (build the Debian packages into build/)
BUILD ?= build
MODE ?= -1
JOBS ?= $(shell nproc)
# Extra CMake settings for a first configure, e.g. CMAKE_ARGS=-DVESOTREK_WERROR=ON (as CI builds).
CMAKE_ARGS ?=

.PHONY: setup configure build run test bench package package-check format format-all format-check tidy clean \
	san-configure test-asan fuzz tsan-configure test-tsan

setup:
	@bash scripts/setup.sh

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/vesotrek $(MODE)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/vesotrek-bench $(NAMES)

package: build
	cd $(BUILD) && cpack

package-check: package
	bash scripts/check-package.sh $(BUILD)

# Formats the lines changed since FORMAT_BASE (HEAD: what is not committed yet; a new file
# counts once git knows it, e.g. after `git add -N`). FORMAT_BASE=main formats a whole branch.
FORMAT_BASE ?= HEAD
format:
	@git clang-format -f --extensions cpp,h $(FORMAT_BASE) -- src tests tools bench

# Formats every file; the tree is kept formatted, so on a clean tree this changes nothing.
format-all:
	@find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# Fails, naming the files and lines, when clang-format would change any file; changes nothing.
format-check:
	@find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror

# The checks of .clang-tidy over every source file of src/ and tools/ (the compile commands of
# $(BUILD)); fails on any finding.
tidy: configure
	@bash scripts/tidy.sh $(BUILD) $(JOBS)

# The sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer, libFuzzer hooks) in
# its own folder: `make test-asan` runs the whole test suite there, `make fuzz` runs each fuzz
# target for FUZZ_SECONDS (new inputs in $(SAN_BUILD)/fuzz-corpus, crashes in
# $(SAN_BUILD)/fuzz-artifacts; keep a crash's reproducer under tests/fixtures/fuzz/<target>/).
SAN_BUILD ?= build-san
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_json fuzz_status_udp fuzz_journal_import fuzz_xlsx fuzz_xls
SAN_ENV = ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/scripts/sanitizers/ubsan.supp

san-configure: setup
	@test -f $(SAN_BUILD)/build.ninja || CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESOTREK_FUZZ=ON $(CMAKE_ARGS)

test-asan: san-configure
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

fuzz: san-configure
	@cmake --build $(SAN_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@mkdir -p $(SAN_BUILD)/fuzz-artifacts
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(SAN_BUILD)/fuzz-corpus/$$t; \
		echo "== $$t: $(FUZZ_SECONDS) s"; \
		$(SAN_ENV) $(SAN_BUILD)/tests/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2560 \
			-max_len=262144 -print_final_stats=1 -artifact_prefix=$(SAN_BUILD)/fuzz-artifacts/$$t- \
			$(SAN_BUILD)/fuzz-corpus/$$t tests/fixtures/fuzz/$$t || exit 1; \
	done

# The tests whose code runs threads (status polling, discovery, downloads and uploads, the
# journal import, the exports) built with clang and ThreadSanitizer in a folder of their own.
# Qt itself is not instrumented: scripts/sanitizers/tsan.supp names what that makes it report.
TSAN_BUILD ?= build-tsan
TSAN_TESTS = tst_StatusPoll tst_Discovery tst_ProbeScales tst_HttpClient tst_Upload tst_JournalDownload \
	tst_JournalImport tst_JsonExport tst_ExportProgress tst_ExportSafety tst_JournalSpreadsheet
TSAN_ENV = TSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=4
empty :=
space := $(empty) $(empty)

tsan-configure: setup
	@test -f $(TSAN_BUILD)/build.ninja || CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESOTREK_TSAN=ON $(CMAKE_ARGS)

test-tsan: tsan-configure
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$'

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
