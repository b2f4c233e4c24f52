# Run after a test program is built (cmake -P): asks the program for its tests and writes CTEST_FILE,
# which gives ctest one test per suite. A process per suite rather than per test: under the sanitizers
# every start costs about half a second, which was a third of the whole run on two cores.
#   TEST_PROGRAM  the program;  WORKING_DIRECTORY  where its tests run;  CTEST_FILE  the file written.
execute_process(
  COMMAND "${TEST_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# Suite lines start in the first column and end with a dot; test lines are indented.
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suites "${listing}")
set(script "")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  string(APPEND script
    "add_test([==[${suite}]==] [==[${TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " ENVIRONMENT TZ=UTC)\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
