# The models' sources: the library and the fuzz target compile them.
set(VANTOR_MODELS_SOURCES
  src/OAIObject.cpp src/ModelEngine.cpp src/Conversions.cpp src/OAIHttpFileElement.cpp
  src/Enums.cpp src/SingleValue.cpp
  src/Locale.cpp src/Network.cpp src/Lte.cpp src/Backend.cpp src/Device.cpp src/Events.cpp src/Hardware.cpp
  src/Update.cpp src/Access.cpp
  src/ChargingControl.cpp src/Sessions.cpp src/OffPeak.cpp src/Vehicles.cpp src/GridCodes.cpp)
list(TRANSFORM VANTOR_MODELS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
