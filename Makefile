# The two set-up commands: `make run` starts the magazine, `make test` runs every test.
# `make package` builds the Debian package in $(PACKAGE_BUILD), with Debian's hardening flags.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PACKAGE_BUILD ?= build-package

BUILD_PACKAGES := cmake ninja-build g++ pkg-config
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev libvterm-dev hunspell hunspell-es
# cpack's DEB generator: dpkg-shlibdeps (dpkg-dev) and file find the shared library dependencies.
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev file

.PHONY: run test build configure clean package

run: configure-run
	cmake --build $(BUILD) --target brumeda -j $(JOBS)
	./$(BUILD)/terminal/brumeda

test:
	@./scripts/ensure-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(BUILD) -G Ninja -DBRUMEDA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

build:
	@./scripts/ensure-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(BUILD) -G Ninja -DBRUMEDA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

configure-run:
	@./scripts/ensure-packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(BUILD) -G Ninja -DBRUMEDA_TESTS=OFF $(CMAKE_FLAGS)

package:
	@./scripts/ensure-packages.sh $(PACKAGE_PACKAGES)
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRUMEDA_TESTS=OFF \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)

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
