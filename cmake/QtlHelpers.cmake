# Helpers shared by the folders of the project.

# qtl_add_gtest(<target> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# Builds a GoogleTest program and registers its tests with CTest, with the
# time scale of the tests (QTL_TEST_TIME_SCALE) and a time-out of 120 s a
# case. The label "threaded" marks the tests that the ThreadSanitizer build
# runs. Tests without a time-out of their own get the presets' 300 s.
#
# The ThreadSanitizer build builds and runs only the threaded tests.
function(qtl_add_gtest target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    qtl_test_code(${target})
    # With QTL_UNITY_TESTS (the sanitizer presets) the files of a test program
    # are compiled together, a few at a time: the test framework's headers and
    # templates are then compiled once per batch instead of once per file.
    # The default build keeps one object per file, for clang-tidy's compile
    # commands and for quick rebuilds after a change.
    if(QTL_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    # The helpers shared by the tests of all folders: qtl_test_support.
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} qtl_test_support
        GTest::gtest GTest::gmock GTest::gtest_main)
    if(QTL_SANITIZE STREQUAL "thread" AND NOT "threaded" IN_LIST ARG_LABELS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    # A test case that hangs fails after two minutes (the slowest case takes
    # a few seconds under the sanitizers on a loaded machine).
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QTL_TIME_SCALE=${QTL_TEST_TIME_SCALE}" TIMEOUT 120)
    if(ARG_LABELS)
        qtl_label_discovered_tests(${target} ${ARG_LABELS})
    endif()
endfunction()

# qtl_test_code(<targets...>)
# The code of test programs and test helpers is compiled without optimisation
# in every build: the default build still optimises the product code they
# test, and the expanded assertions of a test file compile in about half the
# time unoptimised. Its debug information is line tables only (-g1): enough
# for the sanitizers' and a debugger's backtraces, and a fifth less compile
# time than full information.
function(qtl_test_code)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -O0 -g1)
    endforeach()
endfunction()

# qtl_threaded_test_target(<target>)
# Marks <target> as a program that threaded tests run: the target
# qtl_threaded_tests (what the ThreadSanitizer build builds) depends on it.
function(qtl_threaded_test_target target)
    set_property(GLOBAL APPEND PROPERTY QTL_THREADED_TEST_TARGETS ${target})
endfunction()

# qtl_add_threaded_tests_target()
# Called once every folder has been added: the target qtl_threaded_tests
# builds every program that a test labelled "threaded" runs, and with them
# (through their dependencies) every program those tests start.
function(qtl_add_threaded_tests_target)
    get_property(targets GLOBAL PROPERTY QTL_THREADED_TEST_TARGETS)
    add_custom_target(qtl_threaded_tests)
    if(targets)
        add_dependencies(qtl_threaded_tests ${targets})
    endif()
endfunction()

# qtl_label_discovered_tests(<target> <labels...>)
# Gives every test that gtest_discover_tests finds in <target> the labels.
# gtest_discover_tests hands a property's value on as separate words, which
# keeps only the first of several labels; a script that CTest runs after it
# has added the discovered tests sets the whole list.
function(qtl_label_discovered_tests target)
    if("threaded" IN_LIST ARGN)
        qtl_threaded_test_target(${target})
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script}
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "  set_tests_properties(\${test} PROPERTIES LABELS \"${ARGN}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# qtl_embed_text(<source> <header> <name>)
# Writes <header>, which holds the text of <source> as the string constant
# <name>, so that a program carries a text that is kept as a document of its
# own. The header is written again when the text changes (CMake then runs
# again before the build).
function(qtl_embed_text source header name)
    file(READ ${source} text)
    set(delimiter "qtltext")
    string(FIND "${text}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${source} holds \")${delimiter}\"\", which ends the string early")
    endif()
    file(CONFIGURE OUTPUT ${header} CONTENT
        "// Written by CMake from ${source}: edit that file.\n#pragma once\n\ninline constexpr char ${name}[] = R\"${delimiter}(@text@)${delimiter}\";\n"
        @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
