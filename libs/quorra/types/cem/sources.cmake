quorra_area(SOURCES
  CEnergyMeterMeasurement.h
  CMeasurement.h CMeasurement.cpp
  CConnectionDetails.h CConnectionDetails.cpp
  MeterJsonText.h MeterJsonText.cpp)
