# The two README commands, `make run` and `make test`, as thin wrappers over tools/ and CMake.
BUILD := build
SANITIZE_BUILD := build-sanitize
JOBS := $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD)/sample

.PHONY: all run test build deps clean

all: build

deps:
	@tools/install-deps build

build: deps
	cmake -S . -B $(BUILD) -DORVEX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run-sample $(BUILD)

test:
	@tools/install-deps build test
	cmake -S . -B $(BUILD) -DORVEX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure
	cmake -S . -B $(SANITIZE_BUILD) -DORVEX_WERROR=ON -DORVEX_SANITIZE=ON -DORVEX_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -LE e2e

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)

# The 32-bit Windows program (mingw-w64, i686).
.PHONY: windows
windows:
	@echo "make windows: not built yet" >&2; exit 1
