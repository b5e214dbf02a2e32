# Records the SECC daemon publishes about the vehicle.
quorra_area(SOURCES
  VehicleRecords.h src/VehicleRecords.cpp LedState.h PVExcessMode.h
  ChargingNeeds.h src/ChargingNeeds.cpp)
