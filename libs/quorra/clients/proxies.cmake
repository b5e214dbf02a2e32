# Proxy generation of the service clients.
#
# Every folder below clients/ is one service group and a libquorra area of its own
# (quorra_clients_<group>); frame/ holds what every generated proxy includes. Each interface description <Class>.xml in the folder holds exactly
# one interface and becomes the proxy class <Class>, included by users as
# "clients/<group>/<Class>.h". Adding a proxy is dropping its description into the folder; a
# new group is a folder with this sources.cmake:
#
#   include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
#   quorra_proxies([SOURCES hand-written.cpp ...] [LINK <public libs> ...])
#
# The headers and sources are generated into the build tree by qdbusxml2cpp when a
# description changes, so only that proxy and its users rebuild. Every getter carries its
# property's name (see PrepareDescription.cmake) and converts a value of another D-Bus type
# than declared, which Qt's own getter refuses (see ConvertingGetters.cmake); that holds
# for every header added to quorra_clients_headers, also one a group generates itself.
# Stand-ins and adaptors of an interface generate from the same description.
# quorra_proxy_generate(<class> <description> <output dir>) generates one proxy for a
# folder that is no group (a test's own description).
include_guard(GLOBAL)

set(QUORRA_CLIENTS_GENERATED ${CMAKE_BINARY_DIR}/libs/quorra/generated)
set(QUORRA_CLIENTS_PREPARE ${CMAKE_CURRENT_LIST_DIR}/PrepareDescription.cmake)
set(QUORRA_CLIENTS_GETTERS ${CMAKE_CURRENT_LIST_DIR}/ConvertingGetters.cmake)
set_property(GLOBAL PROPERTY QUORRA_CLIENTS_CONVERTING "")

# Carries the include directory of the generated headers to every user of libquorra and makes
# users wait for the generation.
add_library(quorra_clients_headers INTERFACE)
target_include_directories(quorra_clients_headers INTERFACE ${QUORRA_CLIENTS_GENERATED} ${QUORRA_DIR})

function(quorra_proxy_generate class input outdir)
  add_custom_command(OUTPUT ${outdir}/${class}.h ${outdir}/${class}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${outdir}/${class}.xml -P ${QUORRA_CLIENTS_PREPARE}
    COMMAND Qt5::qdbusxml2cpp -N -c ${class} -p ${class}.h:${class}.cpp ${class}.xml
    COMMAND ${CMAKE_COMMAND} -DHEADER=${outdir}/${class}.h -P ${QUORRA_CLIENTS_GETTERS}
    WORKING_DIRECTORY ${outdir}
    DEPENDS ${input} ${QUORRA_CLIENTS_PREPARE} ${QUORRA_CLIENTS_GETTERS}
    COMMENT "Generating proxy ${class}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QUORRA_CLIENTS_CONVERTING ${outdir}/${class}.h)
endfunction()

# Headers a group generates by a command of its own get the converting getters as that
# command's last step; runs once every group's sources.cmake has been read.
function(_quorra_converting_getters_elsewhere)
  get_target_property(headers quorra_clients_headers SOURCES)
  get_property(done GLOBAL PROPERTY QUORRA_CLIENTS_CONVERTING)
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST done)
      add_custom_command(OUTPUT ${header} APPEND
        COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -P ${QUORRA_CLIENTS_GETTERS}
        DEPENDS ${QUORRA_CLIENTS_GETTERS})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL _quorra_converting_getters_elsewhere)

function(quorra_proxies)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  file(RELATIVE_PATH rel ${QUORRA_DIR} ${CMAKE_CURRENT_LIST_DIR})
  string(REPLACE "/" "_" area "quorra_${rel}")
  set(outdir ${QUORRA_CLIENTS_GENERATED}/${rel})

  file(GLOB descriptions CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/*.xml)
  list(SORT descriptions)
  set(generated)
  set(headers)
  foreach(xml IN LISTS descriptions)
    get_filename_component(class ${xml} NAME_WE)
    quorra_proxy_generate(${class} ${CMAKE_CURRENT_LIST_DIR}/${xml} ${outdir})
    list(APPEND generated ${outdir}/${class}.h ${outdir}/${class}.cpp)
    list(APPEND headers ${outdir}/${class}.h)
  endforeach()

  quorra_area(SOURCES ${A_SOURCES} LINK quorra_clients_headers ${A_LINK})
  target_sources(${area} PRIVATE ${generated})
  target_sources(quorra_clients_headers PRIVATE ${headers})
  set(QUORRA_AREA_DIRS ${QUORRA_AREA_DIRS} PARENT_SCOPE)
endfunction()
