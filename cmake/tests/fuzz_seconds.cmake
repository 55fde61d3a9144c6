# Configures a tiny project with one fuzz test whose "target" only records
# its arguments, and runs it under CTest: the time comes from
# SUITE_FUZZ_SECONDS in the environment of the test run, else from the
# setting the build was configured with; a time that is not a number of
# seconds fails the test, saying so.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DCTEST=<ctest> -P fuzz_seconds.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/src/record-arguments" "#!/bin/sh\necho \"$*\" > \"${WORK_DIR}/arguments\"\n")
file(CHMOD "${WORK_DIR}/src/record-arguments" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(MAKE_DIRECTORY "${WORK_DIR}/src/corpus")
file(WRITE "${WORK_DIR}/src/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.20)
project(fuzz_seconds LANGUAGES NONE)
include(\"${SOURCE_DIR}/cmake/SuiteFuzz.cmake\")
add_executable(record_arguments IMPORTED)
set_target_properties(record_arguments PROPERTIES IMPORTED_LOCATION \"${WORK_DIR}/src/record-arguments\")
enable_testing()
suite_fuzz_test(record_arguments tiny \"${WORK_DIR}/src/corpus\")
")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/src" -B "${WORK_DIR}/build" -DSUITE_FUZZ_SECONDS=7
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tiny project does not configure: ${err}")
endif()

# environment | expected status | expected in the arguments or the test's output
set(cases
  "--unset=SUITE_FUZZ_SECONDS|0|-max_total_time=7 -timeout=10"
  "SUITE_FUZZ_SECONDS=1|0|-max_total_time=1 -timeout=10"
  "SUITE_FUZZ_SECONDS=ten|8|SUITE_FUZZ_SECONDS must be a whole number of seconds above 0, not 'ten'")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 environment)
  list(GET parts 1 expected_status)
  list(GET parts 2 expected)
  file(REMOVE "${WORK_DIR}/arguments")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${CTEST}" --test-dir "${WORK_DIR}/build" --output-on-failure
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(seen "${out}${err}")
  if(EXISTS "${WORK_DIR}/arguments")
    file(READ "${WORK_DIR}/arguments" arguments)
    string(APPEND seen "${arguments}")
  endif()
  string(FIND "${seen}" "${expected}" at)
  if(NOT status EQUAL expected_status OR at EQUAL -1)
    string(APPEND failures "\n  ${environment}: status ${status}, expected ${expected_status} and '${expected}' in:\n${seen}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "the fuzz time is not the one asked for:${failures}")
endif()
