# Build settings shared by every target of the suite.
#
# The workloads must print bit-identical results under GCC and Clang, with and
# without -march=native, so floating-point contraction is off everywhere and
# nothing may switch on fast-math.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# All executables land in one folder so that the runner and the tests find
# every program by name in <build>/bin.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

option(SUITE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SUITE_NATIVE "Tune for the build machine (-march=native)" OFF)
option(SUITE_WERROR "Treat warnings as errors" ON)

set(SUITE_COMMON_FLAGS -ffp-contract=off -fno-fast-math)
set(SUITE_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow)
if(SUITE_WERROR)
  list(APPEND SUITE_WARNING_FLAGS -Werror)
endif()
if(SUITE_NATIVE)
  list(APPEND SUITE_COMMON_FLAGS -march=native)
endif()

string(REGEX MATCH "-ffast-math|-Ofast" _suite_fast_math "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE}")
if(_suite_fast_math)
  message(FATAL_ERROR "fast-math changes the workloads' results; remove ${_suite_fast_math} from the flags")
endif()

set(SUITE_SANITIZER_FLAGS "")
if(SUITE_SANITIZE)
  set(SUITE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

add_compile_options(${SUITE_COMMON_FLAGS} ${SUITE_SANITIZER_FLAGS})
add_link_options(${SUITE_SANITIZER_FLAGS})

# A program loads only the shared libraries it calls into: one that uses only
# the C library (ropeknit-raw) must not load and initialise the C++ run-time
# library as well. GCC's driver links that way by default, Clang's does not.
# The sanitizer runtimes are left as their drivers link them.
if(NOT SUITE_SANITIZE)
  add_link_options(LINKER:--as-needed)
endif()
