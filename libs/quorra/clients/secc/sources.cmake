# Proxy of the SECC daemon.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
