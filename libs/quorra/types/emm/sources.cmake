# Records of the energy-meter service and the OCMF payload.
quorra_area(SOURCES
  EnergyMeterRecords.h src/EnergyMeterRecords.cpp
  ListOf.h
  OCMFRecord.h src/OCMFRecord.cpp)
