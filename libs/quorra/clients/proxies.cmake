# Proxy generation of the service clients.
#
# Every folder below clients/ is one service group and a libquorra area of its own
# (quorra_clients_<group>). Each interface description <Class>.xml in the folder holds exactly
# one interface and becomes the proxy class <Class>, included by users as
# "clients/<group>/<Class>.h". Adding a proxy is dropping its description into the folder; a
# new group is a folder with this sources.cmake:
#
#   include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
#   quorra_proxies([SOURCES hand-written.cpp ...] [LINK <public libs> ...])
#
# The headers and sources are generated into the build tree by qdbusxml2cpp when a
# description changes, so only that proxy and its users rebuild. Every getter carries its
# property's name (see PrepareDescription.cmake). Stand-ins and adaptors of an interface
# generate from the same description.
include_guard(GLOBAL)

set(QUORRA_CLIENTS_GENERATED ${CMAKE_BINARY_DIR}/libs/quorra/generated)
set(QUORRA_CLIENTS_PREPARE ${CMAKE_CURRENT_LIST_DIR}/PrepareDescription.cmake)

# Carries the include directory of the generated headers to every user of libquorra and makes
# users wait for the generation.
add_library(quorra_clients_headers INTERFACE)
target_include_directories(quorra_clients_headers INTERFACE ${QUORRA_CLIENTS_GENERATED})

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
    set(input ${CMAKE_CURRENT_LIST_DIR}/${xml})
    add_custom_command(OUTPUT ${outdir}/${class}.h ${outdir}/${class}.cpp
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${outdir}/${class}.xml -P ${QUORRA_CLIENTS_PREPARE}
      COMMAND Qt5::qdbusxml2cpp -N -c ${class} -p ${class}.h:${class}.cpp ${class}.xml
      WORKING_DIRECTORY ${outdir}
      DEPENDS ${input} ${QUORRA_CLIENTS_PREPARE}
      COMMENT "Generating proxy ${class}"
      VERBATIM)
    list(APPEND generated ${outdir}/${class}.h ${outdir}/${class}.cpp)
    list(APPEND headers ${outdir}/${class}.h)
  endforeach()

  quorra_area(SOURCES ${A_SOURCES} LINK quorra_clients_headers ${A_LINK})
  target_sources(${area} PRIVATE ${generated})
  target_sources(quorra_clients_headers PRIVATE ${headers})
  set(QUORRA_AREA_DIRS ${QUORRA_AREA_DIRS} PARENT_SCOPE)
endfunction()
