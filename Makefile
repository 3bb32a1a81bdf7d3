# The one build entry point: the page with Node, the launcher with CMake.
# `make page`, `make run`, `make build` and `make test` first set up, on a
# Debian machine, what they use (scripts/setup.sh), saying what and why.

NODE ?= node
JOBS ?= $(shell nproc)
# The test drivers need Node.js 20 or later: where the machine's is older,
# `scripts/setup.sh test` fetched a pinned one into .node/.
TEST_NODE := $(if $(filter true,$(shell $(NODE) -p 'process.versions.node.split(".")[0] < 20' 2>/dev/null)),$(CURDIR)/.node/bin/node,$(NODE))

.PHONY: build run test setup page native windows test-page test-browsers test-launcher unit test-windows bench fuzz mutate clean

# Each set-up before the sub-make, so that make -j never runs two at once.
build:
	@scripts/setup.sh build
	@$(MAKE) --no-print-directory page native windows
	@$(MAKE) --no-print-directory versions

# The Linux program: neither the cross compiler nor anything of the tests.
run:
	@scripts/setup.sh run
	@$(MAKE) --no-print-directory native
	@build/native/cadrix

test:
	@scripts/setup.sh test
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory test-release test-page test-browsers test-launcher test-windows

# Everything that any of them installs.
setup:
	@scripts/setup.sh test

page:
	@scripts/setup.sh page
	@$(NODE) page/build.mjs

native: page
	@scripts/setup.sh run
	@cmake -S launcher -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/native -j $(JOBS)

windows: page
	@scripts/setup.sh build
	@cmake -S launcher -B build/windows -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/launcher/windows/toolchain.cmake >/dev/null
	@cmake --build build/windows -j $(JOBS)

# Node's runner: the engine script as it ships, the built document in
# Chromium, the page build and the bench's machinery. tests/launcher runs
# under the two launcher targets.
PAGE_TESTS := tests/engine tests/page tests/build tests/bench

test-page:
	@$(TEST_NODE) --test $(PAGE_TESTS)

# The same user flows in Chromium, Firefox ESR and WebKitGTK, one file each.
test-browsers:
	@$(TEST_NODE) --test tests/browsers/

# The launcher's one unit-test binary on this host, then the host binary end
# to end, with the programs that drive its window facility beside it. The
# unit binary embeds the document, as the launcher does.
test-launcher: native
	@cmake -S tests/launcher/unit -B build/launcher-unit -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-unit -j $(JOBS)
	@ctest --test-dir build/launcher-unit --output-on-failure
	@cmake -S tests/launcher/host/harness -B build/launcher-host -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-host -j $(JOBS)
	@$(TEST_NODE) --test tests/launcher/host/

# The unit binary alone, built and run with a GoogleTest filter:
# make unit [FILTER='PathRoot.*:HostilePaths.*']
unit: page
	@cmake -S tests/launcher/unit -B build/launcher-unit -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-unit -j $(JOBS)
	@build/launcher-unit/launcher_unit_tests --gtest_filter='$(or $(FILTER),*)'

# The exe under Wine and Xvfb, with test doubles made by the same toolchain.
test-windows:
	@cmake -S tests/launcher/windows/doubles -B build/launcher-doubles -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/launcher/windows/toolchain.cmake >/dev/null
	@cmake --build build/launcher-doubles -j $(JOBS)
	@$(TEST_NODE) --test tests/launcher/windows/

# Seeded fuzzing of the built page: make fuzz [SEED=1] [COUNT=3000] [WORKERS=4]
fuzz: page
	@$(TEST_NODE) fuzz/run.mjs --seed $(or $(SEED),1) --count $(or $(COUNT),3000) --workers $(or $(WORKERS),4)

# The benchmark, Chromium's scenarios then the engines': make bench [BENCH_QUICK=1];
# figures in build/bench/report.md and engines.md. It drives the browsers
# with the test drivers, so it sets up as the tests do.
bench: setup page
	@$(TEST_NODE) bench/run.mjs
	@$(TEST_NODE) bench/engines.mjs

# Mutation testing of the page's scripts against the Node tests and the
# Chromium page tests, not part of test: make mutate [MUTATE_TESTS=engine];
# per function, what lived, from build/mutation/mutation.json. The runner
# starts each test file with the node on PATH.
mutate: setup
	@$(if $(findstring /,$(TEST_NODE)),PATH=$(dir $(TEST_NODE)):$$PATH) \
	  $(TEST_NODE) node_modules/@stryker-mutator/core/bin/stryker.js run
	@$(TEST_NODE) scripts/mutation-report.mjs

clean:
	rm -rf build

# Reproducible outputs and the release; see docs/release.md.
.PHONY: versions release test-release clean-release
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
