# The two commands of the README:
#   make test   install what the build needs, build under the sanitizers, run every test
#               (and the threaded libraries' tests under the thread sanitizer), and
#               compile the sources the newest commits changed on their own
#   make run    build the firmware server's programs (release) and run the server
#   make run-driver  build the headless host and run the driver against that server
#   make acquire     one run of METHOD (default config/methods/ms-survey.m) against that
#                    server: the run file and its mzML in build/run/data
#   make editor      build the method editor's host and start it (offline, no instrument)
#   make run-tune    build tunebench and run its tuning commands (identity, calibrate, autotune test), a short ramp, then a standard tune
#   make display     build tunebench and show the tune spectrum display live (DISPLAY_SECONDS, default 120)
#   make tune        build the framework host and show the tune panel online against that server
#   make autotune    build tunebench and run one autotune (TYPE, default standard) with its window
# and "make soak", the suite five times at eight jobs, before a larger change.
.PHONY: test test-release soak run run-driver build deps bench fuzz tsan format clean
.PHONY: editor acquire
.PHONY: update-package update-demo

deps:
	@scripts/install-deps

# Test jobs: twice the cores this make may use (most tests wait on sockets,
# threads and the emulated instrument); the end-to-end cases count as two.
TEST_JOBS ?= $(shell echo $$(( 2 * $$(nproc) )))
# The release pass is mostly end-to-end cases, which wait on servers in real
# time: a full autotune with its firmware takes about a sixth of a core, most
# others less (five at once keep two cores about 36 % busy): five jobs a core
# (five cases at once on two cores, each counting as two jobs), at most
# twelve cases at once (each holds a firmware, an engine and their ports and
# kernel objects).
E2E_JOBS ?= $(shell n=$$(( 5 * $$(nproc) )); [ $$n -gt 24 ] && n=24; echo $$n)

# The release build first (its pass has to wait for it), then two things at
# once: the release pass, the end-to-end tests and the host programs' tests,
# whose cases mostly wait on servers in real time, and at the lowest CPU
# priority beside it the sanitizer passes, which are CPU-bound (every unit
# test and fuzz replay under the address and undefined-behaviour sanitizers,
# then the threaded libraries' tests under the thread sanitizer). The
# sanitizer passes' output goes to build/sanitizers.log, each line stamped
# with its second, and is shown in full once both have ended; the command
# fails if either failed (scripts/alongside).
# After the sanitizer passes (whatever their result) the sources that the
# newest commits changed are compiled on their own (test-compile-alone).
SANITIZER_LOG := build/sanitizers.log
test: deps
	cmake --preset default >/dev/null
	cmake --build --preset release-tests
	@scripts/alongside --label sanitizers $(SANITIZER_LOG) \
	    "$(MAKE) --no-print-directory test-sanitizers; status=\$$?; \
	     $(MAKE) --no-print-directory test-compile-alone || status=1; exit \$$status" \
	    "$(MAKE) --no-print-directory test-release-pass"

# The sanitizer passes of "make test" alone, one after the other.
.PHONY: test-sanitizers test-release-pass
test-sanitizers: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory tsan

# Each source of the unity batches of the asan and the release build compiled
# on its own, syntax only (scripts/compile-alone), with each header the batches
# include: a source that compiles only inside its batch, where an earlier
# source includes what it uses, fails here. "make test" checks the sources and
# headers that the newest COMPILE_ALONE_COMMITS commits changed beyond moving
# them (or, with COMPILE_ALONE_BASE set to a git revision, those that differ
# from it), on the builds it has made; "make compile-alone" builds both and
# checks every one (18 minutes of three cores with an empty compiler cache, 85 s
# of two with a warm one).
.PHONY: compile-alone test-compile-alone
COMPILE_ALONE_COMMITS ?= 30
COMPILE_ALONE_BUILDS := build/asan build/default
COMPILE_ALONE_SCOPE = $(if $(COMPILE_ALONE_BASE),--since $(COMPILE_ALONE_BASE),--recent \
                      $(COMPILE_ALONE_COMMITS))
test-compile-alone:
	scripts/compile-alone --headers $(COMPILE_ALONE_SCOPE) $(COMPILE_ALONE_BUILDS)

compile-alone: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	cmake --preset default >/dev/null
	cmake --build --preset release-tests
	scripts/compile-alone --headers $(COMPILE_ALONE_BUILDS)

# The end-to-end tests (the real Velmond, Sabrelle and host programs talked to
# over loopback) and the host programs' own tests, in the release build.
test-release: deps
	cmake --preset default >/dev/null
	cmake --build --preset release-tests
	@$(MAKE) --no-print-directory test-release-pass

test-release-pass:
	ctest --preset release -j $(E2E_JOBS)

# Before landing a larger change: the whole suite of "make test" five times in
# a row at eight jobs, printing which tests failed in which run (CI runs
# "make test" once).
soak: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	cmake --preset default >/dev/null
	cmake --build --preset release-tests
	@scripts/soak 5 8

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# The run folder stands in for the controller's /home/kb4: config/ChutewayZIDA
# is installed into it with the program, as the controller keeps them, and the
# decision engine as RUN_BASE/DE/Sabrelle, where the server starts it; the
# engine finds the run folder in SABRELLE_BASE and its own file (for its
# fingerprint) in SABRELLE_PROGRAM_FILE. The server runs the emulated
# acquisition board of the tunable instrument (its spectra answer the settings
# by config/instrument/tuneResponse.txt, installed as RUN_BASE/instrument),
# booted from the boot image in config/ChutewayZIDA. The lamp supply and the
# slicer controller answer on pseudo-terminals (serialDevices, linked in
# RUN_BASE/dev), started before the server and ended by their pid when it ends.
# INSTRUMENT=healthy runs the healthy emulated instrument instead, whose
# static calibrant spectrum needs no tuning (the walkthrough's acquisitions).
# Only the programs it runs are built (the server, the engine and the serial
# devices), not the whole release configuration with its tests.
RUN_BASE := $(CURDIR)/build/run/base
INSTRUMENT ?= tunable
# INSTRUMENT_FLAVOUR=23 (or R4802A) runs a plain Q-TOF; empty: the logic register's 40, R4807A.
INSTRUMENT_FLAVOUR ?=
SERIAL_DEVICES := $(CURDIR)/build/default/platform/serialDevices

run: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target Velmond Sabrelle serialDevices
	@mkdir -p $(RUN_BASE)/ChutewayZIDA $(RUN_BASE)/DE $(RUN_BASE)/dev $(RUN_BASE)/instrument
	@if [ -d config/ChutewayZIDA ]; then cp -R config/ChutewayZIDA/. $(RUN_BASE)/ChutewayZIDA/; fi
	@if [ -d config/instrument ]; then cp -R config/instrument/. $(RUN_BASE)/instrument/; fi
	@install -m 755 build/default/firmware/Velmond $(RUN_BASE)/ChutewayZIDA/Velmond
	@install -m 755 build/default/decisionEngine/Sabrelle $(RUN_BASE)/DE/Sabrelle
	@cd $(RUN_BASE)/ChutewayZIDA || exit 1; \
	    lamp=$(RUN_BASE)/dev/ttyUSB0; slicer=$(RUN_BASE)/dev/ttyACM0; \
	    $(SERIAL_DEVICES) --lamp $$lamp --slicer $$slicer & devices=$$!; \
	    trap 'kill $$devices 2>/dev/null' EXIT INT TERM; \
	    for i in 1 2 3 4 5 6 7 8 9 10; do [ -e $$slicer ] && [ -e $$lamp ] && break; sleep 0.2; done; \
	    SABRELLE_BASE=$(RUN_BASE) SABRELLE_PROGRAM_FILE=$(RUN_BASE)/DE/Sabrelle \
	    VELMOND_INSTRUMENT_FLAVOUR=$(INSTRUMENT_FLAVOUR) \
	    ./Velmond --base $(RUN_BASE) --board emulated --instrument $(INSTRUMENT) \
	        --lamp-device $$lamp --slicer-device $$slicer

# The driver in the headless host marrowickHost against the firmware of "make
# run" (started first, in another terminal): the controller at MARROWICK_HOST,
# else 127.0.0.1, the atom port LINKWELL_PORT, else 6001; the driver's base
# folder (configuration, log, tune files) is build/run/driver. One status line
# a second; Ctrl-C ends it.
DRIVER_BASE := $(CURDIR)/build/run/driver
MARROWICK_HOST_PROGRAM := $(CURDIR)/build/default/device_drivers/Marrowick/tools/marrowickHost/marrowickHost

run-driver: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target marrowickHost
	@mkdir -p $(DRIVER_BASE)
	@$(MARROWICK_HOST_PROGRAM) --host "$${MARROWICK_HOST:-127.0.0.1}" --base $(DRIVER_BASE)

# One acquisition through the driver in marrowickHost ("marrowickHost
# acquire") against the firmware of "make run" (started first, in another
# terminal), with the driver's base folder of run-driver: METHOD (default
# config/methods/ms-survey.m) is loaded, the run is prepared and started and
# ends at the method's stop time (or after DURATION seconds, or on Ctrl-C);
# the run file and its mzML land in DATA_FOLDER/<method>-<date>-<time>/
# (default build/run/data). The controller at MARROWICK_HOST, else
# 127.0.0.1, the atom port LINKWELL_PORT, else 6001.
METHOD ?= config/methods/ms-survey.m
DATA_FOLDER ?= $(CURDIR)/build/run/data

acquire: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target marrowickHost
	@mkdir -p $(DRIVER_BASE) $(DATA_FOLDER)
	@$(MARROWICK_HOST_PROGRAM) acquire "$(METHOD)" --host "$${MARROWICK_HOST:-127.0.0.1}" \
	    --base $(DRIVER_BASE) --out "$(DATA_FOLDER)" $(if $(DURATION),--duration $(DURATION))

# The method editor in its host, methodEditorHost: the driver as an offline
# method editor (no instrument) with the full instrument configuration of
# config/framework, its base folder build/run/editor. EDITOR_ARGS are passed
# on (e.g. EDITOR_ARGS="--method my.m"); QT_QPA_PLATFORM=offscreen with
# EDITOR_ARGS="--screenshots DIR" runs it without a display.
EDITOR_BASE := $(CURDIR)/build/run/editor
METHOD_EDITOR_HOST := $(CURDIR)/build/default/platform/framework/methodEditorHost/methodEditorHost

editor: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target methodEditorHost
	@mkdir -p $(EDITOR_BASE)
	@QTOF_BASE_FOLDER="$${QTOF_BASE_FOLDER:-$(EDITOR_BASE)}" \
	    QTOF_INSTALL_FOLDER="$${QTOF_INSTALL_FOLDER:-$(CURDIR)/config/framework}" \
	    QTOF_MS_CONFIGURATION="$${QTOF_MS_CONFIGURATION:-$(CURDIR)/config/framework/qvlmsconfiguration.xml}" \
	    $(METHOD_EDITOR_HOST) $(EDITOR_ARGS)

# The update package of this build for the firmware update tool Fernlift:
# build/update/<list directory>/ for the instrument rows this firmware
# serves (4807A): the list updatekb4.lst, Velmond, Sabrelle, DEparms.txt and
# the SHA-256 of each in updatekb4.sha256.
UPDATE_FOLDER := $(CURDIR)/build/update
update-package: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target Velmond Sabrelle updatePackage
	@build/default/tools/Fernlift/updatePackage --out $(UPDATE_FOLDER) \
	    --velmond build/default/firmware/Velmond --sabrelle build/default/decisionEngine/Sabrelle

# Fernlift updates a scratch controller with that package: the stand-in of
# the controller's services (controllerServices: telnet login on
# DEMO_TELNET_PORT, FTP on DEMO_FTP_PORT, loopback only) over the folder
# build/update-demo/kb4, where its rc.local starts this build's Velmond (its
# console on DEMO_CONSOLE_PORT, start-up pauses skipped). The tool asks its questions on this
# terminal; at the end the firmware and the stand-in are ended by their pid.
DEMO_FOLDER := $(CURDIR)/build/update-demo
DEMO_TELNET_PORT ?= 2323
DEMO_FTP_PORT ?= 2121
DEMO_CONSOLE_PORT ?= 5124
DEMO_IPC_KEY_BASE ?= 0x7a130000
update-demo: update-package
	cmake --build --preset default --target Fernlift controllerServices
	@rm -rf $(DEMO_FOLDER) && mkdir -p $(DEMO_FOLDER)/kb4/ChutewayZIDA $(DEMO_FOLDER)/kb4/DE
	@cp config/ChutewayZIDA/parms.txt config/ChutewayZIDA/roughVac.txt $(DEMO_FOLDER)/kb4/ChutewayZIDA/
	@install -m 755 build/default/firmware/Velmond $(DEMO_FOLDER)/kb4/ChutewayZIDA/Velmond
	@install -m 755 build/default/decisionEngine/Sabrelle $(DEMO_FOLDER)/kb4/DE/Sabrelle
	@base=$(DEMO_FOLDER)/kb4; \
	    build/default/platform/controller/controllerServices --base $$base \
	        --telnet-port $(DEMO_TELNET_PORT) --ftp-port $(DEMO_FTP_PORT) \
	        --firmware-env SABRELLE_BASE=$$base \
	        --firmware-arg --base --firmware-arg $$base --firmware-arg --pause-scale \
	        --firmware-arg 0 --firmware-arg --ipc-key-base \
	        --firmware-arg $(DEMO_IPC_KEY_BASE) --firmware-arg --console-port \
	        --firmware-arg $(DEMO_CONSOLE_PORT) --firmware-arg --console-bind --firmware-arg 127.0.0.1 \
	        --firmware-arg --atom-port --firmware-arg 0 --firmware-arg --lamp-device \
	        --firmware-arg none --firmware-arg --slicer-device --firmware-arg none \
	        >$(DEMO_FOLDER)/controllerServices.log 2>&1 & services=$$!; \
	    trap 'kill $$(cat $$base/firmware.pid 2>/dev/null) $$services 2>/dev/null' EXIT INT TERM; \
	    sleep 1; sh $$base/etc/rc.d/rc.local; \
	    for i in $$(seq 60); do \
	        grep -q "ParameterSettlingTime" $$base/firmware.log 2>/dev/null && break; sleep 0.5; done; \
	    cd $(UPDATE_FOLDER) && FERNLIFT_CONTROLLER_BASE=$$base FERNLIFT_TELNET_PORT=$(DEMO_TELNET_PORT) \
	        FERNLIFT_FTP_PORT=$(DEMO_FTP_PORT) FERNLIFT_CONSOLE_PORT=$(DEMO_CONSOLE_PORT) \
	        FERNLIFT_RC_LOCAL=$$base/etc/rc.d/rc.local \
	        $(CURDIR)/build/default/tools/Fernlift/Fernlift 127.0.0.1; \
	    echo "Fernlift exit status $$?; session log $(UPDATE_FOLDER)/InstallD.txt"

bench: build
	@for b in build/default/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The thread sanitizer over the PC side's threaded libraries (object model,
# Win32 stand-ins, framework trace, the driver's log, configuration and data
# instance with its worker, the link library) and their tests.
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan -j $(TEST_JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

# Every fuzz target for FUZZ_SECONDS each (default 60), FUZZ_JOBS at once
# (default 1), from its seed corpus in fuzz/corpus: executions and coverage
# per target, and any finding (its input in build/fuzz-smoke/artifacts);
# FUZZ_CODE=1 adds the edges reached in the code under test.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
.PHONY: fuzz-smoke
fuzz-smoke: fuzz
	@scripts/fuzz-smoke $(FUZZ_SECONDS) $(FUZZ_JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build

# tunebench, the console stand-in of the tuning programs' host, against the
# firmware of "make run" (started first, in another terminal): the driver as
# in run-driver (controller MARROWICK_HOST, else 127.0.0.1; atom port
# LINKWELL_PORT, else 6001; settings file build/run/driver/Instr/default/
# zida_config.ini) with a tune folder of its own, build/run/tune (a copy of
# config/tune made once), running each of TUNE_COMMAND in turn (default
# identity, calibrate, then the autotune server's test tune; a comma joins
# a command's words; the first that fails stops the rest) and then
# TUNE_RAMP (default: the tune transients ramped over five steps, measuring
# the first calibrant, without a window), which prints the optimum, and
# ends with TUNE_FINAL (default: a standard tune through the autotune
# server, its pauses scaled by AUTOTUNE_TIME_SCALE, see autotune below;
# empty: none), which prints the largest calibrant's resolution and
# abundance before and after it.
.PHONY: run-tune
TUNE_FOLDER := $(CURDIR)/build/run/tune
TUNE_COMMAND ?= identity calibrate autotune,test
TUNE_RAMP ?= ramp numTransTune 2000 10000 2000 226.951491 --ui none
TUNE_FINAL ?= autotune standard
TUNEBENCH_PROGRAM := $(CURDIR)/build/default/platform/framework/tunebench/tunebench
run-tune: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tunebench
	@mkdir -p $(DRIVER_BASE)/Instr/default
	@if [ ! -d $(TUNE_FOLDER) ]; then mkdir -p $(TUNE_FOLDER) && cp -R config/tune/. $(TUNE_FOLDER)/; fi
	@for command in $(TUNE_COMMAND); do \
	    $(TUNEBENCH_PROGRAM) --host "$${MARROWICK_HOST:-127.0.0.1}" \
	        --ini $(DRIVER_BASE)/Instr/default/zida_config.ini --tune-folder $(TUNE_FOLDER)/ \
	        $$(echo "$$command" | tr ',' ' ') || exit 1; \
	done
	@$(TUNEBENCH_PROGRAM) --host "$${MARROWICK_HOST:-127.0.0.1}" \
	    --ini $(DRIVER_BASE)/Instr/default/zida_config.ini --tune-folder $(TUNE_FOLDER)/ $(TUNE_RAMP)
	@$(if $(TUNE_FINAL),QTOF_TUNE_TIME_SCALE=$(AUTOTUNE_TIME_SCALE) $(TUNEBENCH_PROGRAM) \
	    --host "$${MARROWICK_HOST:-127.0.0.1}" \
	    --ini $(DRIVER_BASE)/Instr/default/zida_config.ini --tune-folder $(TUNE_FOLDER)/ \
	    $(if $(AUTOTUNE_MASS_RANGE),--mass-range $(AUTOTUNE_MASS_RANGE)) $(TUNE_FINAL),@true)

# One autotune with its status window against the firmware of "make run"
# (started first, in another terminal; its default instrument, tunable,
# answers the tune's setpoints): TYPE names the tune (default standard;
# full, quick, fastpolarityswitching, test, max_resolution or an AUTOTUNE_TYPES
# number), run through the autotune server by tunebench with the driver of
# run-tune and its tune folder build/run/tune. The window "Autotune" shows
# the live spectrum and the tune's pane while it runs; each status is
# printed, then the paths of the autotune log and the data log (in
# build/run/tune/Logfiles), with the largest calibrant's resolution and
# abundance before the tune and after it. AUTOTUNE_TIME_SCALE scales the tune's fixed
# pauses (default 1; 0.1 runs them ten times as fast). AUTOTUNE_MASS_RANGE
# is the transient length the driver runs (default 0, 100 to 1700 m/z: the
# tunes ramp on the highest calibrant of the range, and the emulated
# calibrant shows hardly any signal at 2674.5 m/z, the top one of the 3200
# m/z range; empty: the driver's own). A display is needed
# (QT_QPA_PLATFORM=offscreen runs it without one;
# TUNEBENCH_SCREENSHOTS=DIR keeps a picture of the window as the tune ended).
.PHONY: autotune
TYPE ?= standard
AUTOTUNE_TIME_SCALE ?= 1
AUTOTUNE_MASS_RANGE ?= 0
autotune: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tunebench
	@mkdir -p $(DRIVER_BASE)/Instr/default
	@if [ ! -d $(TUNE_FOLDER) ]; then mkdir -p $(TUNE_FOLDER) && cp -R config/tune/. $(TUNE_FOLDER)/; fi
	@QTOF_TUNE_TIME_SCALE=$(AUTOTUNE_TIME_SCALE) $(TUNEBENCH_PROGRAM) \
	    --host "$${MARROWICK_HOST:-127.0.0.1}" \
	    --ini $(DRIVER_BASE)/Instr/default/zida_config.ini --tune-folder $(TUNE_FOLDER)/ \
	    $(if $(AUTOTUNE_MASS_RANGE),--mass-range $(AUTOTUNE_MASS_RANGE)) autotune $(TYPE) --show-ui

# The tune spectrum display against the firmware of `make run` (started
# first, in another terminal): the full-range plot and two small plots zoomed
# to two calibrants, live for DISPLAY_SECONDS.
.PHONY: display
DISPLAY_SECONDS ?= 120
display: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tunebench
	@mkdir -p $(DRIVER_BASE)/Instr/default
	@if [ ! -d $(TUNE_FOLDER) ]; then mkdir -p $(TUNE_FOLDER) && cp -R config/tune/. $(TUNE_FOLDER)/; fi
	@$(TUNEBENCH_PROGRAM) --host "$${MARROWICK_HOST:-127.0.0.1}" \
	    --ini $(DRIVER_BASE)/Instr/default/zida_config.ini --tune-folder $(TUNE_FOLDER)/ \
	    --seconds $(DISPLAY_SECONDS) display

# The tune panel in the framework's host, methodEditorHost, against the
# firmware of "make run" (started first, in another terminal), in the Tune
# context: the driver online as in run-driver (controller MARROWICK_HOST,
# else 127.0.0.1; atom port LINKWELL_PORT, else 6001; base folder
# build/run/driver, into which the tune report templates of
# config/framework are copied once), the tune folder of run-tune
# (build/run/tune). The Context menu switches to the method editor and
# back; closing the window leaves Tune as the panel asks. TUNE_ARGS are
# passed on (e.g. TUNE_ARGS="--compliance on"); a display is needed
# (QT_QPA_PLATFORM=offscreen with TUNE_ARGS="--screenshots DIR" saves the
# Tune window once its first spectrum is drawn, within METHODEDITORHOST_SETTLE
# seconds, and ends).
.PHONY: tune
tune: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target methodEditorHost
	@mkdir -p $(DRIVER_BASE)/Instr/default
	@if [ ! -d $(TUNE_FOLDER) ]; then mkdir -p $(TUNE_FOLDER) && cp -R config/tune/. $(TUNE_FOLDER)/; fi
	@if [ ! -d "$(DRIVER_BASE)/Report Templates" ]; then \
	    cp -R "config/framework/Report Templates" "$(DRIVER_BASE)/"; fi
	@QTOF_BASE_FOLDER="$${QTOF_BASE_FOLDER:-$(DRIVER_BASE)}" \
	    QTOF_TUNE_FOLDER="$${QTOF_TUNE_FOLDER:-$(TUNE_FOLDER)/}" \
	    $(METHOD_EDITOR_HOST) --host "$${MARROWICK_HOST:-127.0.0.1}" --context tune $(TUNE_ARGS)

# The service program Grisdale with its diagnostics library libSarnwick
# against the firmware of "make run" (started first, in another terminal):
# the controller 127.0.0.1, both of the library's channels from 127.0.0.2
# (the firmware treats a peer at 127.0.0.1 as a local, host-order client).
# Its configuration file, tune files (Tune) and reports (reports) live in
# build/run/service; a display is needed
# (QT_QPA_PLATFORM=offscreen runs it without one). GRISDALE_ARGS passes
# options on ("/restricted", "--time-scale 0.2").
SERVICE_FOLDER := $(CURDIR)/build/run/service
.PHONY: service
service: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target Grisdale Sarnwick
	@mkdir -p $(SERVICE_FOLDER)/Tune
	@cd $(SERVICE_FOLDER) && \
	    GRISDALE_TUNE_FOLDER="$${GRISDALE_TUNE_FOLDER:-$(SERVICE_FOLDER)/Tune}" \
	    GRISDALE_REPORT_FOLDER="$${GRISDALE_REPORT_FOLDER:-$(SERVICE_FOLDER)/reports}" \
	    GRISDALE_VACUUM_DATA_FOLDER="$${GRISDALE_VACUUM_DATA_FOLDER:-$(SERVICE_FOLDER)/VacuumData}" \
	    GRISDALE_CONTROLLER_ADDRESS="$${GRISDALE_CONTROLLER_ADDRESS:-127.0.0.1}" \
	    GRISDALE_LIBRARY="$${GRISDALE_LIBRARY:-$(CURDIR)/build/default/lib/libSarnwick.so}" \
	    SARNWICK_SOURCE_ADDRESS="$${SARNWICK_SOURCE_ADDRESS:-127.0.0.2}" \
	    $(CURDIR)/build/default/service/Grisdale/view/Grisdale $(GRISDALE_ARGS)
