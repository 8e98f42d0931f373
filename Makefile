# Quick start:  make run MODE=-1      (install, build and start the program)
#               make test             (install, build and run the whole test suite)
#               make package          (build the Debian packages into build/)
BUILD ?= build
MODE ?= -1
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench package package-check format format-all clean san-configure test-asan fuzz

setup:
	@bash scripts/setup.sh

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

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
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESOTREK_FUZZ=ON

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

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
