# Small helpers so that a library, a program or a test is a few lines.
#
#   station_library(name [SHARED|STATIC|OBJECT] SOURCES ... [PUBLIC_LINK ...] [PRIVATE_LINK ...]
#                   [INCLUDE_DIRS ...] [NO_UNITY] [NO_PCH])
#     Static unless it says SHARED: each program links what it uses of our libraries, so an idle
#     daemon carries no symbol tables, relocations or lookups between our own libraries.
#   station_program(name SOURCES ... [LINK ...] [INSTALL] [NO_UNITY] [NO_PCH])
#                   INSTALL: a deliverable, installed with the station's shared libraries it needs
#   station_test(name SOURCES ... [LINK ...] [NETNS] [WAITS] [LOCKS ...] [LABELS ...] [TIMEOUT s]
#                [ENV VAR=value ...] [NO_UNITY] [NO_PCH])
#   station_benchmark(name SOURCES ... [LINK ...] [ARGS ...] [NO_PCH] [WAITS] [NETNS])
#   station_dbus_proxies(target XML ...)   generated proxies, headers kept private to target
#
# Every target gets AUTOMOC and reuses one precompiled header (Qt, nlohmann-json, the standard
# library; GoogleTest for tests and benchmarks); test targets link the station test support
# and its main.
#
# CTest slots: ctest runs with STATION_SLOTS_PER_CORE jobs per core (scripts/test.sh). A test
# that mostly waits on a bus, a socket, a daemon or a timer says WAITS (label waits) and takes
# one slot; every other test and benchmark takes a whole core's slots, so CPU-bound ones never
# outnumber the cores while several waiting ones share a core beside them.
set(STATION_SLOTS_PER_CORE 4 CACHE STRING "CTest slots per core; a CPU-bound test takes them all")
# The sanitizer trees run everything several times slower: their tests' time limits grow with it.
set(STATION_TIMEOUT_SCALE 1 CACHE STRING "Factor of every test's time limit")
function(_station_test_slots test waits)
  if(waits)
    set_property(TEST ${test} APPEND PROPERTY LABELS waits)
    set_tests_properties(${test} PROPERTIES PROCESSORS 1)
  else()
    set_tests_properties(${test} PROPERTIES PROCESSORS ${STATION_SLOTS_PER_CORE})
  endif()
endfunction()

set(STATION_NETNS_RUNNER ${CMAKE_SOURCE_DIR}/platform/testsupport/netns-run.sh)

# Installed programs find the station's shared libraries in the library folder beside theirs.
include(GNUInstallDirs)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

function(station_add_subdirectories parent)
  if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${parent})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${parent}
       ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    # tests/ comes in through station_add_tests, only when the suite is built.
    if(child STREQUAL "tests")
      continue()
    endif()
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

# The precompiled headers every Qt target shares: one compile each, reused by all targets
# (REUSE_FROM needs the same flags: position-independent code and the build type's -O, which
# every station target has; definitions may be added on top).
set(STATION_PCH_CORE_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QVariant>
  <QtCore/QMap> <QtCore/QHash> <QtCore/QVector> <QtCore/QList> <QtCore/QTimer> <QtCore/QDateTime>
  <QtCore/QDebug> <QtCore/QLoggingCategory> <QtCore/QCoreApplication> <QtCore/QFile> <QtCore/QDir>
  <QtCore/QJsonObject> <QtCore/QJsonDocument> <QtCore/QJsonArray> <QtCore/QSharedPointer>
  <nlohmann/json.hpp> <libCommon/JsonQt.h>
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <future> <optional> <random> <set> <sstream> <string> <thread> <unordered_map> <utility> <vector>)
# The generated proxies and adaptors include the whole of QtDBus, and with it all of QtCore.
set(STATION_PCH_DBUS_HEADERS <QtDBus/QtDBus>)
set(STATION_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
# The SPINE data classes: a few seconds of templates in each file that reads them.
set(STATION_PCH_EEBUS_HEADERS <zez/zez_datagram.h> <zez/zez_spine.h>)
option(STATION_PCH "Precompiled headers shared by the station's targets" ON)

function(_station_pch_donor donor headers links options includes)
  if(TARGET ${donor})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the shared precompiled header.\n")
  endif()
  add_library(${donor} OBJECT ${src})
  set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${donor} PRIVATE ${links})
  target_compile_options(${donor} PRIVATE -fPIC ${options})
  target_include_directories(${donor} PRIVATE ${includes})
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

# kind: library, program, test or fuzz. Only targets that link Qt take the header (it defines
# Qt's macros); that is known once every target exists, so the choice waits for the end of the
# configuration.
function(_station_pch target kind)
  if(NOT STATION_PCH)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      return()
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY STATION_PCH_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY STATION_PCH_KIND ${kind})
  get_property(deferred GLOBAL PROPERTY STATION_PCH_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY STATION_PCH_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _station_pch_apply)
  endif()
endfunction()

# Sets out to what target links, directly or through the libraries it links.
function(_station_links target out)
  # The target's own links, then what each of them passes on to its users.
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending)
  endif()
  set(seen)
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR item MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND pending ${interface})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# One shared header per mix of its parts: with or without QtDBus (a header that brings in a
# module's headers also defines its QT_<MODULE>_LIB macro), GoogleTest or the fuzz targets'
# instrumentation, and the SPINE data classes.
function(_station_pch_apply)
  get_property(targets GLOBAL PROPERTY STATION_PCH_TARGETS)
  foreach(target IN LISTS targets)
    _station_links(${target} linked)
    if(NOT Qt5::Core IN_LIST linked)
      continue()
    endif()
    set(donor station_pch)
    set(headers ${STATION_PCH_CORE_HEADERS})
    set(links Qt5::Core nlohmann_json::nlohmann_json)
    set(options)
    # Qt values as JSON: every file that mixes the two sees the conversions before a first use
    # (a comparison of two JSON values already asks whether one converts to a QString).
    set(includes ${CMAKE_SOURCE_DIR}/platform/libcommon/include)
    if(Qt5::DBus IN_LIST linked)
      string(APPEND donor _dbus)
      list(APPEND headers ${STATION_PCH_DBUS_HEADERS})
      list(APPEND links Qt5::DBus)
    endif()
    get_target_property(kind ${target} STATION_PCH_KIND)
    if(kind STREQUAL "test")
      string(APPEND donor _test)
      list(APPEND headers ${STATION_PCH_TEST_HEADERS})
      list(APPEND links GTest::gtest GTest::gmock)
      # The header carries the optimisation level of the tests that use it.
      set(options ${STATION_TEST_OPTIMIZE})
    elseif(kind STREQUAL "fuzz")
      string(APPEND donor _fuzz)
      set(options ${STATION_FUZZ_OPTIMIZE} -g0 ${STATION_FUZZ_SANITIZE})
    endif()
    if(eebus IN_LIST linked)
      string(APPEND donor _eebus)
      list(APPEND headers ${STATION_PCH_EEBUS_HEADERS})
      # Only the headers: linking the library would hold every user until it is built.
      list(APPEND includes $<TARGET_PROPERTY:eebus,INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
    _station_pch_donor(${donor} "${headers}" "${links}" "${options}" "${includes}")
    # Executables compile as position-independent code like the libraries, so the header fits.
    target_compile_options(${target} PRIVATE -fPIC)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()

# A target whose sources (and their same-named headers) declare no Q_OBJECT, Q_GADGET or
# Q_NAMESPACE needs no moc step; with STATION_MOC_SCAN (scripts/test.sh sets it) such targets
# build without AUTOMOC, and an edit of one of their files configures again. The others' header
# mocs then compile in their unity batches (_station_moc_in_unity).
option(STATION_MOC_SCAN "Leave AUTOMOC off for targets that declare no Qt meta-objects" OFF)

# Sets sources to a target's sources that exist in the tree (neither generated nor generator
# expressions), headers to their same-named headers and complete to whether that was all.
function(_station_plain_sources target sources_out headers_out complete_out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(plain)
  set(headers)
  set(complete ON)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      set(complete OFF)
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
    if(generated OR NOT EXISTS ${path})
      set(complete OFF)
      continue()
    endif()
    list(APPEND plain ${path})
    get_filename_component(base ${path} NAME_WLE)
    get_filename_component(parent ${path} DIRECTORY)
    foreach(ext IN ITEMS h hpp hxx)
      if(EXISTS ${parent}/${base}.${ext})
        list(APPEND headers ${parent}/${base}.${ext})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  set(${sources_out} ${plain} PARENT_SCOPE)
  set(${headers_out} ${headers} PARENT_SCOPE)
  set(${complete_out} ${complete} PARENT_SCOPE)
endfunction()

function(_station_needs_moc target out)
  set(${out} ON PARENT_SCOPE)
  _station_plain_sources(${target} sources headers complete)
  if(NOT complete)
    return()
  endif()
  set(files ${sources} ${headers})
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include +[\"<](moc_|.*\\.moc)")
    if(hits)
      return()
    endif()
  endforeach()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(${out} OFF PARENT_SCOPE)
endfunction()

# AUTOMOC compiles the mocs of a target's headers in a file of their own, which parses those
# headers once more. In a unity build they go into the batches instead: a source of the target
# includes "moc_<header>.cpp" for each of its own headers that declares a meta-object, found
# through the target's include directories, and AUTOMOC then leaves them out of that file.
function(_station_moc_in_unity target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(includes ${target} INCLUDE_DIRECTORIES)
  _station_plain_sources(${target} sources headers complete)
  # A source that includes a header's moc itself keeps it.
  set(included)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} own REGEX "#include +[\"<]([^\">]*/)?moc_[^/\">]+\\.cpp")
    foreach(line IN LISTS own)
      string(REGEX REPLACE ".*moc_([^/\">]+)\\.cpp.*" "\\1" base "${line}")
      list(APPEND included ${base})
    endforeach()
  endforeach()
  set(lines)
  foreach(header IN LISTS headers)
    get_filename_component(base ${header} NAME_WLE)
    if(base IN_LIST included)
      continue()
    endif()
    file(STRINGS ${header} hits REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)([^A-Za-z0-9_]|$)")
    if(NOT hits)
      continue()
    endif()
    # The shortest path below one of the include directories names it.
    set(name)
    foreach(include IN LISTS includes)
      if(include MATCHES "^\\$<" OR NOT IS_ABSOLUTE ${include})
        continue()
      endif()
      file(RELATIVE_PATH relative ${include} ${header})
      if(NOT relative MATCHES "^\\.\\./")
        string(LENGTH "${relative}" length)
        if(NOT name OR length LESS shortest)
          set(name ${relative})
          set(shortest ${length})
        endif()
      endif()
    endforeach()
    if(name)
      get_filename_component(folder ${name} DIRECTORY)
      get_filename_component(base ${name} NAME_WLE)
      if(folder)
        string(APPEND folder /)
      endif()
      string(APPEND lines "#include \"${folder}moc_${base}.cpp\"\n")
    endif()
  endforeach()
  if(NOT lines)
    return()
  endif()
  get_target_property(bindir ${target} BINARY_DIR)
  set(file ${bindir}/${target}_mocs.cpp)
  set(content "// The mocs of this target's headers, compiled in its unity batches.\n${lines}")
  set(old)
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
  target_sources(${target} PRIVATE ${file})
endfunction()

function(_station_moc_apply)
  get_property(targets GLOBAL PROPERTY STATION_MOC_TARGETS)
  foreach(target IN LISTS targets)
    _station_needs_moc(${target} needed)
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    else()
      _station_moc_in_unity(${target})
    endif()
  endforeach()
endfunction()

function(_station_common target no_unity)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(STATION_MOC_SCAN)
    set_property(GLOBAL APPEND PROPERTY STATION_MOC_TARGETS ${target})
    get_property(deferred GLOBAL PROPERTY STATION_MOC_DEFERRED)
    if(NOT deferred)
      set_property(GLOBAL PROPERTY STATION_MOC_DEFERRED ON)
      cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _station_moc_apply)
    endif()
  endif()
  if(STATION_UNITY AND NOT no_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

function(station_library name)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT;NO_UNITY;NO_PCH" ""
                        "SOURCES;PUBLIC_LINK;PRIVATE_LINK;INCLUDE_DIRS;PRIVATE_INCLUDE_DIRS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  if(A_SHARED AND NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/platform/sim/")
    set_property(GLOBAL APPEND PROPERTY STATION_SHARED_LIBRARIES ${name})
  endif()
  _station_common(${name} "${A_NO_UNITY}")
  if(NOT A_NO_PCH)
    _station_pch(${name} library)
  endif()
  if(A_INCLUDE_DIRS)
    target_include_directories(${name} PUBLIC ${A_INCLUDE_DIRS})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${A_PRIVATE_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LINK} PRIVATE ${A_PRIVATE_LINK})
endfunction()

function(station_program name)
  cmake_parse_arguments(A "INSTALL;NO_UNITY;NO_PCH" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_INSTALL)
    install(TARGETS ${name} RUNTIME_DEPENDENCY_SET station_programs RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL PROPERTY STATION_INSTALLS_PROGRAMS ON)
  endif()
  _station_common(${name} "${A_NO_UNITY}")
  if(NOT A_NO_PCH)
    _station_pch(${name} program)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK})
endfunction()

set(_station_sqlite_modules_source ${CMAKE_CURRENT_LIST_DIR}/SQLiteWithoutModules.c)
# A program that links SQLite's archive (station_sqlite) instead of its shared library, without
# the full-text and R-tree modules: 0.65 MiB less at the idle OCPP daemon, whose start prepares
# statements on five stores and so runs most of SQLite's code.
function(station_link_sqlite_statically name)
  if(SQLITE3_ARCHIVE)
    set_property(TARGET ${name} PROPERTY STATION_SQLITE_STATIC ON)
    target_sources(${name} PRIVATE ${_station_sqlite_modules_source})
    set_source_files_properties(${_station_sqlite_modules_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# A daemon whose idle resident set counts: its static initialisers are laid out together, so
# that start-up touches a few pages of its code rather than one in each source's neighbourhood,
# and its relative relocations are packed (GNU ld), so that the loader reads a few pages of
# them instead of one entry of 24 bytes for each pointer in its tables.
function(station_group_startup_code name)
  # What nothing calls stays out, though its unity batch is linked for the rest: a smaller
  # program of which start-up touches fewer pages.
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  if(STATION_LINKER_PACKS_RELOCATIONS)
    # GNU ld's own layout keeps the static initialisers together.
    target_link_options(${name} PRIVATE -fuse-ld=bfd -Wl,-z,pack-relative-relocs)
  elseif(STATION_LINKER_GROUPS_STARTUP)
    target_link_options(${name} PRIVATE -Wl,-z,keep-text-section-prefix)
  endif()
endfunction()

function(station_test name)
  cmake_parse_arguments(A "NETNS;NO_UNITY;SERIAL;WAITS;NO_PCH" "TIMEOUT" "SOURCES;LINK;LOCKS;LABELS;ENV" ${ARGN})
  if(NOT STATION_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  _station_common(${name} "${A_NO_UNITY}")
  target_compile_options(${name} PRIVATE ${STATION_TEST_OPTIMIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc takes an assertion macro under an unbraced if for a dangling else: it does not see
    # the guard GoogleTest's macros carry for exactly that.
    target_compile_options(${name} PRIVATE -Wno-dangling-else)
  endif()
  if(NOT A_NO_PCH)
    _station_pch(${name} test)
  endif()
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
  math(EXPR timeout "${timeout} * ${STATION_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS "${A_LABELS}"
                       ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR};STATION_TIMEOUT_SCALE=${STATION_TIMEOUT_SCALE};${A_ENV}")
  _station_test_slots(${name} "${A_WAITS}")
  if(A_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_LOCKS}")
  endif()
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
endfunction()

# Benchmarks print their ratios against a baseline measured in the same run, interleaved or
# side by side, so a load that skews one skews both; a miss is printed, never failed. Under
# CTest they run beside the other tests on a core's slots each, with a short minimum time per
# benchmark (STATION_BENCH_MIN_TIME): their lines there are a smoke test. scripts/bench.sh
# runs them in full, one after another on a machine otherwise left alone.
set(STATION_BENCH_MIN_TIME 0.05 CACHE STRING "--benchmark_min_time of benchmarks run by CTest")
function(station_benchmark name)
  cmake_parse_arguments(A "NO_PCH;WAITS;NETNS" "" "SOURCES;LINK;ARGS" ${ARGN})
  if(NOT STATION_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  _station_common(${name} ON)
  if(NOT A_NO_PCH)
    # Optimised like the code they measure: the libraries' header, not the tests'.
    _station_pch(${name} program)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK} stationbench)
  set(args ${A_ARGS})
  if(NOT args MATCHES "--benchmark_min_time")
    list(APPEND args --benchmark_min_time=${STATION_BENCH_MIN_TIME})
  endif()
  if(A_NETNS)
    # Fixed ports, as a test's: a network namespace of its own.
    add_test(NAME ${name} COMMAND ${STATION_NETNS_RUNNER} $<TARGET_FILE:${name}> ${args})
  else()
    add_test(NAME ${name} COMMAND ${name} ${args})
  endif()
  # STATION_BENCH_MIN_TIME also caps the minimum times that benchmarks set themselves.
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 600
                       ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR};STATION_BENCH_MIN_TIME=${STATION_BENCH_MIN_TIME}")
  # A benchmark of idle windows or answers that take their time says WAITS, as a test does.
  _station_test_slots(${name} "${A_WAITS}")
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
#   station_fuzz(name SOURCES ... [OBJECTS ...] [LINK ...] [INCLUDE_DIRS ...] [SEEDS file|dir ...]
#                [RUNS n] [MAX_LEN n] [ARGS ...] [NO_UNITY])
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

# Instrumented code at -O1 compiles three to four times as long as at -O0, and the fuzz targets
# are the costliest compiles of the tree; CTest runs each only for seconds, so they compile
# unoptimised. scripts/fuzz.sh builds them with -O1 for long runs.
set(STATION_FUZZ_OPTIMIZE -O0 CACHE STRING "Optimisation of the fuzz targets")

set(STATION_FUZZ_SANITIZE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

# Instrumented and unoptimised; instrumented template code is costly to compile, so one unity
# file instantiates it once.
function(_station_fuzz_compile target no_unity)
  if(STATION_UNITY AND NOT no_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 32)
  endif()
  target_compile_options(${target} PRIVATE ${STATION_FUZZ_OPTIMIZE} -g0 ${STATION_FUZZ_SANITIZE})
  _station_pch(${target} fuzz)
endfunction()

# Sources that several fuzz targets instrument, compiled once:
#   station_fuzz_objects(name SOURCES ... [LINK ...] [INCLUDE_DIRS ...])
# and taken by each with OBJECTS name.
function(station_fuzz_objects name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;INCLUDE_DIRS" ${ARGN})
  if(NOT STATION_TESTS OR NOT STATION_FUZZ)
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  _station_fuzz_compile(${name} OFF)
  target_include_directories(${name} PRIVATE ${A_INCLUDE_DIRS})
  target_link_libraries(${name} PRIVATE ${A_LINK})
endfunction()

function(station_fuzz name)
  cmake_parse_arguments(A "NO_UNITY" "RUNS;MAX_LEN" "SOURCES;OBJECTS;LINK;INCLUDE_DIRS;SEEDS;ARGS" ${ARGN})
  if(NOT STATION_TESTS OR NOT STATION_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  foreach(objects IN LISTS A_OBJECTS)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
  _station_fuzz_compile(${name} "${A_NO_UNITY}")
  # A target may compile some of a library's sources itself, instrumented, and link the library
  # for the rest: its own definitions come first and win over the library's copies.
  target_link_options(${name} PRIVATE ${STATION_FUZZ_SANITIZE} -Wl,--allow-multiple-definition)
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
  # One busy core, like the other CPU-bound tests. Qt 5.15's JSON reader leaks on a repeated
  # object-valued key; any target reading JSON through Qt meets it sooner or later.
  _station_test_slots(${name} OFF)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz
                       ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/libs/quorra/types/fuzz/lsan.supp")
endfunction()

# Installs the station's own shared libraries that the installed programs load; the system's
# come from their packages. Called once, after every program exists. A dependency set leaves
# out the project's own library targets, so they are installed as targets.
function(station_install_libraries)
  get_property(programs GLOBAL PROPERTY STATION_INSTALLS_PROGRAMS)
  if(NOT programs)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY STATION_SHARED_LIBRARIES)
  install(TARGETS ${libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(RUNTIME_DEPENDENCY_SET station_programs
    POST_INCLUDE_REGEXES "^${CMAKE_BINARY_DIR}/"
    POST_EXCLUDE_REGEXES ".*"
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
