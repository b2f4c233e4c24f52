# Run after a test program is built (cmake -P): asks the program for its tests and writes CTEST_FILE,
# which gives ctest one test per suite. A process per suite rather than per test: under the sanitizers
# every start costs about half a second, which was a third of the whole run on two cores. A suite with
# many tests is split into shards of about SHARD_SIZE tests, so that one long table does not keep a
# single core busy while the others wait; its shards are given a cost so ctest starts them first.
#   TEST_PROGRAM  the program;  WORKING_DIRECTORY  where its tests run;  CTEST_FILE  the file written.
set(SHARD_SIZE 8)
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
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  set(filter "--gtest_filter=${suite}.*")
  set(properties "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
  math(EXPR shards "(${count_${suite}} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
  if(shards LESS_EQUAL 1)
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TEST_PROGRAM}]==] [==[${filter}]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES ${properties} ENVIRONMENT TZ=UTC)\n")
  else()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      set(name "${suite}/${index}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${TEST_PROGRAM}]==] [==[${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties} COST ${count_${suite}}"
        " ENVIRONMENT [==[TZ=UTC;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
    endforeach()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
