# The per-phase current limit of OCPP smart charging.
quorra_area(SOURCES ChargingCurrentLimit.h src/ChargingCurrentLimit.cpp)
