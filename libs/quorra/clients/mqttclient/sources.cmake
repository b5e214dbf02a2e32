# Messages, set-up and client of the MQTT client service (JSON-RPC over local TCP).
# The set-up reads the brand's features: tests link quorra_clients_branding beside this area.
quorra_area(SOURCES
  MqttClientServiceTypes.h MqttClientServiceTypes.cpp
  MqttClientServiceMessages.h MqttClientServiceMessages.cpp
  MqttClientServiceError.h MqttClientServiceError.cpp
  CMqttClientServiceConfig.h CMqttClientServiceConfig.cpp
  IMqttClientServiceInterface.h
  CMqttClientServiceInterface.h CMqttClientServiceInterface.cpp)
