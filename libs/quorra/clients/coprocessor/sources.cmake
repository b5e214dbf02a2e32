# Proxies of the co-processor daemon: iCAN application, EEPROM and LED controllers.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
