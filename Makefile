# The two set-up commands: `make run` starts the magazine, `make test` runs every test.
# `make package` builds the Debian package in $(PACKAGE_BUILD), with Debian's hardening flags;
# `make package-check` checks that it is reproducible and lintian-clean.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PACKAGE_BUILD ?= build-package

BUILD_PACKAGES := cmake ninja-build g++ pkg-config
# Without libgtest-dev no test builds; without any of the others only the tests that need them are
# skipped (they say so).
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev
OPTIONAL_TEST_PACKAGES := libvterm-dev hunspell hunspell-es clang-format qemu-system-x86 busybox-static
# cpack's DEB generator: dpkg-shlibdeps (dpkg-dev) and file find the shared library dependencies.
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev file

.PHONY: run test build configure clean package package-check windows

run: configure-run
	cmake --build $(BUILD) --target brumeda -j $(JOBS)
	./$(BUILD)/terminal/brumeda

# A test that cannot run here (a package missing, not root) is counted as skipped and says why in a
# line that begins "SKIPPED: "; ctest itself shows only "Skipped", so after it every such line is
# repeated where it cannot be missed. The web edition's page is built when emscripten is there.
CTEST_ARGS ?=
test:
	@./scripts/ensure-packages.sh $(TEST_PACKAGES) || \
	    { echo "*** no test can be built without the packages above (libgtest-dev for all of them) ***"; exit 1; }
	@./scripts/ensure-packages.sh $(OPTIONAL_TEST_PACKAGES) $(WEB_TEST_PACKAGES) $(WINDOWS_TEST_PACKAGES) || \
	    echo "*** the tests that need the packages above will be skipped, each saying why ***"
	cmake -S . -B $(BUILD) -G Ninja -DBRUMEDA_TESTS=ON -DBRUMEDA_WEB_SITE_DIR=$(CURDIR)/$(WEB_BUILD)/site \
	    -DBRUMEDA_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@if command -v em++ >/dev/null 2>&1; then $(MAKE) --no-print-directory web; fi
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then $(MAKE) --no-print-directory windows; fi
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS); status=$$?; \
	    skipped=$$(grep -h '^SKIPPED: ' Testing/Temporary/LastTest.log 2>/dev/null | sort -u); \
	    if [ -n "$$skipped" ]; then echo; echo "*** tests SKIPPED, in their own words:"; echo "$$skipped"; echo; fi; \
	    exit $$status

build:
	@./scripts/ensure-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(BUILD) -G Ninja -DBRUMEDA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

configure-run:
	@./scripts/ensure-packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(BUILD) -G Ninja -DBRUMEDA_TESTS=OFF $(CMAKE_FLAGS)

# The compiler gets Debian's flags unchanged plus NDEBUG: the Release type's own -O3 is replaced, not
# appended. SOURCE_DATE_EPOCH (the last commit's time, or the changelog's date outside a git checkout)
# gives every file in the package the same time stamp, whenever and wherever it is built; umask 022
# gives staged directories and the .deb's own members the same modes whatever the builder's umask.
package:
	@./scripts/ensure-packages.sh $(PACKAGE_PACKAGES)
	umask 022; export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	export SOURCE_DATE_EPOCH="$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || \
	    date -d "$$(sed -n 's/^ -- .*  //p' packaging/changelog | head -n 1)" +%s)}"; \
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRUMEDA_TESTS=OFF \
	    -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_FLAGS) && \
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) && \
	cd $(PACKAGE_BUILD) && cpack -G DEB

# `make package-check`: the package built twice from two fresh clones of the last commit must be
# byte-identical, built with Debian's flags, and clean under lintian --pedantic. It takes about 20
# seconds and needs lintian, so CI (.ci/run) runs it apart from `make test`. Then the same for the
# Windows edition: brumeda.exe and its zip from two clones, byte for byte.
package-check:
	./scripts/check-package.sh
	./scripts/check-windows-package.sh

# Every build tree the make targets and scripts make.
clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(WEB_BUILD) $(PACKAGE_BUILD) build-fuzz build-asan build-tsan $(WINDOWS_BUILD)

# `make fuzz`: the libFuzzer targets (clang++) in build-fuzz, FUZZ_SECONDS each; see fuzz/README.md.
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES := cmake ninja-build clang libclang-rt-14-dev
.PHONY: fuzz
fuzz:
	@./scripts/ensure-packages.sh $(FUZZ_PACKAGES)
	FUZZ_SECONDS=$(FUZZ_SECONDS) CMAKE_FLAGS="$(CMAKE_FLAGS)" ./fuzz/run.sh

# `make bench`: the benchmark in build-bench (Release), printed as Markdown; see bench/README.md.
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=
BENCH_PACKAGES := $(BUILD_PACKAGES) libncurses-dev libvterm-dev strace
.PHONY: bench
bench:
	@./scripts/ensure-packages.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DBRUMEDA_BENCH=ON -DBRUMEDA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) --target brumeda_bench -j $(JOBS)
	./$(BENCH_BUILD)/bench/brumeda_bench $(BENCH_ARGS)

# `make web`: the web edition, a static page in $(WEB_BUILD)/site (see web/README.md). Debian's emscripten
# builds the PC core and the magazine to WebAssembly; its optimiser needs Debian's node modules, and the
# text embedding tool, built to WebAssembly too, runs under node at build time.
WEB_BUILD ?= build-web
# The page's font is made from fonts-dejavu-core with Debian's python3 fonttools and brotli (WOFF2).
WEB_PACKAGES := emscripten fonts-dejavu-core python3-fonttools python3-brotli
WEB_TEST_PACKAGES := $(WEB_PACKAGES) chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 xvfb xdotool
.PHONY: web
web:
	@./scripts/ensure-packages.sh cmake ninja-build $(WEB_PACKAGES)
	NODE_PATH=/usr/share/nodejs cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
	    -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
	    -DCMAKE_CROSSCOMPILING_EMULATOR=$$(command -v node) $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) --target brumeda_web brumeda_web_report_probe -j $(JOBS)
	@echo "the page is in $(WEB_BUILD)/site/index.html"

# `make web-bench`: the web edition's numbers in headless Chromium (page weight with its font, first
# screen, time per key, idle cost), reported in docs/performance.md, and its screenshots in
# $(WEB_SHOTS). The tracked ones are refreshed only on purpose: make web-bench WEB_SHOTS=docs/screenshots
WEB_SHOTS ?= $(WEB_BUILD)/screenshots
.PHONY: web-bench
web-bench: web
	@./scripts/ensure-packages.sh chromium
	node web/tools/measure_page.mjs $(WEB_BUILD)/site $(WEB_SHOTS)

# `make windows`: the Windows console edition, build-windows/brumeda.exe (statically linked: it needs only
# Windows' own DLLs) and build-windows/brumeda-windows.zip with the reader's README, cross-built with
# Debian's mingw-w64; see windows/README.md. The text embedding tool is built for this machine and runs here.
WINDOWS_BUILD ?= build-windows
# The same commit gives the same brumeda.exe and zip: the .exe's time stamp and the zip's dates are
# SOURCE_DATE_EPOCH (the last commit's time unless set), the zip made with Info-ZIP's zip.
WINDOWS_PACKAGES := cmake ninja-build g++ g++-mingw-w64-x86-64-posix zip
WINDOWS_TEST_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 zip unzip
windows:
	@./scripts/ensure-packages.sh $(WINDOWS_PACKAGES)
	export SOURCE_DATE_EPOCH="$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || echo 0)}"; \
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake $(CMAKE_FLAGS) && \
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@echo "the program is $(WINDOWS_BUILD)/brumeda.exe, the reader's download $(WINDOWS_BUILD)/brumeda-windows.zip"
