# The two README commands, `make run` and `make test`, as thin wrappers over tools/ and CMake;
# `make windows` builds the 32-bit Windows program and `make windows-zip` its zip; `make install` and
# `make package` install it.
BUILD := build
SANITIZE_BUILD := build-sanitize
TSAN_BUILD := build-tsan
WIN_BUILD := build-win
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS := 300
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test build windows deps host windows-exe clean fuzz fuzz-build install package readme-picture windows-zip

all: build

deps:
	@tools/install-deps build

host:
	cmake -S . -B $(BUILD) -DORVEX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

build: deps host

run: build
	@tools/run-sample $(BUILD)

# Every test: the host build's suite (unit, tools, end-to-end under Xvfb, the Windows program under
# wine), then the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, without the
# end-to-end tests, the loader's tests, the layer's threads and the tools' worker pool under ThreadSanitizer, then every fuzz
# target for 20 seconds from a fixed seed, so that a clean clone tries the same inputs every time
# (`make fuzz` takes a new seed each run, to find what these do not).
test:
	@tools/install-deps build test windows
	$(MAKE) --no-print-directory host windows-exe
	cmake --build $(WIN_BUILD) --target windows-zip
	ctest --test-dir $(BUILD) --output-on-failure
	cmake -S . -B $(SANITIZE_BUILD) -DORVEX_WERROR=ON -DORVEX_SANITIZE=ON -DORVEX_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -LE e2e
	cmake -S . -B $(TSAN_BUILD) -DORVEX_WERROR=ON -DORVEX_TSAN=ON -DORVEX_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_loader test_threads test_pool
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -R '^test_(loader|threads|pool)$$'
	$(MAKE) --no-print-directory fuzz-build
	FUZZ_SECONDS=20 FUZZ_SEED=1 ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) --timeout 300

# Every fuzz target for FUZZ_SECONDS, in parallel. New corpus entries and findings stay in
# build-fuzz/tests/fuzz/work/<target>; the tree's corpus only seeds them.
fuzz:
	@tools/install-deps build test
	$(MAKE) --no-print-directory fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) \
	    --timeout $$(($(FUZZ_SECONDS) + 300))

# The fuzz build: clang with libFuzzer and both sanitizers, in a build tree of its own.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DORVEX_FUZZ=ON -DORVEX_TESTS=OFF \
	    -DORVEX_BENCH=OFF -DORVEX_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The 32-bit Windows program (mingw-w64, i686), build-win/orvex.exe. The resource generator orvex-rc
# is built in the host build and run here, writing the resource script and the icon into
# build-win/gen from the same key table and icon data as the Linux build; then build-win is
# cross-compiled with them.
windows:
	@tools/install-deps build windows
	$(MAKE) --no-print-directory windows-exe

windows-exe:
	cmake -S . -B $(BUILD) -DORVEX_WERROR=ON
	cmake --build $(BUILD) --target orvex-rc -j $(JOBS)
	mkdir -p $(WIN_BUILD)/gen
	$(BUILD)/tools/orvex-rc $(WIN_BUILD)/gen
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake -DORVEX_WERROR=ON \
	    -DORVEX_RESOURCE_DIR=$(CURDIR)/$(WIN_BUILD)/gen
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows zip, build-win/orvex-VERSION-win32.zip: the program, the tools (orvex-cube, orvex-tiles,
# orvex-snap, orvex-sample, console programs), README.txt, LICENSE.txt and the README's pages in doc/,
# with Windows line ends, in one folder.
windows-zip:
	@tools/install-deps build windows
	$(MAKE) --no-print-directory windows-exe
	cmake --build $(WIN_BUILD) --target windows-zip

# Installs the programs, manual pages, menu entry, icons, README and its pages under PREFIX (inside DESTDIR
# when given): make install PREFIX=/usr DESTDIR=$PWD/stage
PREFIX := /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, build/orvex_VERSION_ARCH.deb (dpkg-shlibdeps finds its dependencies).
package:
	@tools/install-deps build package
	$(MAKE) --no-print-directory host
	cd $(BUILD) && cpack -G DEB

# The README's picture: the sample panorama as orvex-snap renders it, written to doc/orvex-view.png
# (committed; run again when the look of the sample or the renderer changes).
readme-picture: build
	mkdir -p $(BUILD)/readme
	$(BUILD)/tools/orvex-sample -o $(BUILD)/readme/pano --size 256
	$(BUILD)/tools/orvex-snap --size 560x280 --zoom 0.6 --yaw 45 --pitch -20 -o doc/orvex-view.png $(BUILD)/readme/pano0.bmp

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(WIN_BUILD) $(FUZZ_BUILD)
