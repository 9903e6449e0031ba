# The two commands of the README:
#   make test   install what the build needs, build under the sanitizers, run every test
#   make run    build the release configuration and run the firmware server
.PHONY: test run build deps bench fuzz format clean

deps:
	@scripts/install-deps

test: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build

bench: build
	@for b in build/default/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz:
	@scripts/install-deps fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
