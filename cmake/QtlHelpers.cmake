# Helpers shared by the folders of the project.

# qtl_add_gtest(<target> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# Builds a GoogleTest program and registers its tests with CTest, with the
# time scale of the tests (QTL_TIME_SCALE=0.02). The label "threaded" marks
# the tests that the ThreadSanitizer build runs.
#
# The ThreadSanitizer build builds and runs only the threaded tests.
function(qtl_add_gtest target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # Shared test support lives in tests/support/.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    if(QTL_SANITIZE STREQUAL "thread" AND NOT "threaded" IN_LIST ARG_LABELS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    set(properties ENVIRONMENT "QTL_TIME_SCALE=0.02")
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
