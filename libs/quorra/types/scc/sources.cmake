# Records the SECC daemon publishes about the vehicle.
quorra_area(SOURCES
  VehicleRecords.h src/VehicleRecords.cpp PVExcessMode.h
  ChargingNeeds.h src/ChargingNeeds.cpp)
