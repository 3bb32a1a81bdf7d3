# The one build entry point: the page with Node, the launcher with CMake.
# `make build`, `make run` and `make test` set up a fresh Debian machine first.

NODE ?= node
JOBS ?= $(shell nproc)

.PHONY: build run test setup page native windows test-page test-browsers test-launcher unit test-windows bench fuzz clean

build: setup
	@$(MAKE) --no-print-directory page native windows

setup:
	@scripts/setup.sh

page:
	@$(NODE) page/build.mjs

native: page
	@cmake -S launcher -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/native -j $(JOBS)

windows: page
	@cmake -S launcher -B build/windows -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/launcher/windows/toolchain.cmake >/dev/null
	@cmake --build build/windows -j $(JOBS)

run: build
	@build/native/cadrix

test: build
	@$(MAKE) --no-print-directory test-page test-browsers test-launcher test-windows

# Node's runner: the engine script as it ships, the built document in
# Chromium, the page build and the bench's machinery. tests/launcher runs
# under the two launcher targets.
PAGE_TESTS := tests/engine tests/page tests/build tests/bench

test-page:
	@$(NODE) --test $(PAGE_TESTS)

# The same user flows in Chromium, Firefox ESR and WebKitGTK, one file each.
test-browsers:
	@$(NODE) --test tests/browsers/

# The launcher's one unit-test binary on this host, then the host binary end
# to end, with the programs that drive its window facility beside it.
test-launcher:
	@cmake -S tests/launcher/unit -B build/launcher-unit -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-unit -j $(JOBS)
	@ctest --test-dir build/launcher-unit --output-on-failure
	@cmake -S tests/launcher/host/harness -B build/launcher-host -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-host -j $(JOBS)
	@$(NODE) --test tests/launcher/host/

# The unit binary alone, built and run with a GoogleTest filter:
# make unit [FILTER='PathRoot.*:HostilePaths.*']
unit:
	@cmake -S tests/launcher/unit -B build/launcher-unit -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-unit -j $(JOBS)
	@build/launcher-unit/launcher_unit_tests --gtest_filter='$(or $(FILTER),*)'

# The exe under Wine and Xvfb, with test doubles made by the same toolchain.
test-windows:
	@cmake -S tests/launcher/windows/doubles -B build/launcher-doubles -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/launcher/windows/toolchain.cmake >/dev/null
	@cmake --build build/launcher-doubles -j $(JOBS)
	@$(NODE) --test tests/launcher/windows/

# Seeded fuzzing of the built page: make fuzz [SEED=1] [COUNT=3000] [WORKERS=4]
fuzz: page
	@$(NODE) fuzz/run.mjs --seed $(or $(SEED),1) --count $(or $(COUNT),3000) --workers $(or $(WORKERS),4)

# The benchmark, figures in build/bench/report.md and engines.md: make bench [BENCH_QUICK=1]
bench: page
	@$(NODE) bench/run.mjs
	@$(NODE) bench/engines.mjs

clean:
	rm -rf build

# Reproducible outputs and the release; see docs/release.md.
.PHONY: versions release test-release clean-release
build: versions
test: test-release
clean: clean-release

# What a reproduction needs to match, printed after every build.
versions:
	@scripts/versions.sh

# dist/: the exe, its SHA256SUMS and its licence notices, from a committed tree.
release:
	@scripts/release.sh

# Two fresh clones of HEAD build the same bytes, and their release verifies.
test-release:
	@scripts/check-release.sh $(JOBS)

clean-release:
	rm -rf dist
