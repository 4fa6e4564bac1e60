# Front door for people; CMake does the building.
.PHONY: all build bootstrap run test test-release test-debug exhaustive fuzz format lint clean install package bench windows

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release

run: build
	@scripts/run-example

test: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release
	ctest --preset release
	cmake --preset debug >/dev/null
	cmake --build --preset debug
	ctest --preset debug
	cmake --preset windows >/dev/null
	cmake --build --preset windows
	ctest --preset windows

# The Windows build (mingw-w64) in build/windows; its tests run under Wine.
windows: bootstrap
	cmake --preset windows >/dev/null
	cmake --build --preset windows

# Every single-precision bit pattern through the number text; minutes, not seconds.
exhaustive: build
	ctest --test-dir build -L exhaustive --output-on-failure

# Each libFuzzer target for FUZZ_SECONDS (default 60), built with clang.
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz all

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

lint: build
	clang-tidy -p build --quiet $$(git ls-files 'src/*.cpp')

clean:
	rm -rf build

# make install [PREFIX=/usr/local] [DESTDIR=staging root]
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The Debian package, tarvolt_<version>_<arch>.deb, lands in build/; the
# Windows one, tarvolt-<version>-win64.zip, in build/windows/.
package: build windows
	cd build && cpack -G DEB
	cd build/windows && cpack -G ZIP

# Micro benchmarks of the reading path, then the program against cat, awk and
# cp, with its peak memory; prints the table of the README's performance section.
bench: build
	build/tarvolt_benchmarks
	bench/run
