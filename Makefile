# The one build entry point: the page with Node, the launcher with CMake.
# `make page`, `make run`, `make build` and `make test` first set up, on a
# Debian machine, what they use (scripts/setup.sh), saying what and why.

NODE ?= node
JOBS ?= $(shell nproc)
# The test drivers need Node.js 20 or later: where the machine's is older,
# `scripts/setup.sh test` fetched a pinned one into .node/.
TEST_NODE := $(if $(filter true,$(shell $(NODE) -p 'process.versions.node.split(".")[0] < 20' 2>/dev/null)),$(CURDIR)/.node/bin/node,$(NODE))

.PHONY: build run test setup page native windows test-page test-browsers drag-source test-launcher linux-harness unit test-windows test-windows-real bench fuzz fuzz-cuts mutate clean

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
	@$(MAKE) --no-print-directory test-release test-page test-browsers test-launcher test-windows test-windows-real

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

# tests/bench drives the window bench's harness and drag source too.
test-page: linux-harness drag-source
	@$(TEST_NODE) --test $(PAGE_TESTS)

# The same user flows in Chromium, Firefox ESR and WebKitGTK, one file each.
test-browsers: drag-source
	@$(TEST_NODE) --test tests/browsers/

# The window that the drop tests drag files from, as a file manager offers them.
drag-source:
	@cmake -S tests/support/drag-source -B build/drag-source -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/drag-source -j $(JOBS)

# The launcher's one unit-test binary on this host, then the Linux program end
# to end, with the programs that drive its window facility beside it. The
# unit binary embeds the document, as the launcher does.
test-launcher: native
	@cmake -S tests/launcher/unit -B build/launcher-unit -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-unit -j $(JOBS)
	@ctest --test-dir build/launcher-unit --output-on-failure
	@$(MAKE) --no-print-directory linux-harness
	@$(MAKE) --no-print-directory drag-source
	@$(TEST_NODE) --test tests/launcher/linux/

# The programs the Linux tests drive beside the launcher (a close box, for one).
linux-harness:
	@cmake -S tests/launcher/linux/harness -B build/launcher-linux -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/launcher-linux -j $(JOBS)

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

# What of the check on real Windows (tests/windows-real/run.ps1, the CI
# workflow's Windows job) runs here: the workflow through actionlint, the
# PowerShell parsed and its portable rules run by PowerShell 7, and the
# view's driver against Chromium over its DevTools port.
test-windows-real: page
	@$(TEST_NODE) --test tests/windows-real/

# Seeded fuzzing of the built page: make fuzz [SEED=1] [COUNT=3000] [WORKERS=4]
fuzz: page
	@$(TEST_NODE) fuzz/run.mjs --seed $(or $(SEED),1) --count $(or $(COUNT),3000) --workers $(or $(WORKERS),4)

# The corpus's photos cut at many points, in the three engines: make fuzz-cuts [POINTS=16]
fuzz-cuts: page
	@$(TEST_NODE) fuzz/truncations.mjs --points $(or $(POINTS),16)

# The benchmark, Chromium's scenarios, the engines', the Linux window's and
# its start: make bench [BENCH_QUICK=1]; figures in build/bench/report.md,
# engines.md, window.md and startup.md. It drives the browsers with the test drivers,
# so it sets up as the tests do.
bench: setup page native linux-harness drag-source
	@$(TEST_NODE) bench/run.mjs
	@$(TEST_NODE) bench/engines.mjs
	@$(TEST_NODE) bench/window.mjs
	@$(TEST_NODE) bench/startup.mjs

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
.PHONY: versions release package test-release clean-release
clean: clean-release

# What a reproduction needs to match, printed after every build.
versions:
	@scripts/versions.sh

# dist/: the exe, the Debian package, their licence notices and SHA256SUMS,
# from a committed tree; the exe signed when a key is given:
# make release [SIGN_KEY=key.pem SIGN_CERT=chain.pem | SIGN_PKCS12=id.p12] [SIGN_TIMESTAMP=URL]
release:
	@scripts/release.sh

# The Debian package alone, in build/package/, from this tree as it is.
package: native
	@scripts/setup.sh release
	@rm -rf build/package
	@scripts/package-deb.sh build/package

# Two fresh clones of HEAD build the same bytes, and their release verifies;
# then the package and the signature as a user and a publisher meet them.
test-release:
	@scripts/check-release.sh $(JOBS)
	@$(MAKE) --no-print-directory linux-harness
	@$(TEST_NODE) --test tests/release/

clean-release:
	rm -rf dist
