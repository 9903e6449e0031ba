# The one place where test programs become CTest entries, so that the suite's
# rules (listing time-out, labels, environment, time limits, result files)
# hold for every program alike.
#
#   qtof_add_test(<target> [REAL_TIME] [RELEASE] [WHOLE] [ARGS a...]
#                 [LABELS l...] [ENVIRONMENT VAR=value...]
#                 [TIMEOUT seconds] [PROCESSORS n] [SHARED_SUITES s...])
#
# A GoogleTest program is listed when CTest runs (not at build time: a
# sanitizer build on a loaded machine may take long to start) and becomes one
# entry per test suite, "<target>:<Suite>", which runs the suite's cases in one
# process: a sanitizer program's start-up is paid once a suite, not once a
# case. Each case's result and time land in
# <build>/test-results/<target>/<Suite>.xml.
#
# REAL_TIME marks a program whose cases run servers in real time (end-to-end
# tests): one entry per case, "<Suite>.<Case>", so that long cases run side
# by side, labelled "real-time" and counted as PROCESSORS (default 2) of the
# jobs, so that a 2-core machine runs only a few of them at once. A suite
# named in SHARED_SUITES starts its servers once for all its cases
# (SetUpTestSuite): it stays one entry, "<Suite>", so that they start once.
# RELEASE adds the label "release": the test also runs in the build users run
# (the default preset), beside the programs of tests/e2e.
# WHOLE registers a program that is not a GoogleTest program (a fuzz replay)
# as one entry of its own, run with ARGS.
set(QTOF_TEST_LIST_TIMEOUT 120 CACHE STRING
    "Seconds a test program may take to list its tests before CTest runs them")
set(QTOF_TEST_TIMEOUT 300 CACHE STRING "Default time limit of one CTest entry, in seconds")
set(QTOF_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/qtofTestSuites.cmake)
# The seconds each CTest entry took in an earlier run (scripts/test-costs
# writes it from a build folder's last run): the costliest start first.
set(QTOF_TEST_COSTS ${CMAKE_CURRENT_LIST_DIR}/testCosts.txt)

# Sanitizer reports name functions and lines through the symbolizer of the
# compiler's own LLVM (clang 16's runtime cannot use another version's), put
# first on the tests' PATH.
set(QTOF_TEST_PATH_PREFIX "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    get_filename_component(compiler ${CMAKE_CXX_COMPILER} REALPATH)
    get_filename_component(llvmBin ${compiler} DIRECTORY)
    if(EXISTS ${llvmBin}/llvm-symbolizer)
        set(QTOF_TEST_PATH_PREFIX ${llvmBin})
    endif()
endif()

# The address-sanitizer build's wait for ending threads before the leak check
# at exit (testExitWait.cpp): an object compiled once and linked into every
# test program. (A check run as soon as the tests end, before the static
# objects go, crashed the checker on the dynamic thread-local storage of
# libraries a test had loaded and unloaded.)
if(QTOF_SANITIZE)
    add_library(qtof_test_exit_wait OBJECT ${CMAKE_CURRENT_LIST_DIR}/testExitWait.cpp)
endif()
# The thread-sanitizer build's default options (testTsanOptions.cpp), linked
# into every test program likewise.
if(QTOF_TSAN)
    add_library(qtof_test_tsan_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/testTsanOptions.cpp)
endif()

# The test framework's header, parsed once for every test program of a clang
# build (the sanitizer builds, whose test programs are most of what they
# compile) rather than once in each of their sources: a precompiled header
# that the programs share. A shared header needs the same code-generation
# options everywhere: every test program is compiled position-independent, as
# those that link Qt are anyway; a program with hidden visibility parses the
# header itself.
#
# The header is precompiled with the build's own compile options from an empty
# main file that includes the installed gtest/gtest.h (a system header, as in
# every test source), in the root folder: then it records no path of the
# clone (clang names its built-in and command-line buffers after the working
# folder), so that the same commit built in another folder gives a
# byte-identical header and the compiler cache hits every test source that
# uses it there too (a header made from the build folder's own files would
# make every one of them miss).
set(QTOF_TEST_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    find_path(QTOF_GTEST_INCLUDE gtest/gtest.h)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND QTOF_GTEST_INCLUDE)
    set(QTOF_TEST_PCH ON)
    set(QTOF_TEST_PCH_FILE ${CMAKE_BINARY_DIR}/qtof_test_pch/gtest.pch)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    get_directory_property(directoryOptions COMPILE_OPTIONS)
    get_directory_property(directoryDefinitions COMPILE_DEFINITIONS)
    list(TRANSFORM directoryDefinitions PREPEND -D)
    # The framework's own options and definitions, as every program that links it has them.
    foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(values GTest::gtest ${property})
        if(values AND property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
            list(TRANSFORM values PREPEND -D)
        endif()
        if(values)
            list(APPEND directoryOptions ${values})
        endif()
    endforeach()
    if(CMAKE_CXX_EXTENSIONS)
        set(standard ${CMAKE_CXX${CMAKE_CXX_STANDARD}_EXTENSION_COMPILE_OPTION})
    else()
        set(standard ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION})
    endif()
    # Test code is compiled at -O0 in the sanitizer builds (see
    # qtof_optimise_test_code_less), and the header with it.
    if(config STREQUAL "DEBUG")
        list(APPEND flags -O0)
    endif()
    get_filename_component(compiler ${CMAKE_CXX_COMPILER} REALPATH)
    add_custom_command(
        OUTPUT ${QTOF_TEST_PCH_FILE}
        COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${directoryDefinitions} ${directoryOptions}
                ${standard} -fPIC -Xclang -fno-pch-timestamp -x c++-header -include gtest/gtest.h
                -c /dev/null -o ${QTOF_TEST_PCH_FILE}
        DEPENDS ${QTOF_GTEST_INCLUDE}/gtest/gtest.h ${compiler}
        WORKING_DIRECTORY /
        COMMENT "Precompiling gtest/gtest.h for the test programs"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(qtof_test_pch DEPENDS ${QTOF_TEST_PCH_FILE})
endif()

function(qtof_use_test_pch target)
    get_target_property(type ${target} TYPE)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(QTOF_TEST_PCH AND type STREQUAL "EXECUTABLE" AND NOT visibility)
        add_dependencies(${target} qtof_test_pch)
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:-fPIC> $<$<CONFIG:Debug>:-O0>
            "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -include-pch -Xclang ${QTOF_TEST_PCH_FILE}>")
    endif()
endfunction()

function(qtof_add_test target)
    cmake_parse_arguments(PARSE_ARGV 1 T "REAL_TIME;RELEASE;WHOLE" "TIMEOUT;PROCESSORS"
                          "LABELS;ENVIRONMENT;ARGS;SHARED_SUITES;LONG_CASES")
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "qtof_add_test(${target}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
    endif()
    get_target_property(type ${target} TYPE)
    if(QTOF_SANITIZE AND type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:qtof_test_exit_wait>)
    elseif(QTOF_TSAN AND type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:qtof_test_tsan_options>)
    endif()
    set(labels ${T_LABELS})
    if(T_REAL_TIME)
        list(APPEND labels real-time)
        if(NOT T_PROCESSORS)
            set(T_PROCESSORS 2)
        endif()
    endif()
    if(T_RELEASE)
        list(APPEND labels release)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT ${QTOF_TEST_TIMEOUT})
    endif()
    if(NOT T_PROCESSORS)
        set(T_PROCESSORS 1)
    endif()

    if(NOT T_WHOLE)
        qtof_use_test_pch(${target})
    endif()
    # Qt's test library gives every program that links it its source and
    # build folders as definitions, for its own main and test-data lookup,
    # which these programs do not use (GoogleTest runs them): dropped, so that
    # their sources hold no path of the clone (see qtofPaths.cmake).
    if(TARGET Qt6::Test)
        get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
        if(definitions MATCHES "QT_TESTCASE_")
            list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_")
            set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
        endif()
    endif()

    if(T_WHOLE)
        add_test(NAME ${target} COMMAND ${target} ${T_ARGS})
        set_tests_properties(${target} PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS})
        if(EXISTS ${QTOF_TEST_COSTS})
            file(STRINGS ${QTOF_TEST_COSTS} cost REGEX "^${target} +[0-9.]+$")
            if(cost MATCHES " +([0-9.]+)$")
                set_tests_properties(${target} PROPERTIES COST ${CMAKE_MATCH_1})
            endif()
        endif()
        if(labels)
            set_tests_properties(${target} PROPERTIES LABELS "${labels}")
        endif()
        if(T_ENVIRONMENT)
            set_tests_properties(${target} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
        endif()
        if(QTOF_TEST_PATH_PREFIX)
            set_tests_properties(${target} PROPERTIES ENVIRONMENT_MODIFICATION
                                 "PATH=path_list_prepend:${QTOF_TEST_PATH_PREFIX}")
        endif()
        return()
    endif()

    if(T_REAL_TIME)
        set(mode CASES)
    else()
        set(mode SUITES)
    endif()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
    string(CONCAT content
        "include([==[${QTOF_TESTS_SCRIPT}]==])\n"
        "qtof_register_tests(\n"
        "    MODE ${mode}\n"
        "    NAME [==[${target}]==]\n"
        "    PROGRAM [==[$<TARGET_FILE:${target}>]==]\n"
        "    WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
        "    LIST_FILE [==[${base}_tests.cmake]==]\n"
        "    RESULTS_DIR [==[${CMAKE_BINARY_DIR}/test-results/${target}]==]\n"
        "    LIST_TIMEOUT ${QTOF_TEST_LIST_TIMEOUT}\n"
        "    TIMEOUT ${T_TIMEOUT}\n"
        "    PROCESSORS ${T_PROCESSORS}\n"
        "    LABELS [==[${labels}]==]\n"
        "    ENVIRONMENT [==[${T_ENVIRONMENT}]==]\n"
        "    PATH_PREFIX [==[${QTOF_TEST_PATH_PREFIX}]==]\n"
        "    SHARED_SUITES [==[${T_SHARED_SUITES}]==]\n"
        "    LONG_CASES [==[${T_LONG_CASES}]==]\n"
        "    COSTS [==[${QTOF_TEST_COSTS}]==]\n"
        "    ARGS [==[${T_ARGS}]==])\n")
    file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# In an optimised build (the release pass builds its end-to-end and host test
# programs there), the code of the tests themselves, every target defined in
# a folder named tests, is compiled at -O1: the programs under test keep the
# build's -O2, while the test code, mostly waits on those programs and
# expansions of the test framework's macros, compiles in about two thirds of
# the time. In the sanitizer builds (Debug, -O1 for the code under test) the
# test code is compiled at -O0: instrumented and optimised it compiled nearly
# three times as long, for little of the tests' time, which goes to the
# libraries under test. A test library that does the work of a part of the
# system in every step of its tests (the simulated instrument renders and
# converts every spectrum a tune asks for) sets QTOF_TEST_CODE_OPTIMISED and
# keeps the build's optimisation. Called once at the end of the top
# CMakeLists.txt.
function(qtof_optimise_test_code_less)
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
        if(NOT "/${relative}/" MATCHES "/tests/")
            continue()
        endif()
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(optimised ${target} QTOF_TEST_CODE_OPTIMISED)
            if(optimised)
                continue()
            endif()
            if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
                target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>
                                                         $<$<CONFIG:Debug>:-O0>)
            endif()
        endforeach()
    endwhile()
endfunction()
