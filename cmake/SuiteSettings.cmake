# Build settings shared by every target of the suite.
#
# The workloads must print bit-identical results under GCC and Clang, with and
# without -march=native, so floating-point contraction is off everywhere and
# nothing may switch on fast-math. The one exception is the fast-math preset
# (SUITE_FAST_MATH), a build for measurement only: it adds -O3 -ffast-math to
# the programs alone, never to the runner or the tests, and its case tests accept
# the floating-point programs' numbers within a relative tolerance.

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
option(SUITE_FAST_MATH "Build the programs with -O3 -ffast-math, for measurement only" OFF)
set(SUITE_FAST_MATH_TOLERANCE 1e-9 CACHE STRING
    "Relative tolerance for the numbers of the floating-point programs' case tests in a fast-math build")

set(SUITE_COMMON_FLAGS -ffp-contract=off -fno-fast-math)
set(SUITE_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow)
if(SUITE_WERROR)
  list(APPEND SUITE_WARNING_FLAGS -Werror)
endif()
if(SUITE_NATIVE)
  list(APPEND SUITE_COMMON_FLAGS -march=native)
endif()

# Flags that let the compiler reorder or approximate floating point are
# refused wherever they come from; a fast-math build asks for them through
# SUITE_FAST_MATH, which keeps them to the programs.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _suite_build_type)
string(REGEX MATCH
  "-ffast-math|-Ofast|-funsafe-math-optimizations|-fassociative-math|-freciprocal-math|-ffinite-math-only"
  _suite_fast_math "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE} ${CMAKE_CXX_FLAGS_${_suite_build_type}}")
if(_suite_fast_math)
  message(FATAL_ERROR "fast-math changes the workloads' results; remove ${_suite_fast_math} from the flags "
                      "(the fast-math preset builds the programs that way for measurement only)")
endif()

# Compile options of the programs alone (suite_program).
set(SUITE_PROGRAM_FLAGS "")
if(SUITE_FAST_MATH)
  if(SUITE_SANITIZE)
    message(FATAL_ERROR "SUITE_FAST_MATH is a measurement build; it does not combine with the sanitizers")
  endif()
  # After -O2 and -fno-fast-math, so these hold.
  set(SUITE_PROGRAM_FLAGS -O3 -ffast-math)
endif()

# A case's timeout when its table gives none, and how much longer every
# timeout is in a sanitizer build (its programs run many times slower). CTest
# (suite_cases) and the runner (`suite run`, the case table reader) must agree
# on both, so they are stated here only and handed to the runner's code as
# definitions (SUITE_RUNNER_DEFINITIONS). Whole numbers: suite_cases
# multiplies them with CMake's integer arithmetic.
set(SUITE_DEFAULT_CASE_TIMEOUT 30)
set(SUITE_SANITIZER_TIMEOUT_FACTOR 10)
set(SUITE_RUNNER_DEFINITIONS
  SUITE_DEFAULT_CASE_TIMEOUT=${SUITE_DEFAULT_CASE_TIMEOUT}
  SUITE_SANITIZER_TIMEOUT_FACTOR=${SUITE_SANITIZER_TIMEOUT_FACTOR})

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
