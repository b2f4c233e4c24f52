# velt_library(NAME [DEPS ...]): a static library of every .cpp in the calling folder (a header-only
# folder gives an interface library), compiled as one batch with VELT_UNITY.
function(velt_library name)
  # REMOVAL_CHECK, WIRE_CHECK: the binary's tests run with that check switched on (tests/support).
  cmake_parse_arguments(ARG "REMOVAL_CHECK;WIRE_CHECK" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    velt_unity(${name})
    velt_precompiled_headers(${name} velt_pch_code)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velt_unity(TARGET): with VELT_UNITY, compiles all of the target's files as one batch. The time goes
# less into reading the shared headers than into generating the inline code they bring (the standard
# library's, GoogleTest's; JSON's is compiled once, in platform/foundation/Json.cpp), again in every
# batch: the 43 files of platform_ui compile in 50 CPU-seconds as one batch, where one of its six batches of 8 took 29; the 19 files that were compiled
# on their own took 3 to 13 CPU-seconds each in CI. Forty-odd targets still keep two cores busy. So
# file-local names (an anonymous namespace's helpers, a test's spy) are unique within a folder.
function(velt_unity target)
  if(NOT VELT_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# velt_test(NAME [DEPS ...]): one GoogleTest binary of every .cpp in the calling folder, compiled as
# one batch with VELT_UNITY (see velt_unity); ctest runs it one suite at a time
# (cmake/ListTestSuites.cmake).
function(velt_test name)
  # REMOVAL_CHECK, WIRE_CHECK: the binary's tests run with that check switched on (tests/support).
  cmake_parse_arguments(ARG "REMOVAL_CHECK;WIRE_CHECK" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velt_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  velt_unity(${name})
  velt_precompiled_headers(${name} velt_pch_tests)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  # Every test runs with the check of the system's destroying calls preloaded (tests/support); it and
  # the emulated services' count act where switched on, here or for a whole run by the same variables.
  get_property(preload GLOBAL PROPERTY VELT_TEST_PRELOAD)
  add_dependencies(${name} velt_removal_check)
  set(checks "")
  if(ARG_REMOVAL_CHECK)
    list(APPEND checks VELT_REMOVAL_CHECK=1)
  endif()
  if(ARG_WIRE_CHECK)
    list(APPEND checks VELT_WIRE_CHECK=1)
  endif()
  string(REPLACE ";" "," checks "${checks}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_PROGRAM=$<TARGET_FILE:${name}> -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -D PRELOAD=${preload} -D CHECKS=${checks}
            -D CTEST_FILE=${suites_file}
            -D COSTS_FILE=${PROJECT_SOURCE_DIR}/tests/ctest-costs.txt -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
endfunction()

# With VELT_PCH (clang), the headers that nearly every batch includes are parsed once into a
# precompiled header, and the templates they use are instantiated there once
# (-fpch-instantiate-templates, which cmake passes to clang by default). Two are shared by every
# target whose flags match: velt_pch_code for the program's libraries and the benchmarks, velt_pch_tests
# (the same and GoogleTest) for the test programs. Each batch otherwise parses the standard library and
# the JSON header again and instantiates the same JSON parser again.
function(velt_precompiled_headers target pch)
  if(VELT_PCH)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

function(velt_define_precompiled_headers)
  if(NOT VELT_PCH)
    return()
  endif()
  set(std_headers <algorithm> <array> <atomic> <charconv> <chrono> <condition_variable> <cstddef> <cstdint>
      <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <future> <iostream> <map>
      <memory> <mutex> <optional> <random> <set> <span> <sstream> <string> <string_view> <system_error>
      <thread> <utility> <variant> <vector>)
  set(source ${PROJECT_BINARY_DIR}/velt_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The target that owns a shared precompiled header.\n")
  add_library(velt_pch_code OBJECT ${source})
  target_link_libraries(velt_pch_code PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(velt_pch_code PRIVATE ${std_headers} ${PROJECT_SOURCE_DIR}/src/platform/foundation/Json.h)
  add_library(velt_pch_tests OBJECT ${source})
  target_link_libraries(velt_pch_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_precompile_headers(velt_pch_tests PRIVATE ${std_headers} ${PROJECT_SOURCE_DIR}/src/platform/foundation/Json.h
                            <gtest/gtest.h> <gmock/gmock.h>)
endfunction()
