# Brand of the station and its feature flags.
quorra_area(SOURCES cBranding.h cBranding.cpp LINK stationruntime)
