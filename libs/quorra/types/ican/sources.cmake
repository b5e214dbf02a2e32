# Records of the co-processor's iCAN interface.
quorra_area(SOURCES
  ICanEnums.h
  ChargingRecords.h src/ChargingRecords.cpp
  PowerBoardRecords.h src/PowerBoardRecords.cpp
  CertificateTypes.h src/CertificateTypes.cpp)
