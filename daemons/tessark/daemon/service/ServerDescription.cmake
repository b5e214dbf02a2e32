# The service's own description, made from the one the clients' proxies come from: the
# service lists its signals in the order it declares them and names the argument of
# sigIsOCPPInitialized sigIsOCPPInit (argument names and order do not travel in the messages).
# Usage: cmake -DIN=<description> -DOUT=<file> -P ServerDescription.cmake
set(order sigIsChargingAllowedChanged sigIsOcppConnectedChanged sigStartRemoteChargingEnabledChanged
    sigVehicleConnectionTimeoutChanged sigLteDataChanged sigLteEnabledChanged sigPrivateEnvEnabledChanged
    sigIsOCPPInitialized sigReadyToConnectToCSMS sigNotReadyToConnectToCSMS)
file(READ "${IN}" text)
set(signals "")
foreach(name IN LISTS order)
  string(REGEX MATCH "    <signal name=\"${name}\"(/>\n|>\n(      <arg [^\n]*\n)*    </signal>\n)" block "${text}")
  if(block STREQUAL "")
    message(FATAL_ERROR "ServerDescription: signal ${name} not found in ${IN}")
  endif()
  string(REPLACE "${block}" "" text "${text}")
  string(APPEND signals "${block}")
endforeach()
if(text MATCHES "<signal ")
  message(FATAL_ERROR "ServerDescription: ${IN} has a signal the order does not name")
endif()
set(from "<signal name=\"sigIsOCPPInitialized\">\n      <arg name=\"propIsOCPPInitialized\"")
set(to "<signal name=\"sigIsOCPPInitialized\">\n      <arg name=\"sigIsOCPPInit\"")
string(REPLACE "${from}" "${to}" renamed "${signals}")
if(renamed STREQUAL signals)
  message(FATAL_ERROR "ServerDescription: the argument of sigIsOCPPInitialized not found in ${IN}")
endif()
string(REPLACE "  </interface>" "${renamed}  </interface>" text "${text}")
file(WRITE "${OUT}" "${text}")
