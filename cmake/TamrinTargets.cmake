# Helpers that give every folder the same shape: one static library per folder, one test
# executable per test folder, fuzz targets that replay their corpus in CTest.

set(TAMRIN_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(TAMRIN_WERROR)
  list(APPEND TAMRIN_WARNINGS -Werror)
endif()

# In the fuzz build every object carries the sanitizers, and the libraries a fuzz harness names
# carry coverage instrumentation too (tamrin_fuzzer), so libFuzzer is guided by the code under
# test, not only by the harness. The unit tests link the same objects and so run under the
# sanitizers too; the pixel loops of the rest stay free of coverage counters, which made some
# tests a hundred times slower than without. Undefined behaviour stops the process.
if(TAMRIN_FUZZ)
  # clang 14 cannot emit the function-type check beside the coverage sections in some objects
  # ("Cannot represent a difference across sections"); that one check is left out.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Asserts are what the sanitizer run checks besides memory, so NDEBUG stays undefined; -O1 with
  # line tables is the sanitizers' usual level: stack traces keep file and line, and the tree
  # builds far faster than at -O2 with full debug information.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only")
endif()
# GCC's debug information stays in a .dwo beside each object, and links read only its skeleton:
# a test executable then links in a few hundred megabytes and seconds instead of two gigabytes
# and a quarter of a minute, so a full-width build beside another one does not run the machine
# out of memory at its links, and the tree takes a fraction of the disk.
# The compiler cache hands one checkout's objects to another, so an object must not name the
# folder that compiled it: the build folder is written as its path from the top of the checkout
# (TAMRIN_DEBUG_BUILD_DIR, set beside the cache launcher), and gdb finds the .dwo files whether it
# runs at the top of the checkout or in the build folder, however the cache was filled.
set(TAMRIN_SPLIT_DWARF OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TAMRIN_FUZZ)
  set(TAMRIN_SPLIT_DWARF ON)
  add_compile_options(-gsplit-dwarf "-fdebug-prefix-map=${CMAKE_BINARY_DIR}=${TAMRIN_DEBUG_BUILD_DIR}")
  # Split units carry GNU name tables, three quarters of each executable; lld turns them into a
  # gdb index instead, which makes the executables a third the size and gdb start faster.
  add_link_options(-fuse-ld=lld -Wl,--gdb-index)
endif()
# Leak reports are left to the fuzz sessions: the unit tests start Qt, fontconfig and the codecs,
# whose one-time allocations live until exit by design.
set(TAMRIN_SANITIZER_TEST_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

function(tamrin_apply_warnings target)
  target_compile_options(${target} PRIVATE ${TAMRIN_WARNINGS})
endfunction()

# tamrin_library(<target> <folder below src/> [RECURSE] [DEPS <targets…>] [PRIVATE_DEPS <targets…>])
# Sources are the .cpp files of the folder; an empty folder gives an interface target so that
# dependants can already link it.
function(tamrin_library target folder)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  set(dir "${TAMRIN_SOURCE_ROOT}/${folder}")
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${TAMRIN_SOURCE_ROOT}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    tamrin_apply_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${TAMRIN_SOURCE_ROOT}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

include(GoogleTest)

# What every test executable is compiled with. Test bodies are assertions, not hot loops: they
# build unoptimised and with line tables only (most of the test command's time was the optimiser
# and debug information on test files; a failing test's backtrace keeps files and lines), while
# the code under test keeps the tree's level.
function(tamrin_test_compile_options target)
  tamrin_apply_warnings(${target})
  # -fPIC as Qt asks of its users, so that one precompiled header fits the Qt tests and the rest.
  target_compile_options(${target} PRIVATE -O0 -g1 -fPIC)
endfunction()

# The precompiled header the test executables share: built once, by a small executable compiled
# exactly as they are.
function(tamrin_test_prelude)
  if(TARGET tamrin_test_prelude)
    return()
  endif()
  add_executable(tamrin_test_prelude "${CMAKE_SOURCE_DIR}/tests/Support/TestPreludeMain.cpp")
  set_target_properties(tamrin_test_prelude PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(tamrin_test_prelude PRIVATE GTest::gtest GTest::gmock)
  tamrin_test_compile_options(tamrin_test_prelude)
  target_precompile_headers(tamrin_test_prelude PRIVATE "${CMAKE_SOURCE_DIR}/tests/Support/TestPrelude.h")
endfunction()

# tamrin_test(<name> <folder below tests/> LIBS <targets…> [LABELS <labels…>] [RECURSE])
# All .cpp files of the folder form one GoogleTest executable; each test case is its own CTest
# test, discovered when CTest runs (so the build never runs test binaries). The shared test main
# sets up the environment every test relies on (see tests/Support/TestMain.cpp).
function(tamrin_test name folder)
  if(NOT TAMRIN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RECURSE" "TIMEOUT" "LIBS;LABELS;SANITIZER_EXCLUDE;LONG" ${ARGN})
  set(dir "${CMAKE_SOURCE_DIR}/tests/${folder}")
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    tamrin_test_prelude()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${TAMRIN_SOURCE_ROOT}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tamrin_test_support GTest::gtest GTest::gmock)
  tamrin_test_compile_options(${name})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang's precompiled header names the checkout's folders inside it and in the options that
    # use it, which the compiler cache cannot make relative: in another checkout every test
    # object would be compiled again. The prelude is included as a header instead, which the
    # cache serves to any checkout.
    target_compile_options(${name} PRIVATE -include "${CMAKE_SOURCE_DIR}/tests/Support/TestPrelude.h")
  else()
    # The framework and standard headers are parsed once for all test executables.
    target_precompile_headers(${name} REUSE_FROM tamrin_test_prelude)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS ${ARG_LABELS})
  endif()
  # SANITIZER_EXCLUDE: gtest filter patterns of cases that cannot run under the sanitizers (say
  # why where the call is made); they still run in the normal build.
  # LONG: full names of cases that take far longer than the rest. Each is its own CTest test that
  # a parallel run starts first, so that it does not run alone at the end.
  set(excluded ${ARG_LONG})
  if(TAMRIN_FUZZ)
    list(APPEND properties ENVIRONMENT "${TAMRIN_SANITIZER_TEST_ENVIRONMENT}")
    list(APPEND excluded ${ARG_SANITIZER_EXCLUDE})
  endif()
  set(filter "")
  if(excluded)
    list(JOIN excluded ":" joined)
    set(filter TEST_FILTER "-${joined}")
  endif()
  foreach(case IN LISTS ARG_LONG)
    if(TAMRIN_FUZZ AND case IN_LIST ARG_SANITIZER_EXCLUDE)
      continue()
    endif()
    add_test(NAME ${case} COMMAND ${name} --gtest_filter=${case})
    set_tests_properties(${case} PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST 1000)
    if(ARG_LABELS)
      set_tests_properties(${case} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(TAMRIN_FUZZ)
      set_tests_properties(${case} PROPERTIES ENVIRONMENT "${TAMRIN_SANITIZER_TEST_ENVIRONMENT}")
    endif()
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    ${filter}
    PROPERTIES ${properties})
endfunction()

# tamrin_fuzzer(<name> SOURCES <harness.cpp> LIBS <targets…> CORPUS <dir>)
# The harness defines LLVMFuzzerTestOneInput. In the normal build it is linked with a replay
# driver that feeds it every file of the corpus (the regression cases); with TAMRIN_FUZZ on clang
# it becomes a real libFuzzer binary and CTest runs a bounded fuzzing session from the corpus.
set(TAMRIN_FUZZ_RUNS 20000 CACHE STRING "libFuzzer -runs for each fuzz test")
set(TAMRIN_FUZZ_SECONDS 60 CACHE STRING "libFuzzer -max_total_time for each fuzz test")
function(tamrin_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TAMRIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "TAMRIN_FUZZ needs clang")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    foreach(lib IN LISTS ARG_LIBS)
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
    set(work "${CMAKE_BINARY_DIR}/fuzz-work/${name}")
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "mkdir -p '${work}' && exec \"$0\" -runs=${TAMRIN_FUZZ_RUNS} -max_total_time=${TAMRIN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -artifact_prefix='${work}/' '${work}' '${ARG_CORPUS}'"
              $<TARGET_FILE:${name}>)
    # A session can run its whole time budget: start the sessions first, so they do not form the
    # tail of a parallel run.
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600 COST ${TAMRIN_FUZZ_SECONDS})
    add_dependencies(fuzzers ${name})
  else()
    if(NOT TAMRIN_BUILD_TESTS)
      return()
    endif()
    add_executable(${name} ${ARG_SOURCES} "${CMAKE_SOURCE_DIR}/tests/Support/FuzzReplayMain.cpp")
    add_test(NAME ${name} COMMAND ${name} "${ARG_CORPUS}")
    set_tests_properties(${name} PROPERTIES LABELS fuzz-replay TIMEOUT 300)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  target_include_directories(${name} PRIVATE "${TAMRIN_SOURCE_ROOT}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  tamrin_apply_warnings(${name})
endfunction()

# tamrin_benchmark(<name> SOURCES <files…> LIBS <targets…>)
function(tamrin_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_include_directories(${name} PRIVATE "${TAMRIN_SOURCE_ROOT}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  tamrin_apply_warnings(${name})
  add_dependencies(benchmarks ${name})
endfunction()
