# Proxy of the Modbus server, and the watchdog's record that the server and the SECC both keep.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies(SOURCES ModbusWatchdogRecord.h ModbusWatchdogRecord.cpp)
