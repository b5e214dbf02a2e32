# The per-phase current limit of OCPP smart charging and the OCPP connection settings.
quorra_area(SOURCES ChargingCurrentLimit.h src/ChargingCurrentLimit.cpp
  OcppConnectionDetails.h src/OcppConnectionDetails.cpp)
