# Quick start:  make run MODE=-1      (install, build and start the program)
#               make test             (install, build and run the whole test suite)
#               make package          (build the Debian packages into build/)
BUILD ?= build
MODE ?= -1
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench package package-check format format-all clean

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

# Formats every file; the tree as it stands was written before the formatter, so expect a large diff.
format-all:
	@find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
