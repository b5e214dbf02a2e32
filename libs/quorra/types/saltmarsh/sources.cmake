quorra_area(SOURCES
  ChargingStatistics.h ChargingStatistics.cpp
  CPowerCurve.h CPowerCurve.cpp)
