# Front door for people; CMake does the building. Each target first has
# scripts/bootstrap check what it needs (and, as root, install it).
.PHONY: all build bootstrap run test test-release test-debug test-windows exhaustive fuzz format lint clean install package bench windows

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

# make install [PREFIX=/usr/local] [DESTDIR=staging root]
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The Debian package, tarvolt_<version>_<arch>.deb, lands in build/; the
# Windows one, tarvolt-<version>-win64.zip, in build/windows/.
package: build windows
	@scripts/bootstrap package
	cd build && cpack -G DEB
	cd build/windows && cpack -G ZIP

# Micro benchmarks of the reading path, then the program against cat, awk and
# cp, with its peak memory; prints the table of the README's performance section.
bench: build
	@scripts/bootstrap bench
	build/tarvolt_benchmarks
	bench/run
