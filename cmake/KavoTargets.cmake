# Helpers that give every target of the project the same warnings and layout.

set(KAVO_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
# In a batch every class counts as declared outside the main file, so GCC would report the
# file-local types that a class of the same file holds.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KAVO_WARNINGS -Wno-subobject-linkage)
endif()
# The project's own scripts turn warnings into errors; a plain build by someone else's compiler
# or flags only warns.
if(KAVO_WERROR)
  list(APPEND KAVO_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports impossible overlaps inside std::string at -O3 (a known false positive).
  list(APPEND KAVO_WARNINGS -Wno-restrict)
endif()

# kavo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One library per source folder; headers are included as "<folder>/<Header>.h" from src/.
function(kavo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KAVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kavo_loaded_library(<target> <macro> <file name>)
# A system library the target loads by its file name when it first needs it, so that the start
# does not pay for it: the name reaches the code as the macro, and the open-source notice and
# its test count the library, with the libraries it brings, as the program's
# (KAVO_PROGRAM_LIBRARIES).
function(kavo_loaded_library target macro file)
  target_compile_definitions(${target} PRIVATE ${macro}="${file}")
  set_property(GLOBAL APPEND PROPERTY KAVO_PROGRAM_LIBRARIES ${file})
endfunction()

# kavo_loaded_part(<name> SOURCES ... LIBS ... [DEPS ...] ENTRY <source> FILE <file name>)
# Sources over libraries that the program loads only when it first needs them. They compile
# once, position-independent, into the library <name> (the tests link it, with DEPS and LIBS)
# and into the module <name>_module: the file FILE beside the program, holding those sources,
# the ENTRY the program looks up and the LIBS, and taking the rest of the project from the
# program, which exports it. The program lists its modules in KAVO_PROGRAM_MODULES.
function(kavo_loaded_part name)
  cmake_parse_arguments(ARG "" "ENTRY;FILE" "SOURCES;LIBS;DEPS" ${ARGN})
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name}_objects PRIVATE ${KAVO_WARNINGS})
  target_link_libraries(${name}_objects PUBLIC ${ARG_LIBS})
  set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  kavo_library(${name} SOURCES $<TARGET_OBJECTS:${name}_objects> DEPS ${ARG_DEPS} ${ARG_LIBS})
  add_library(${name}_module MODULE ${ARG_ENTRY} $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name}_module PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name}_module PRIVATE ${KAVO_WARNINGS})
  target_link_libraries(${name}_module PRIVATE ${ARG_LIBS})
  set_target_properties(${name}_module PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_FILE}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/src/app)
  set_property(GLOBAL APPEND PROPERTY KAVO_PROGRAM_MODULES ${name}_module)
endfunction()

# A sanitized test program takes longer to start and end than most of its tests take to run
# (half a second for the small ones, a second for the Qt ones before their first test): each
# suite runs as this many shards, one program each, instead of one program per test. A suite
# whose tests each take more than a core keeps one program per test under AddressSanitizer, so
# that CTest starts its long tests first and side by side.
set(KAVO_SHARDS 6)

# kavo_test(<name> SOURCES ... DEPS ... [TEST_BY_TEST] [TIMEOUT seconds, default 120; the
#           shards get 300] [PROCESSORS cores a test takes, default 1])
# One GoogleTest executable per test folder, registered with CTest shard by shard, as
# <name>.shard<index> (test by test, unless under ThreadSanitizer, when PROCESSORS is more than
# one, and for TEST_BY_TEST: a suite whose tests cannot share a program).
function(kavo_test name)
  cmake_parse_arguments(ARG "TEST_BY_TEST" "TIMEOUT;PROCESSORS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TsanSuppressions.cpp)
  target_compile_options(${name} PRIVATE ${KAVO_WARNINGS})
  # A suite's own code runs once per test: in the sanitizer builds it compiles at -Og, a third
  # faster than the libraries' -O1, which keep the speed where the tests spend their time.
  if(KAVO_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-Og>)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kavo_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TEST_BY_TEST AND (KAVO_SANITIZE STREQUAL "thread" OR ARG_PROCESSORS EQUAL 1))
    math(EXPR last "${KAVO_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name})
      set_tests_properties(${name}.shard${shard} PROPERTIES TIMEOUT 300 ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${KAVO_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    # Tests that take more than a core are the longest by far: before CTest has timed a run,
    # they start first, beside the short ones, instead of last, one wave after another.
    set(cost 0)
    if(ARG_PROCESSORS GREATER 1)
      set(cost 1000)
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS} COST ${cost})
  endif()
endfunction()

# kavo_bench(<name> SOURCES ... DEPS ...)
# The program's main calls bench::runWithRatios (bench/Ratios.h).
function(kavo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KAVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kavo_bench_ratios)
endfunction()

# kavo_compile_apart(<target> <source from the project's root>...)
# Takes sources out of their target's batches (CMAKE_UNITY_BUILD; cmake/KavoUnity.cmake lists them).
function(kavo_compile_apart target)
  if(NOT TARGET ${target})
    return()
  endif()
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
