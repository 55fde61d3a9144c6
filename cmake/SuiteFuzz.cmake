# libFuzzer targets: a build of their own (the fuzz preset, Clang), in which
# each target runs for a bounded time as a CTest test, starting from the small
# seed corpus committed beside it. Inputs that break a target are fixed and
# then kept in its corpus, so every later run tries them again.

set(SUITE_FUZZ_SECONDS 10 CACHE STRING
  "How long each fuzz target runs under CTest, in seconds, unless SUITE_FUZZ_SECONDS is set when the tests run")
set(suite_fuzz_wrapper "${CMAKE_CURRENT_LIST_DIR}/fuzz-for-seconds.sh")
set(SUITE_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# suite_fuzz_test(<target> <name> <corpus folder> [options...])
# Runs the target as the CTest test fuzz/<name>. New inputs go to a folder in
# the build tree; the committed seeds are only read. The time is read when
# the test runs (see cmake/fuzz-for-seconds.sh), so the test's own limit is
# left to the wrapper: CTest's would be fixed here.
function(suite_fuzz_test target name corpus)
  set(found "${CMAKE_CURRENT_BINARY_DIR}/found_${name}")
  file(MAKE_DIRECTORY "${found}")
  add_test(NAME fuzz/${name}
    COMMAND sh "${suite_fuzz_wrapper}" ${SUITE_FUZZ_SECONDS} $<TARGET_FILE:${target}>
            -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${ARGN} "${found}" "${corpus}")
  set_tests_properties(fuzz/${name} PROPERTIES LABELS fuzz TIMEOUT 86400)
endfunction()

# suite_argument_fuzz(<program> SOURCE <file.cpp>)
# A fuzz target for a program's argument reader, in a subsystem's fuzz/
# folder: the source starts with suite/fuzzed_program.hpp, which includes the
# program's own source file (found in the subsystem folder, named after the
# program: eratos-fmt is eratos_fmt.cpp) with its entry point renamed, and
# the harness suite/argument_fuzz.hpp, which wraps malloc and exit to cut the
# run. Its seeds are in corpus/<program>/ beside the source.
function(suite_argument_fuzz program)
  cmake_parse_arguments(ARG "" "SOURCE" "" ${ARGN})
  set(target fuzz_${program})
  add_executable(${target} ${ARG_SOURCE})
  string(REPLACE "-" "_" program_source "${program}.cpp")
  target_compile_definitions(${target} PRIVATE SUITE_FUZZED_SOURCE="${program_source}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/..")
  target_link_libraries(${target} PRIVATE suite_common suite_testing)
  target_compile_options(${target} PRIVATE ${SUITE_WARNING_FLAGS} ${SUITE_FUZZ_FLAGS})
  target_link_options(${target} PRIVATE ${SUITE_FUZZ_FLAGS} LINKER:--wrap=malloc LINKER:--wrap=exit)
  # An argument is short; longer inputs only slow the search down.
  suite_fuzz_test(${target} ${program} "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${program}" -max_len=1024)
endfunction()
