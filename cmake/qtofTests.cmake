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

# The test framework's header, parsed once for every test program of a clang
# build (the sanitizer builds, whose test programs are most of what they
# compile) rather than once in each of their sources: a precompiled header
# that the programs share. A shared header needs the same code-generation
# options everywhere: every test program is compiled position-independent, as
# those that link Qt are anyway; a program with hidden visibility parses the
# header itself. The compiler cache takes the header's users when it may
# ignore the header's time stamp (CMakeLists.txt sets its sloppiness).
# The address-sanitizer build's wait for ending threads before the leak check.
set(QTOF_TEST_EXIT_WAIT ${CMAKE_CURRENT_LIST_DIR}/testExitWait.cpp)

set(QTOF_TEST_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(QTOF_TEST_PCH ON)
    add_library(qtof_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/testPch.cpp)
    target_link_libraries(qtof_test_pch PRIVATE GTest::gtest)
    set_target_properties(qtof_test_pch PROPERTIES UNITY_BUILD OFF)
    target_compile_options(qtof_test_pch PRIVATE -fPIC -Xclang -fno-pch-timestamp)
    target_precompile_headers(qtof_test_pch PRIVATE <gtest/gtest.h>)
endif()

function(qtof_use_test_pch target)
    get_target_property(type ${target} TYPE)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(QTOF_TEST_PCH AND type STREQUAL "EXECUTABLE" AND NOT visibility)
        target_compile_options(${target} PRIVATE -fPIC)
        target_precompile_headers(${target} REUSE_FROM qtof_test_pch)
    endif()
endfunction()

function(qtof_add_test target)
    if(QTOF_SANITIZE)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_sources(${target} PRIVATE ${QTOF_TEST_EXIT_WAIT})
            set_source_files_properties(${QTOF_TEST_EXIT_WAIT} TARGET_DIRECTORY ${target}
                                        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                                   SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 T "REAL_TIME;RELEASE;WHOLE" "TIMEOUT;PROCESSORS"
                          "LABELS;ENVIRONMENT;ARGS;SHARED_SUITES;LONG_CASES")
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "qtof_add_test(${target}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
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

    if(T_WHOLE)
        add_test(NAME ${target} COMMAND ${target} ${T_ARGS})
        set_tests_properties(${target} PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS})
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
        "    ARGS [==[${T_ARGS}]==])\n")
    file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
