# One static library per layer. A layer names the layers it links; only layers that stand before
# it in brindle_layers() may be named, which keeps the arrows pointing downwards.

set(BRINDLE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wno-unused-parameter)
if(BRINDLE_WARNINGS_AS_ERRORS)
    list(APPEND BRINDLE_WARNINGS -Werror)
endif()

# Tests and benchmarks keep line tables only: backtraces, failures and profiles still name files
# and lines, and writing full debug information was a quarter of their compile time. The libraries
# they link keep full information. Builds that set their own level (the sanitizer builds) keep it.
option(BRINDLE_TEST_LINE_TABLES "Tests and benchmarks carry line tables only in RelWithDebInfo builds" ON)
set(BRINDLE_TEST_DEBUG_FLAGS)
if(BRINDLE_TEST_LINE_TABLES AND CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "(^| )-g( |$)")
    set(BRINDLE_TEST_DEBUG_FLAGS $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Adds every layer folder that has code yet, in the given order. The build folder's
# brindle-layers.txt lists them as the build sees them, for scripts that pick layers by the files
# changed (scripts/sanitize-changed.sh): "layer NAME LINKED..." and "tests NAME TARGET" lines.
macro(brindle_layers)
    set(BRINDLE_LAYER_ORDER ${ARGN})
    set(BRINDLE_LAYERS_DONE)
    set(BRINDLE_LAYERS_FILE "${CMAKE_BINARY_DIR}/brindle-layers.txt")
    file(WRITE "${BRINDLE_LAYERS_FILE}" "")
    foreach(_layer IN ITEMS ${ARGN})
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_layer}/CMakeLists.txt")
            add_subdirectory(${_layer})
        endif()
        list(APPEND BRINDLE_LAYERS_DONE ${_layer})
    endforeach()
endmacro()

function(brindle_layer_target out layer)
    string(REPLACE "/" "_" _name "${layer}")
    set(${out} brindle_${_name} PARENT_SCOPE)
endfunction()

# brindle_add_layer(LAYER engine/data SOURCES a.cpp ... LAYERS engine/core LIBS zstd)
function(brindle_add_layer)
    cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LAYERS;LIBS" ${ARGN})
    brindle_layer_target(target ${ARG_LAYER})

    foreach(dep IN LISTS ARG_LAYERS)
        if(NOT dep IN_LIST BRINDLE_LAYERS_DONE)
            message(FATAL_ERROR "${ARG_LAYER} may not link ${dep}: a layer links only the layers below it")
        endif()
    endforeach()

    list(JOIN ARG_LAYERS " " linked)
    file(APPEND "${BRINDLE_LAYERS_FILE}" "layer ${ARG_LAYER} ${linked}\n")

    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${BRINDLE_PRODUCT_OPTIMISATION} ${BRINDLE_WARNINGS})
    target_link_libraries(${target} PUBLIC brindle_juce ${ARG_LIBS})
    foreach(dep IN LISTS ARG_LAYERS)
        brindle_layer_target(dep_target ${dep})
        target_link_libraries(${target} PUBLIC ${dep_target})
    endforeach()
    brindle_precompile(${target} LIBRARY)
endfunction()

# brindle_add_layer_tests(LAYER engine/data SOURCES tests/TableTest.cpp ... [LIBS extra])
# One test executable per layer, run by CTest. Its tests carry the executable's name as their
# label, so `ctest -L` runs one layer's tests (their names are the suites' alone).
function(brindle_add_layer_tests)
    if(NOT BRINDLE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LIBS" ${ARGN})
    brindle_layer_target(target ${ARG_LAYER})
    set(test_target ${target}_tests)
    add_executable(${test_target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_compile_options(${test_target} PRIVATE ${BRINDLE_WARNINGS} ${BRINDLE_TEST_DEBUG_FLAGS})
    target_link_libraries(${test_target} PRIVATE ${target} ${ARG_LIBS} brindle_test_support
        GTest::gtest GTest::gmock)
    brindle_precompile(${test_target} EXECUTABLE)
    gtest_discover_tests(${test_target} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "BRINDLE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" LABELS ${test_target})
    file(APPEND "${BRINDLE_LAYERS_FILE}" "tests ${ARG_LAYER} ${test_target}\n")
endfunction()

# brindle_layer_tests_share(LAYER panels RESOURCE system-clipboard TESTS "^Suite\\.Name$" ...)
# Tests of every layer run in parallel on one display; those that use one thing of it (the
# clipboard) take a CTest lock on it, so no other process's test changes it under them.
# RESOURCE whole-display runs each named test alone: tests that press keys and move the server's
# pointer through the X test extension reach every window on the display.
function(brindle_layer_tests_share)
    if(NOT BRINDLE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "LAYER;RESOURCE" "TESTS" ${ARGN})
    brindle_layer_target(target ${ARG_LAYER})
    # A file of its own for each call: a second call for the same resource must not overwrite the
    # first one's tests, which would then run beside others.
    get_property(calls DIRECTORY PROPERTY BRINDLE_SHARE_CALLS)
    if(NOT calls)
        set(calls 0)
    endif()
    math(EXPR calls "${calls} + 1")
    set_property(DIRECTORY PROPERTY BRINDLE_SHARE_CALLS ${calls})
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests_${ARG_RESOURCE}_${calls}.cmake")
    if(ARG_RESOURCE STREQUAL "whole-display")
        set(property "RUN_SERIAL TRUE")
    else()
        set(property "RESOURCE_LOCK ${ARG_RESOURCE}")
    endif()
    set(body "foreach(_test IN LISTS ${target}_tests_TESTS)\n")
    foreach(re IN LISTS ARG_TESTS)
        string(REPLACE "\\" "\\\\" re "${re}")
        string(APPEND body "    if(_test MATCHES \"${re}\")\n"
                           "        set_tests_properties(\"\${_test}\" PROPERTIES ${property})\n"
                           "    endif()\n")
    endforeach()
    string(APPEND body "endforeach()\n")
    file(WRITE ${file} "${body}")
    # After the discovered tests' own file, which defines the list.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# brindle_layer_tests_leak_settings(LAYER ui/toolkit TESTS "^Suite\\." ...)
# Tests that load the system's web libraries run under LeakSanitizer with two settings of their
# own: the dynamic TLS of libraries opened at run time is not walked, since the leak checker's
# walk faults on the web engine's, and the leaks those libraries keep for the process's life are
# suppressed by scripts/lsan-webview.supp. Nothing changes outside a sanitizer build.
function(brindle_layer_tests_leak_settings)
    if(NOT BRINDLE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "LAYER" "TESTS" ${ARGN})
    brindle_layer_target(target ${ARG_LAYER})
    set(options "intercept_tls_get_addr=0:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-webview.supp")
    set(body "foreach(_test IN LISTS ${target}_tests_TESTS)\n")
    foreach(re IN LISTS ARG_TESTS)
        string(REPLACE "\\" "\\\\" re "${re}")
        string(APPEND body "    if(_test MATCHES \"${re}\")\n"
                           "        set_tests_properties(\"\${_test}\" PROPERTIES ENVIRONMENT_MODIFICATION \"LSAN_OPTIONS=set:${options}\")\n"
                           "    endif()\n")
    endforeach()
    string(APPEND body "endforeach()\n")
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests_leak_settings.cmake")
    file(WRITE ${file} "${body}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
