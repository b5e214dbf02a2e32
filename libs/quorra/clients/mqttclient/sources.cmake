# Messages, set-up and client of the MQTT client service (JSON-RPC over local TCP).
# The set-up reads the brand's features and the iCAN proxy's identification: tests link
# quorra_clients_branding and quorra_clients_coprocessor beside this area.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_area(SOURCES
  MqttClientServiceTypes.h MqttClientServiceTypes.cpp
  MqttClientServiceMessages.h MqttClientServiceMessages.cpp
  MqttClientServiceError.h MqttClientServiceError.cpp
  CMqttClientServiceConfig.h CMqttClientServiceConfig.cpp
  IMqttClientServiceInterface.h
  CMqttClientServiceInterface.h CMqttClientServiceInterface.cpp
  LINK quorra_clients_headers)
