# The short front door over the CMake presets (CMakePresets.json):
#   make demo   builds hkranker and hkview, runs them on the bundled sample BBS
#   make test   builds and runs every test, plainly and under the sanitizers
#   make clean  removes the build trees and the demo's copy of the BBS
# WERROR=ON makes every compiler warning an error (CI sets it).
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 6 ] && n=6; echo $$n)
WERROR ?= OFF

.PHONY: all build demo test test-plain test-sanitize clean

all: build

build:
	cmake --preset default -DHK_WERROR=$(WERROR)
	cmake --build --preset default --parallel $(JOBS)

# Only the two programs, quietly: what is left on the terminal is the run.
demo:
	@cmake --preset default -DHK_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset default --parallel $(JOBS) --target hkranker hkview hkstats hk_make_history -- --no-print-directory >/dev/null
	@./tools/demo.sh build
	@./tools/stats_demo.sh build

test: test-plain test-sanitize

test-plain: build
	ctest --preset default --parallel $(JOBS)

test-sanitize:
	cmake --preset sanitize -DHK_WERROR=$(WERROR)
	cmake --build --preset sanitize --parallel $(JOBS)
	ctest --preset sanitize --parallel $(JOBS)

clean:
	rm -rf build build-release build-sanitize build-fuzz build-bench demo
