# Run by CTest (through the include file qtof_add_test writes) just before the
# tests run: lists a GoogleTest program's tests, once per build of it, and
# adds one CTest entry per suite (MODE SUITES) or per case (MODE CASES; the
# suites in SHARED_SUITES still get one entry each, named by the suite).
# A program that cannot be listed becomes one failing entry that says why, so
# that the other programs still run.

# An entry named in `long` (suites or cases taking minutes) gets a high
# COST, so that CTest starts it first even on a fresh clone without timing
# data and the long entries do not form the tail of a run on few cores, and
# a time-out of ten minutes: on a loaded machine such a case has been seen
# at the five minutes the others get.
function(qtof_long_case_cost scriptVar name long)
    list(FIND long "${name}" at)
    if(at GREATER -1)
        set(${scriptVar}
            "${${scriptVar}}set_tests_properties([==[${name}]==] PROPERTIES COST 1000 TIMEOUT 600)\n"
            PARENT_SCOPE)
    endif()
endfunction()

function(qtof_register_tests)
    # Each value keeps its list as written (labels, settings, suites).
    cmake_parse_arguments(PARSE_ARGV 0 R "" "MODE;NAME;PROGRAM;WORKING_DIRECTORY;LIST_FILE;RESULTS_DIR;LIST_TIMEOUT;TIMEOUT;PROCESSORS;LABELS;ENVIRONMENT;PATH_PREFIX;ARGS;SHARED_SUITES;LONG_CASES;COSTS" "")
    if(NOT EXISTS "${R_PROGRAM}")
        # Not built in this configuration (the thread-sanitizer and release
        # passes build a part of the tree); their label filters leave it out.
        add_test("${R_NAME}_NOT_BUILT" "${R_NAME}_NOT_BUILT")
        return()
    endif()
    if(EXISTS "${R_LIST_FILE}" AND "${R_LIST_FILE}" IS_NEWER_THAN "${R_PROGRAM}"
       AND "${R_LIST_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
       AND "${R_LIST_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
       AND (NOT EXISTS "${R_COSTS}" OR "${R_LIST_FILE}" IS_NEWER_THAN "${R_COSTS}"))
        include("${R_LIST_FILE}")
        return()
    endif()

    execute_process(COMMAND "${R_PROGRAM}" --gtest_list_tests
                    WORKING_DIRECTORY "${R_WORKING_DIRECTORY}"
                    TIMEOUT ${R_LIST_TIMEOUT}
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(REPLACE "'" "" errors "${errors}")
        add_test("${R_NAME}_LISTING_FAILED" sh -c
                 "echo '${R_PROGRAM} --gtest_list_tests failed (${result}): ${errors}' >&2; exit 1")
        return()
    endif()

    set(properties WORKING_DIRECTORY "[==[${R_WORKING_DIRECTORY}]==]" TIMEOUT ${R_TIMEOUT}
                   PROCESSORS ${R_PROCESSORS})
    if(R_LABELS)
        list(APPEND properties LABELS "[==[${R_LABELS}]==]")
    endif()
    if(R_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "[==[${R_ENVIRONMENT}]==]")
    endif()
    if(R_PATH_PREFIX)
        list(APPEND properties ENVIRONMENT_MODIFICATION
             "[==[PATH=path_list_prepend:${R_PATH_PREFIX}]==]")
    endif()
    list(JOIN properties " " properties)
    set(extra "")
    foreach(arg IN LISTS R_ARGS)
        string(APPEND extra " [==[${arg}]==]")
    endforeach()

    # Suites start in column 0 and end with "." (a typed or parameterized one
    # may carry a "# TypeParam = ..." comment); cases are indented by two.
    # Brackets would keep CMake's list splitting from seeing the line ends;
    # they can stand only in the comments, which are not used.
    string(REPLACE "[" "(" listing "${listing}")
    string(REPLACE "]" ")" listing "${listing}")
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(script "")
    set(suite "")
    set(entries "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
            set(suite "${CMAKE_MATCH_1}")
            set(wholeSuite FALSE)
            # CTest reads this file without the project's policies: no IN_LIST.
            list(FIND R_SHARED_SUITES "${suite}" shared)
            if(R_MODE STREQUAL "SUITES")
                set(wholeSuite TRUE)
                set(name "${R_NAME}:${suite}")
            elseif(shared GREATER -1)
                set(wholeSuite TRUE)
                set(name "${suite}")
            endif()
            if(wholeSuite)
                list(APPEND entries "${name}")
                string(MAKE_C_IDENTIFIER "${name}" id)
                set(cases_${id} 0)
                string(REPLACE "/" "_" file "${suite}")
                string(APPEND script
                    "add_test([==[${name}]==] [==[${R_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==]"
                    " [==[--gtest_output=xml:${R_RESULTS_DIR}/${file}.xml]==]${extra})\n"
                    "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
                qtof_long_case_cost(script "${name}" "${R_LONG_CASES}")
            endif()
        elseif(line MATCHES "^  ([^ ]+)" AND wholeSuite)
            math(EXPR cases_${id} "${cases_${id}} + 1")
        elseif(line MATCHES "^  ([^ ]+)" AND R_MODE STREQUAL "CASES" AND NOT suite STREQUAL "")
            set(name "${suite}.${CMAKE_MATCH_1}")
            list(APPEND entries "${name}")
            string(MAKE_C_IDENTIFIER "${name}" id)
            set(cases_${id} 1)
            string(REPLACE "/" "_" file "${name}")
            string(APPEND script
                "add_test([==[${name}]==] [==[${R_PROGRAM}]==] [==[--gtest_filter=${name}]==]"
                " [==[--gtest_output=xml:${R_RESULTS_DIR}/${file}.xml]==]${extra})\n"
                "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
            qtof_long_case_cost(script "${name}" "${R_LONG_CASES}")
        endif()
    endforeach()

    # CTest starts the costliest entries first (a fresh build folder has no
    # times of an earlier run), so that a long suite does not start last and
    # hold the pass alone at its end: the seconds of the costs file, else
    # half a second a case.
    if(EXISTS "${R_COSTS}")
        file(STRINGS "${R_COSTS}" costLines REGEX "^[^# ]+ +[0-9.]+$")
        foreach(costLine IN LISTS costLines)
            string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" costLine "${costLine}")
            string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" id)
            set(cost_${id} ${CMAKE_MATCH_2})
        endforeach()
    endif()
    # The long cases keep the cost set above.
    foreach(name IN LISTS entries)
        string(MAKE_C_IDENTIFIER "${name}" id)
        list(FIND R_LONG_CASES "${name}" long)
        if(long GREATER -1)
            continue()
        endif()
        if(DEFINED cost_${id})
            set(cost ${cost_${id}})
        else()
            math(EXPR cost "(${cases_${id}} + 1) / 2")
        endif()
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost})\n")
    endforeach()
    file(WRITE "${R_LIST_FILE}" "${script}")
    include("${R_LIST_FILE}")
endfunction()
