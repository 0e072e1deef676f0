# The two set-up commands: `make run` starts the magazine, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

BUILD_PACKAGES := cmake ninja-build g++ pkg-config
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev libvterm-dev hunspell hunspell-es

.PHONY: run test build configure clean

run: configure-run
	cmake --build $(BUILD) --target brumeda -j $(JOBS)
	./$(BUILD)/magazine/brumeda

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

clean:
	rm -rf $(BUILD)
