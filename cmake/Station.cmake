# Small helpers so that a library, a program or a test is a few lines.
#
#   station_library(name [SHARED|STATIC|OBJECT] SOURCES ... [PUBLIC_LINK ...] [PRIVATE_LINK ...]
#                   [INCLUDE_DIRS ...] [NO_UNITY])
#   station_program(name SOURCES ... [LINK ...] [NO_UNITY])
#   station_test(name SOURCES ... [LINK ...] [NETNS] [LOCKS ...] [LABELS ...] [TIMEOUT s]
#                [ENV VAR=value ...] [NO_UNITY])
#   station_benchmark(name SOURCES ... [LINK ...])
#   station_dbus_proxies(target XML ...)   generated proxies, headers kept private to target
#
# Every target gets AUTOMOC; test targets link the station test support and its main.

set(STATION_NETNS_RUNNER ${CMAKE_SOURCE_DIR}/platform/testsupport/netns-run.sh)

function(station_add_subdirectories parent)
  if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${parent})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${parent}
       ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# Adds ./tests when it has a CMakeLists.txt (call at the end of a module's CMakeLists.txt).
function(station_add_tests)
  if(STATION_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

function(_station_common target no_unity)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(STATION_UNITY AND NOT no_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

function(station_library name)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT;NO_UNITY" ""
                        "SOURCES;PUBLIC_LINK;PRIVATE_LINK;INCLUDE_DIRS;PRIVATE_INCLUDE_DIRS" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  _station_common(${name} "${A_NO_UNITY}")
  if(A_INCLUDE_DIRS)
    target_include_directories(${name} PUBLIC ${A_INCLUDE_DIRS})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${A_PRIVATE_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LINK} PRIVATE ${A_PRIVATE_LINK})
endfunction()

function(station_program name)
  cmake_parse_arguments(A "NO_UNITY" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _station_common(${name} "${A_NO_UNITY}")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK})
endfunction()

function(station_test name)
  cmake_parse_arguments(A "NETNS;NO_UNITY;SERIAL" "TIMEOUT" "SOURCES;LINK;LOCKS;LABELS;ENV" ${ARGN})
  if(NOT STATION_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  _station_common(${name} "${A_NO_UNITY}")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK} stationtest_main stationtest GTest::gtest GTest::gmock)
  if(A_NETNS)
    add_test(NAME ${name} COMMAND ${STATION_NETNS_RUNNER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(timeout 300)
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS "${A_LABELS}"
                       ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR};${A_ENV}")
  if(A_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_LOCKS}")
  endif()
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
endfunction()

# Benchmarks print their ratios against a baseline measured in the same run; they run
# serially so that the other tests do not skew the comparison.
function(station_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;ARGS" ${ARGN})
  if(NOT STATION_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  _station_common(${name} ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK} stationbench)
  add_test(NAME ${name} COMMAND ${name} ${A_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS bench RUN_SERIAL ON TIMEOUT 600
                       ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Proxies generated from interface descriptions kept in the repository.
function(station_dbus_proxies target)
  cmake_parse_arguments(A "" "" "XML" ${ARGN})
  set(sources)
  foreach(xml IN LISTS A_XML)
    get_filename_component(base ${xml} NAME_WE)
    string(TOLOWER ${base} lower)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${lower}_proxy)
    add_custom_command(OUTPUT ${out}.h ${out}.cpp
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
      COMMAND Qt5::qdbusxml2cpp -N -c ${base}Proxy -p ${out}.h:${out}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${xml}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${xml} VERBATIM)
    list(APPEND sources ${out}.h ${out}.cpp)
  endforeach()
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()

# Fuzz targets of parsers of outside bytes: libFuzzer with the address and undefined
# behaviour sanitizers, built when the compiler is clang and can link a fuzzer. CTest runs
# each for a bounded number of inputs over a fresh corpus made from its seeds (label fuzz).
# Sources of the code under test belong in SOURCES: only what is compiled here is
# instrumented and guides the fuzzer.
#   station_fuzz(name SOURCES ... [LINK ...] [INCLUDE_DIRS ...] [SEEDS file|dir ...]
#                [RUNS n] [MAX_LEN n] [ARGS ...])
set(STATION_FUZZ_RUNNER ${CMAKE_SOURCE_DIR}/platform/testsupport/run-fuzz.sh)
if(STATION_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT DEFINED CACHE{STATION_FUZZ})
  # libFuzzer's runtime comes in a package of its own: probe that clang can link a fuzzer.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-probe.cpp
       "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -fsanitize=fuzzer,address,undefined
                          ${CMAKE_BINARY_DIR}/fuzz-probe.cpp -o ${CMAKE_BINARY_DIR}/fuzz-probe
                  RESULT_VARIABLE station_fuzz_probe OUTPUT_QUIET ERROR_QUIET)
  if(station_fuzz_probe EQUAL 0)
    set(STATION_FUZZ ON CACHE BOOL "Build and run the libFuzzer targets")
  else()
    message(STATUS "clang cannot link libFuzzer targets (libclang-rt-14-dev): no fuzz runs")
    set(STATION_FUZZ OFF CACHE BOOL "Build and run the libFuzzer targets")
  endif()
endif()

function(station_fuzz name)
  cmake_parse_arguments(A "" "RUNS;MAX_LEN" "SOURCES;LINK;INCLUDE_DIRS;SEEDS;ARGS" ${ARGN})
  if(NOT STATION_TESTS OR NOT STATION_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set(sanitize -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_compile_options(${name} PRIVATE -O1 -g0 ${sanitize})
  target_link_options(${name} PRIVATE ${sanitize})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDE_DIRS})
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set(runs 200000)
  if(A_RUNS)
    set(runs ${A_RUNS})
  endif()
  set(max_len 4096)
  if(A_MAX_LEN)
    set(max_len ${A_MAX_LEN})
  endif()
  add_test(NAME ${name}
    COMMAND ${STATION_FUZZ_RUNNER} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}-run ${runs}
            -max_len=${max_len} ${A_ARGS} -- ${A_SEEDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz
                       ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
