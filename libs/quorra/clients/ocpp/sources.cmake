# Proxies of the OCPP 2.0.1 and OCPP 1.6 daemons.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()

# The OCPP 2.0.1 daemon declares its initialisation flag and signal after all other members;
# the generator sorts members by name, so they are moved back to the end of their sections.
# Its description sits in a folder of its own, out of the frame's reach.
set(_ocpp2_out ${QUORRA_CLIENTS_GENERATED}/clients/ocpp)
add_custom_command(OUTPUT ${_ocpp2_out}/COCPP2BusLinkInterface.h ${_ocpp2_out}/COCPP2BusLinkInterface.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_ocpp2_out}
  COMMAND Qt5::qdbusxml2cpp -N -c COCPP2BusLinkInterface
          -p COCPP2BusLinkInterface.h:COCPP2BusLinkInterface.cpp ${CMAKE_CURRENT_LIST_DIR}/declared-order/COCPP2BusLinkInterface.xml
  COMMAND ${CMAKE_COMMAND} -DHEADER=${_ocpp2_out}/COCPP2BusLinkInterface.h
          -DMEMBERS=propIsOCPPInitialized,sigIsOCPPInitialized -P ${CMAKE_CURRENT_LIST_DIR}/MoveLast.cmake
  WORKING_DIRECTORY ${_ocpp2_out}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/declared-order/COCPP2BusLinkInterface.xml ${CMAKE_CURRENT_LIST_DIR}/MoveLast.cmake
  COMMENT "Generating proxy COCPP2BusLinkInterface"
  VERBATIM)
target_sources(quorra_clients_ocpp PRIVATE ${_ocpp2_out}/COCPP2BusLinkInterface.h ${_ocpp2_out}/COCPP2BusLinkInterface.cpp)
target_sources(quorra_clients_headers PRIVATE ${_ocpp2_out}/COCPP2BusLinkInterface.h)
