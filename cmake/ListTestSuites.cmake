# Run after a test program is built (cmake -P): asks the program for its tests and writes CTEST_FILE,
# which gives ctest one test per suite. A process per suite rather than per test: under the sanitizers
# every start of a test program costs about a second of CPU (the sanitizers' set-up of its globals and
# the leak check at its end), which was a third of the whole run on two cores. A suite with many tests
# is split into shards of about SHARD_SIZE tests, so that one long table does not keep a single core
# busy while the others wait. Shards of 8 put a hundred such starts into the run for suites of a few
# seconds each; 16 leaves those whole. The fault matrices are the exception: each of their tests runs
# every pair of storages, tens of seconds of CPU, so they are split finer, and the gtest shards' round
# robin then puts no two of the heaviest (the same test under each fault, listed one after another)
# into one shard. A shard's cost is its suite's number of tests, the matrices' above all others, and
# the suites of program_tests (each starts velt-files again and again, up to a minute and a half) come
# right after them, so that ctest starts the longest first and no long one is left running alone at
# the end. A suite of long tables (each test stops and starts the program at every request) is split
# further by its time in COSTS_FILE, a two-core run's, into shards of about SHARD_SECONDS: whole, on
# two cores of a machine at load 30 to 50, the settle suite took 519 s and once ran past ctest's 600 s
# timeout, where its shards run side by side.
#   TEST_PROGRAM  the program;  WORKING_DIRECTORY  where its tests run;  CTEST_FILE  the file written;
#   COSTS_FILE  ctest's cost data of a two-core run (name, runs, seconds);  PRELOAD  the libraries every
#   test runs with (LD_PRELOAD);  CHECKS  the checks switched on for them (NAME=1, comma-separated).
set(checks "")
if(CHECKS)
  string(REPLACE "," ";" checks ";${CHECKS}")
endif()
set(SHARD_SIZE 16)
set(MATRIX_SHARD_SIZE 4)
set(SHARD_SECONDS 15)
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

# Each suite's seconds, its shards' summed: a shard's name is its suite's and its index.
file(STRINGS "${COSTS_FILE}" costs)
foreach(line IN LISTS costs)
  if(line MATCHES "^([^ ]+) [0-9]+ ([0-9]+)")
    set(recorded_seconds ${CMAKE_MATCH_2})
    string(REGEX REPLACE "/[0-9]+$" "" recorded_suite "${CMAKE_MATCH_1}")
    if(NOT DEFINED seconds_${recorded_suite})
      set(seconds_${recorded_suite} 0)
    endif()
    math(EXPR seconds_${recorded_suite} "${seconds_${recorded_suite}} + ${recorded_seconds}")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  set(filter "--gtest_filter=${suite}.*")
  set(properties "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
  set(size ${SHARD_SIZE})
  set(cost ${count_${suite}})
  if(suite MATCHES "FaultMatrixTest$")
    set(size ${MATRIX_SHARD_SIZE})
    set(cost 1000)
  elseif(TEST_PROGRAM MATCHES "program_tests$")
    set(cost 500)
    # One entry each, with its cost.
    set(size ${count_${suite}})
    string(APPEND properties " COST ${cost}")
  endif()
  # A soak runs for many minutes: only when asked for by its label (ctest -L soak).
  if(suite MATCHES "Soak$")
    string(APPEND properties " LABELS soak")
  endif()
  math(EXPR shards "(${count_${suite}} + ${size} - 1) / ${size}")
  if(size EQUAL SHARD_SIZE AND DEFINED seconds_${suite})
    math(EXPR by_time "(${seconds_${suite}} + ${SHARD_SECONDS} - 1) / ${SHARD_SECONDS}")
    if(by_time GREATER count_${suite})
      set(by_time ${count_${suite}})
    endif()
    if(by_time GREATER shards)
      set(shards ${by_time})
      math(EXPR cost "${seconds_${suite}} / ${shards}")
    endif()
  endif()
  if(shards LESS_EQUAL 1)
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TEST_PROGRAM}]==] [==[${filter}]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES ${properties} ENVIRONMENT [==[TZ=UTC;LD_PRELOAD=${PRELOAD}${checks}]==])\n")
  else()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      set(name "${suite}/${index}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${TEST_PROGRAM}]==] [==[${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties} COST ${cost}"
        " ENVIRONMENT [==[TZ=UTC;LD_PRELOAD=${PRELOAD}${checks};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
    endforeach()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
