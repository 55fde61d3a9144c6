# The manifest embeds folder names, the compiler's path and the flags as JSON
# strings. Checks that suite_json_string escapes them (a table of texts with
# their escaped forms worked out by hand, each also read back through a JSON
# parser), then configures the suite with flags that hold `"` and `\` and
# reads the manifest it writes back.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DCXX=<compiler> -P manifest_json.cmake
include("${SOURCE_DIR}/cmake/SuiteJson.cmake")

set(failures "")

# check_escaped(<text> <expected JSON>)
function(check_escaped text expected)
  suite_json_string(escaped "${text}")
  if(NOT escaped STREQUAL expected)
    set(failures "${failures}\n  [${text}] escaped as [${escaped}], not [${expected}]" PARENT_SCOPE)
    return()
  endif()
  string(JSON read_back ERROR_VARIABLE err GET "{\"text\": ${escaped}}" text)
  if(err OR NOT read_back STREQUAL text)
    set(failures "${failures}\n  [${text}] read back as [${read_back}] ${err}" PARENT_SCOPE)
  endif()
endfunction()

string(ASCII 1 soh)
string(ASCII 8 backspace)
string(ASCII 27 escape)
string(ASCII 31 unit_separator)
check_escaped("" [[""]])
check_escaped([[/plain/build/release]] [["/plain/build/release"]])
check_escaped([[/builds/say "hi"/release]] [["/builds/say \"hi\"/release"]])
check_escaped([[C:\builds\release]] [["C:\\builds\\release"]])
check_escaped([[-DTAG="a\b" -DEND=\]] [["-DTAG=\"a\\b\" -DEND=\\"]])
check_escaped([[\"]] [["\\\""]])
check_escaped("tab\tnew line\ncarriage\r" [["tab\tnew line\ncarriage\r"]])
check_escaped("${soh}${backspace}${escape}${unit_separator}" [["\u0001\u0008\u001b\u001f"]])
check_escaped("semi;colon [bracket] $dollar café" [["semi;colon [bracket] $dollar café"]])

# A whole manifest, from a configuration whose flags hold a quote and a
# backslash (one subsystem is enough: only the manifest is looked at).
set(build "${WORK_DIR}/build")
set(flags [[-DSUITE_TAG="a\b"]])
file(REMOVE_RECURSE "${build}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja "-DCMAKE_CXX_COMPILER=${CXX}"
          -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2" "-DCMAKE_CXX_FLAGS=${flags}"
          -DSUITE_SUBSYSTEMS=eratos
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  string(APPEND failures "\n  configuring with ${flags}: status ${status}, ${err}")
else()
  file(READ "${build}/suite-manifest.json" manifest)
  string(JSON read_flags ERROR_VARIABLE err GET "${manifest}" flags)
  string(JSON read_build ERROR_VARIABLE err_build GET "${manifest}" build_dir)
  string(JSON read_path ERROR_VARIABLE err_path GET "${manifest}" programs 0 path)
  # The suite's own flags follow the ones given.
  string(FIND "${read_flags}" "${flags} -O2 " flags_at)
  if(err OR err_build OR err_path OR NOT flags_at EQUAL 0 OR NOT read_build STREQUAL build
     OR NOT read_path STREQUAL "${build}/bin/eratos")
    string(APPEND failures "\n  the manifest does not read back (${err}${err_build}${err_path}):\n${manifest}")
  endif()
endif()
file(REMOVE_RECURSE "${build}")

if(failures)
  message(FATAL_ERROR "JSON written by CMake:${failures}")
endif()
