# Configures the suite once per flag that lets the compiler reorder or
# approximate floating point and checks that each configuration is refused,
# naming the flag: only the fast-math preset (SUITE_FAST_MATH) builds the
# programs that way, and never together with the sanitizers.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DCXX=<compiler> -P refuses_fast_math.cmake
set(cases
  "CMAKE_CXX_FLAGS=-ffast-math|-ffast-math"
  "CMAKE_CXX_FLAGS_RELEASE=-O2 -Ofast|-Ofast"
  "CMAKE_CXX_FLAGS=-funsafe-math-optimizations|-funsafe-math-optimizations"
  "CMAKE_CXX_FLAGS_DEBUG=-g -fassociative-math,CMAKE_BUILD_TYPE=Debug|-fassociative-math"
  "SUITE_FAST_MATH=ON,SUITE_SANITIZE=ON|measurement build")
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 settings)
  list(GET parts 1 named)
  string(REPLACE "," ";" settings "${settings}")
  set(definitions "")
  foreach(setting IN LISTS settings)
    list(APPEND definitions "-D${setting}")
  endforeach()
  math(EXPR index "${index} + 1")
  set(build "${WORK_DIR}/case-${index}")
  file(REMOVE_RECURSE "${build}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja "-DCMAKE_CXX_COMPILER=${CXX}" ${definitions}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${build}")
  string(FIND "${err}" "${named}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "\n  ${case}: status ${status}, ${err}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "configurations that should have been refused:${failures}")
endif()
