# Proxy of the energy manager (outside the system).
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
