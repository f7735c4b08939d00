# The short front door over the CMake presets (CMakePresets.json):
#   make demo   builds the programs, runs them on the bundled sample BBS
#   make test   builds and runs every test, plainly and under the sanitizers,
#               and ends with the list of tests skipped and why
#   make format rewrites every C++ file in the style of .clang-format
#   make windows cross-builds for 64-bit Windows, runs the tests and the
#               programs under wine against the Linux build, and makes the
#               zip for Windows users (tools/windows/check.sh)
#   make clean  removes the build trees and the demo's copy of the BBS
# WERROR=ON makes every compiler warning an error (CI sets it). The presets
# build with Ninja, which uses every core unless JOBS says otherwise.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF
# No "Entering/Leaving directory" lines from make's own recursion.
MAKEFLAGS += --no-print-directory

.PHONY: all build demo test test-plain test-sanitize format format-check windows clean

all: build

# A tree that an older checkout configured with Unix Makefiles cannot be
# reused by the Ninja presets: it is removed (and rebuilt) first.
define fresh_tree
	@if [ -f $(1)/CMakeCache.txt ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' $(1)/CMakeCache.txt; then \
	  echo "== $(1)/ was made by another CMake generator: removing it for Ninja"; rm -rf $(1); fi
endef

build:
	$(call fresh_tree,build)
	cmake --preset default -DHK_WERROR=$(WERROR)
	cmake --build --preset default --parallel $(JOBS)

# Only the programs, quietly (warnings and errors still show, progress lines
# do not); one line before each step.
demo:
	$(call fresh_tree,build)
	@echo "== Configuring build/ (cmake --preset default)"
	@cmake --preset default -DHK_WERROR=$(WERROR) >/dev/null
	@echo "== Building hkranker, hkview, hkstats and hk_make_history in build/ ($(JOBS) jobs)"
	@cmake --build --preset default --parallel $(JOBS) --target hkranker hkview hkstats hk_make_history -- --quiet
	@./tools/demo.sh build
	@./tools/stats_demo.sh build

test: test-plain test-sanitize
	@./tools/skipped_tests.sh build build-sanitize

test-plain: build
	ctest --preset default --parallel $(JOBS)

test-sanitize:
	$(call fresh_tree,build-sanitize)
	cmake --preset sanitize -DHK_WERROR=$(WERROR)
	cmake --build --preset sanitize --parallel $(JOBS)
	ctest --preset sanitize --parallel $(JOBS)

# Every C++ file of the tree in the style of .clang-format; CI runs format-check.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
format:
	clang-format -i $(FORMAT_FILES)
format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

# The Linux programs first: the Windows ones are compared with them.
windows: build
	JOBS=$(JOBS) HK_LINUX_BUILD=$(CURDIR)/build ./tools/windows/check.sh build-windows

clean:
	rm -rf build build-release build-sanitize build-fuzz build-bench build-windows demo
