# The served interface lists its members as the service declares them: the method, the signal,
# then the properties. The shared description (the proxies' source) has the signal last; this
# moves it behind the method. Usage: cmake -DINPUT=<xml> -DOUTPUT=<xml> -P MemberOrder.cmake
file(READ "${INPUT}" text)
string(REGEX MATCH "    <signal name=\"currentReductionChanged\">.*</signal>\n" signal "${text}")
string(REGEX MATCH "    <method name=\"startDataLogging\"/>\n" method "${text}")
if(signal STREQUAL "" OR method STREQUAL "")
  message(FATAL_ERROR "MemberOrder: method or signal not found in ${INPUT}")
endif()
string(REPLACE "${signal}" "" text "${text}")
string(REPLACE "${method}" "${method}${signal}" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
