# The short front door over the CMake presets (CMakePresets.json):
#   make demo   builds the programs, runs them on the bundled sample BBS
#   make test   builds and runs every test, plainly and under the sanitizers
#   make format rewrites every C++ file in the style of .clang-format
#   make clean  removes the build trees and the demo's copy of the BBS
# WERROR=ON makes every compiler warning an error (CI sets it).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF

.PHONY: all build demo test test-plain test-sanitize format format-check clean

all: build

build:
	cmake --preset default -DHK_WERROR=$(WERROR)
	cmake --build --preset default --parallel $(JOBS)

# Only the programs, quietly (warnings and errors still show): what the
# terminal shows after the build is the run itself.
demo:
	@cmake --preset default -DHK_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset default --parallel $(JOBS) --target hkranker hkview hkstats hk_make_history >/dev/null
	@./tools/demo.sh build
	@./tools/stats_demo.sh build

test: test-plain test-sanitize

test-plain: build
	ctest --preset default --parallel $(JOBS)

test-sanitize:
	cmake --preset sanitize -DHK_WERROR=$(WERROR)
	cmake --build --preset sanitize --parallel $(JOBS)
	ctest --preset sanitize --parallel $(JOBS)

# Every C++ file of the tree in the style of .clang-format; CI runs format-check.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
format:
	clang-format -i $(FORMAT_FILES)
format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build build-release build-sanitize build-fuzz build-bench demo
