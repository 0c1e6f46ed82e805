# The two commands of the README:
#   make run    installs what is missing, builds the program and starts it
#   make test   installs what is missing, builds everything and runs every test
.PHONY: run test build package format bench clean

BUILD_LISTS := tools/packages-build.txt
TEST_LISTS := $(BUILD_LISTS) tools/packages-test.txt $(wildcard tests/*/packages.txt tests/*/*/packages.txt)

run:
	tools/setup.sh $(BUILD_LISTS)
	cmake --preset release
	cmake --build --preset release
	./build/release/src/windows/porumin

test:
	tools/setup.sh $(TEST_LISTS)
	tools/check-format.sh
	cmake --preset dev
	cmake --build --preset dev
	ctest --preset dev
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

build:
	cmake --preset dev
	cmake --build --preset dev

package:
	tools/setup.sh $(BUILD_LISTS) tools/packages-package.txt
	cmake --preset release
	cmake --build --preset release --target package

format:
	tools/check-format.sh --fix

bench:
	tools/setup.sh $(TEST_LISTS) bench/packages.txt
	cmake --preset bench
	cmake --build --preset bench
	bench/run.sh

clean:
	rm -rf build
