# Front door for people; CMake does the building. Each target first has
# scripts/bootstrap check what it needs (and, as root, install it).
.PHONY: all build bootstrap run test test-release test-debug test-windows exhaustive fuzz format lint clean \
        install install-strip uninstall installable package package-deb package-windows bench windows

all: build

# Everything that every target below needs.
bootstrap:
	@scripts/bootstrap

# The release preset: the program, with its tests and benchmarks.
build:
	@scripts/bootstrap build
	cmake --preset release >/dev/null
	cmake --build --preset release

run: build
	@scripts/run-example

# Wine runs the x86_64 Windows program on an x86_64 host only; elsewhere
# make test cross-builds it and leaves its tests out.
ifeq ($(shell uname -m),x86_64)
windows_part := test-windows
else
windows_part := windows
endif

# Every test, one build after the other: release, sanitized, Windows.
test:
	@scripts/bootstrap test
	@$(MAKE) --no-print-directory test-release
	@$(MAKE) --no-print-directory test-debug
	@$(MAKE) --no-print-directory $(windows_part)
ifneq ($(windows_part),test-windows)
	@echo "make test: the Windows tests need an x86_64 host; not run on this $(shell uname -m) one"
endif

test-release:
	@scripts/bootstrap test-release
	cmake --preset release >/dev/null
	cmake --build --preset release
	ctest --preset release

# clang++ with AddressSanitizer and UndefinedBehaviorSanitizer, in build/debug.
test-debug:
	@scripts/bootstrap test-debug
	cmake --preset debug >/dev/null
	cmake --build --preset debug
	ctest --preset debug

test-windows:
	@scripts/bootstrap test-windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows
	ctest --preset windows

# The Windows build (mingw-w64) in build/windows; its tests run under Wine.
windows:
	@scripts/bootstrap windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows

# Every single-precision bit pattern through the number text; minutes, not seconds.
exhaustive: build
	ctest --test-dir build -L exhaustive --output-on-failure

# Each libFuzzer target for FUZZ_SECONDS (default 60), built with clang.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/bootstrap fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz all

format:
	@scripts/bootstrap format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# The sources of the Linux build, as its compile database lists them; clang-tidy
# has no mingw-w64 headers for the Windows host's.
lint: build
	@scripts/bootstrap lint
	clang-tidy -p build --quiet $$(sed -n 's|^ *"file": "\($(CURDIR)/src/[^"]*\)".*|\1|p' build/compile_commands.json)

clean:
	rm -rf build

# make install [prefix=/usr/local] [DESTDIR=staging root], as GNU programs
# take them; PREFIX is taken for prefix too. The prefix is given when the
# program is configured, so the paths built into it are those it lands in.
# Its own build tree (install_build) builds the program and its documents
# alone: no tests, no benchmarks, no GoogleTest.
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
install_build ?= build/install

installable:
	@scripts/bootstrap install
	cmake --preset install -B "$(install_build)" -DCMAKE_INSTALL_PREFIX="$(prefix)" >/dev/null
	cmake --build "$(install_build)"

install: installable
	DESTDIR="$(DESTDIR)" cmake --install "$(install_build)"

install-strip: installable
	DESTDIR="$(DESTDIR)" cmake --install "$(install_build)" --strip

# Removes what the last install from install_build put in place, by the list
# CMake kept of it; give it the DESTDIR the install had.
uninstall:
	DESTDIR="$(DESTDIR)" cmake -D MANIFEST="$(install_build)/install_manifest.txt" \
	  -P cmake/packaging-uninstall.cmake

# The Debian package, built by dpkg-buildpackage from debian/, lands in
# build/package/ with its -dbgsym package; the Windows zip,
# tarvolt-<version>-win64.zip, in build/windows/ where mingw-w64 is there.
package: package-deb
ifneq ($(shell command -v x86_64-w64-mingw32-g++-posix 2>/dev/null),)
	@$(MAKE) --no-print-directory package-windows
else
	@echo "make package: no mingw-w64 (g++-mingw-w64-x86-64-posix) here, so no Windows zip"
endif

package-deb:
	@scripts/bootstrap package
	scripts/build-deb build/package

package-windows: windows
	cd build/windows && cpack -G ZIP

# Micro benchmarks of the reading path, then the program against cat, awk and
# cp, with its peak memory; prints the table of the README's performance section.
bench: build
	@scripts/bootstrap bench
	build/tarvolt_benchmarks
	bench/run
