quorra_area(SOURCES
  ActiveLimitValue.h ActiveLimitValue.cpp
  EEBusServiceDetails.h EEBusServiceDetails.cpp
  HemsLimitsInterface.h HemsLimitsInterface.cpp HemsPhaseLimits.h)
