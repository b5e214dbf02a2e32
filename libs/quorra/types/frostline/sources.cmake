quorra_area(SOURCES
  CThermoTemperatures.h CThermoTemperatures.cpp
  CThermoSensorInformation.h CThermoSensorInformation.cpp)
