# Front door for people; CMake does the building.
.PHONY: all build bootstrap run test test-release test-debug exhaustive format lint clean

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

# Every single-precision bit pattern through the number text; minutes, not seconds.
exhaustive: build
	ctest --test-dir build -L exhaustive --output-on-failure

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

lint: build
	clang-tidy -p build --quiet $$(git ls-files 'src/*.cpp')

clean:
	rm -rf build
