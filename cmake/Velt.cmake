# velt_library(NAME [DEPS ...] [UNITY_SKIP FILE...]): a static library of every .cpp in the calling
# folder (a header-only folder gives an interface library), compiled in batches with VELT_UNITY.
function(velt_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;UNITY_SKIP" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${name} PRIVATE VELT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    velt_unity(${name} SKIP ${ARG_UNITY_SKIP})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velt_unity(TARGET [SKIP FILE...]): with VELT_UNITY, compiles all of the target's files as one batch. The
# time goes less into reading the shared headers than into generating the inline code they bring (the
# standard library's, JSON's, GoogleTest's), again in every batch: the 43 files of platform_ui compile in
# 50 CPU-seconds as one batch, where one of its six batches of 8 took 29. Forty-odd targets still keep
# two cores busy. The files named stay alone: their file-local names clash with those of another file of the target.
function(velt_unity target)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  if(NOT VELT_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  if(ARG_SKIP)
    list(TRANSFORM ARG_SKIP PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_source_files_properties(${ARG_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# velt_test(NAME [DEPS ...] [UNITY_SKIP FILE...]): one GoogleTest binary of every .cpp in the calling
# folder, compiled in batches with VELT_UNITY (less the UNITY_SKIP files, see velt_unity); ctest runs it
# one suite at a time (cmake/ListTestSuites.cmake).
function(velt_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;UNITY_SKIP" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velt_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VELT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  velt_unity(${name} SKIP ${ARG_UNITY_SKIP})
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_PROGRAM=$<TARGET_FILE:${name}> -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -D CTEST_FILE=${suites_file} -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
endfunction()
