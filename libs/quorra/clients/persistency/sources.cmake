# Proxies of the persistency and trouble-code daemons.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
