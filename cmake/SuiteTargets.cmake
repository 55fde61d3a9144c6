# Helpers that every subsystem uses to declare its programs, its unit tests and
# its case tables. A subsystem's CMakeLists.txt should need nothing else.

include(SuiteJson)

define_property(GLOBAL PROPERTY SUITE_PROGRAMS
  BRIEF_DOCS "Deliverable programs of the suite"
  FULL_DOCS "Names of the deliverable programs, in registration order")

# suite_program(<name> SOURCE <file.cpp>)
# A deliverable: an executable named exactly <name> in <build>/bin, compiled
# from one translation unit of its own (the file may include a header the
# subsystem shares as source) and linking only the standard library. The
# compiler sees the whole program at once, as the workload is defined.
function(suite_program name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_compile_options(${name} PRIVATE ${SUITE_WARNING_FLAGS} ${SUITE_PROGRAM_FLAGS})
  if(ARG_LIBRARIES)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  endif()
  set_property(GLOBAL APPEND PROPERTY SUITE_PROGRAMS ${name})
endfunction()

# suite_gtest(<name> SOURCES ... [LIBRARIES ...] [PROGRAM <program>] [NO_MAIN])
# A GoogleTest executable; each test becomes its own CTest test labelled "unit".
# With PROGRAM, the test includes that program's own source file (for example
# `#include "dendra.cpp"`) and so exercises the very code the program runs:
# SUITE_TEST_BUILD is defined, which leaves the program's entry point out.
# The program build never defines it.
function(suite_gtest name)
  cmake_parse_arguments(ARG "NO_MAIN" "PROGRAM" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT GTest_FOUND)
    # Without GoogleTest the test is declared but neither built nor run, so
    # that what the subsystem says of it still configures.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNING_FLAGS})
  if(ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest ${ARG_LIBRARIES})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBRARIES})
  endif()
  if(ARG_PROGRAM)
    get_target_property(program_dir ${ARG_PROGRAM} SOURCE_DIR)
    target_include_directories(${name} PRIVATE "${program_dir}")
    target_compile_definitions(${name} PRIVATE SUITE_TEST_BUILD)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS unit TIMEOUT 300)
endfunction()

# suite_observed_program(<name> PROGRAM <program> SOURCES ... [LINK_OPTIONS ...]
#                        [SKIP_SANITIZED])
# A test for a program whose whole workload is its entry point, so that there
# is nothing to call from a unit test: the program's own source file, entry
# point included, is linked with observer sources that watch it from outside
# (replaced operator new and delete, or a library call wrapped with
# -Wl,--wrap=<symbol>) and check what they saw once the program has returned.
# The test passes when the executable exits with status 0. SKIP_SANITIZED
# leaves it out of sanitizer builds, where it would take too long.
function(suite_observed_program name)
  cmake_parse_arguments(ARG "SKIP_SANITIZED" "PROGRAM" "SOURCES;LINK_OPTIONS" ${ARGN})
  if(SUITE_SANITIZE AND ARG_SKIP_SANITIZED)
    return()
  endif()
  get_target_property(program_dir ${ARG_PROGRAM} SOURCE_DIR)
  get_target_property(program_sources ${ARG_PROGRAM} SOURCES)
  list(TRANSFORM program_sources PREPEND "${program_dir}/")
  add_executable(${name} ${program_sources} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE suite_common)
  target_link_options(${name} PRIVATE ${ARG_LINK_OPTIONS})
  add_test(NAME "${name}" COMMAND ${name})
  set_tests_properties("${name}" PROPERTIES LABELS unit TIMEOUT 300)
endfunction()

# suite_cases(<program> <table.json>)
# Registers every case of the program's table whose sizes include "test" as a
# CTest test named <program>/<case>, run and verified by `suite check`.
# Cases with a memory limit are left out of sanitizer builds, whose shadow
# memory needs far more address space than such a limit allows, and so are
# cases marked "skip_sanitized" (too slow under the sanitizers). In a fast-math
# build the numbers of a table tagged "float" are checked within
# SUITE_FAST_MATH_TOLERANCE; every other table stays exact.
function(suite_cases program table)
  get_filename_component(table "${table}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  set_property(GLOBAL APPEND PROPERTY SUITE_TABLES "${program}=${table}")
  file(READ "${table}" json)
  # The runner keys results by the manifest's program name and refuses a
  # table that names another program: say so here, not at the first run.
  string(JSON table_program ERROR_VARIABLE err GET "${json}" program)
  if(err OR NOT table_program STREQUAL program)
    message(FATAL_ERROR "${table}: its 'program' must be '${program}', the program it is registered for")
  endif()
  string(JSON count ERROR_VARIABLE err LENGTH "${json}" cases)
  if(err)
    message(FATAL_ERROR "${table}: no 'cases' array: ${err}")
  endif()
  if(count EQUAL 0)
    return()
  endif()
  set(tolerance "")
  if(SUITE_FAST_MATH)
    string(JSON n_tags ERROR_VARIABLE no_tags LENGTH "${json}" tags)
    if(NOT no_tags AND n_tags GREATER 0)
      math(EXPR last_tag "${n_tags} - 1")
      foreach(t RANGE ${last_tag})
        string(JSON tag GET "${json}" tags ${t})
        if(tag STREQUAL "float")
          set(tolerance --tolerance ${SUITE_FAST_MATH_TOLERANCE})
        endif()
      endforeach()
    endif()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON case_name GET "${json}" cases ${i} name)
    set(in_test_size TRUE)
    string(JSON sizes ERROR_VARIABLE no_sizes GET "${json}" cases ${i} sizes)
    if(NOT no_sizes)
      string(JSON n_sizes LENGTH "${json}" cases ${i} sizes)
      set(in_test_size FALSE)
      math(EXPR last_size "${n_sizes} - 1")
      foreach(s RANGE ${last_size})
        string(JSON size GET "${json}" cases ${i} sizes ${s})
        if(size STREQUAL "test")
          set(in_test_size TRUE)
        endif()
      endforeach()
    endif()
    if(NOT in_test_size)
      continue()
    endif()
    string(JSON limit ERROR_VARIABLE no_limit GET "${json}" cases ${i} memory_limit_mb)
    string(JSON skip_sanitized ERROR_VARIABLE no_skip GET "${json}" cases ${i} skip_sanitized)
    if(SUITE_SANITIZE AND (NOT no_limit OR (NOT no_skip AND skip_sanitized)))
      continue()
    endif()
    string(JSON timeout ERROR_VARIABLE no_timeout GET "${json}" cases ${i} timeout)
    if(no_timeout)
      set(timeout ${SUITE_DEFAULT_CASE_TIMEOUT})
    endif()
    if(SUITE_SANITIZE)
      math(EXPR timeout "${timeout} * ${SUITE_SANITIZER_TIMEOUT_FACTOR}")
    endif()
    set(test_name "${program}/${case_name}")
    add_test(NAME "${test_name}"
      COMMAND suite check --table "${table}" --case "${case_name}"
              --program "$<TARGET_FILE:${program}>" --timeout ${timeout} ${tolerance})
    math(EXPR ctest_timeout "${timeout} + 30")
    set_tests_properties("${test_name}" PROPERTIES
      TIMEOUT ${ctest_timeout}
      LABELS "cases;${program}")
  endforeach()
endfunction()

# Writes <build>/suite-manifest.json: the programs, where their binaries and
# case tables are, and how they were built. The runner reads it so that the
# same suite can be run and compared across builds. Every text in it goes
# through suite_json_string. A program's path is its output folder (escaped
# here) and its file name from $<TARGET_FILE_NAME>, which is its target name
# and so needs no escaping: the value of $<TARGET_FILE> is only known when the
# file is generated, too late to escape.
function(suite_write_manifest)
  get_property(programs GLOBAL PROPERTY SUITE_PROGRAMS)
  get_property(tables GLOBAL PROPERTY SUITE_TABLES)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type_upper)
  string(JOIN " " flags ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type_upper}}
         ${SUITE_COMMON_FLAGS} ${SUITE_SANITIZER_FLAGS} ${SUITE_PROGRAM_FLAGS})
  string(STRIP "${flags}" flags)
  set(entries_text "")
  set(separator "")
  foreach(program IN LISTS programs)
    set(table "")
    foreach(pair IN LISTS tables)
      if(pair MATCHES "^${program}=(.*)$")
        set(table "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    get_target_property(program_dir ${program} RUNTIME_OUTPUT_DIRECTORY)
    suite_json_string(name "${program}")
    suite_json_string(path "${program_dir}/$<TARGET_FILE_NAME:${program}>")
    suite_json_string(table "${table}")
    string(APPEND entries_text "${separator}    {\"name\": ${name}, \"path\": ${path}, \"table\": ${table}}")
    set(separator ",\n")
  endforeach()
  if(SUITE_SANITIZE)
    set(sanitized true)
  else()
    set(sanitized false)
  endif()
  suite_json_string(source_dir "${CMAKE_SOURCE_DIR}")
  suite_json_string(build_dir "${CMAKE_BINARY_DIR}")
  suite_json_string(compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  suite_json_string(compiler_path "${CMAKE_CXX_COMPILER}")
  suite_json_string(build_type "${CMAKE_BUILD_TYPE}")
  suite_json_string(flags "${flags}")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/suite-manifest.json" CONTENT
"{
  \"manifest_version\": 1,
  \"source_dir\": ${source_dir},
  \"build_dir\": ${build_dir},
  \"compiler\": ${compiler},
  \"compiler_path\": ${compiler_path},
  \"build_type\": ${build_type},
  \"flags\": ${flags},
  \"sanitized\": ${sanitized},
  \"programs\": [
${entries_text}
  ]
}
")
endfunction()
