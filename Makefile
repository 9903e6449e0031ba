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

# The run folder stands in for the controller's /home/kb4: config/ChutewayZIDA
# is installed into it with the program, as the controller keeps them. Without
# an engine program in RUN_BASE/DE the server is told to start none. The
# server runs the emulated acquisition board of a healthy instrument, booted
# from the boot image in config/ChutewayZIDA.
RUN_BASE := $(CURDIR)/build/run/base

run: build
	@mkdir -p $(RUN_BASE)/ChutewayZIDA $(RUN_BASE)/DE
	@if [ -d config/ChutewayZIDA ]; then cp -R config/ChutewayZIDA/. $(RUN_BASE)/ChutewayZIDA/; fi
	@install -m 755 build/default/firmware/Velmond $(RUN_BASE)/ChutewayZIDA/Velmond
	@cd $(RUN_BASE)/ChutewayZIDA && \
	    if [ -x $(RUN_BASE)/DE/Sabrelle ]; then engine=""; else engine="--de-program none"; fi && \
	    exec ./Velmond --base $(RUN_BASE) $$engine --board emulated --instrument healthy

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
