# Shared libraries opened at the first call of one of their functions instead of at start, for
# programs that may never call them (OnFirstUse.cpp). The stubs are x86-64 code; elsewhere the
# program links the library as usual.
set(_station_first_use_source ${CMAKE_CURRENT_LIST_DIR}/OnFirstUse.cpp)

# station_first_use_library(<name> LIBRARY <file the linker would take> ENTRIES <file>): the
# stubs of the functions in ENTRIES, one STATION_FIRST_USE_ENTRY(function) a line. SONAME <name>
# instead of LIBRARY names a library that only the target's platform installs. EXIT <status>: a
# library that cannot be opened ends the program with that status instead of an abort.
function(station_first_use_library name)
  cmake_parse_arguments(A "" "LIBRARY;SONAME;ENTRIES;EXIT" "" ${ARGN})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    return()
  endif()
  set(soname ${A_SONAME})
  if(NOT soname)
    # The program opens the library by the name the linker would have recorded for it.
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${A_LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
    if(failed OR NOT headers MATCHES "SONAME +([^ \n]+)")
      message(FATAL_ERROR "No SONAME in ${A_LIBRARY}")
    endif()
    set(soname ${CMAKE_MATCH_1})
  endif()
  get_filename_component(entries ${A_ENTRIES} ABSOLUTE)
  get_filename_component(entries_dir ${entries} DIRECTORY)
  get_filename_component(entries_name ${entries} NAME)
  add_library(${name}_first_use OBJECT ${_station_first_use_source})
  target_include_directories(${name}_first_use PRIVATE ${entries_dir})
  target_compile_definitions(${name}_first_use PRIVATE STATION_FIRST_USE_LIBRARY="${soname}"
                             STATION_FIRST_USE_ENTRIES="${entries_name}")
  if(DEFINED A_EXIT)
    target_compile_definitions(${name}_first_use PRIVATE STATION_FIRST_USE_EXIT=${A_EXIT})
  endif()
endfunction()

# station_open_on_first_use(<target> <name>...): the program opens these libraries on first use.
function(station_open_on_first_use target)
  foreach(name IN LISTS ARGN)
    if(TARGET ${name}_first_use)
      # The stubs are objects of the program, ahead of the libraries: they win, and a library
      # no longer used at link time is not loaded at start.
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${name}_first_use>)
      target_link_options(${target} PRIVATE LINKER:--as-needed)
      target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
    endif()
  endforeach()
endfunction()
