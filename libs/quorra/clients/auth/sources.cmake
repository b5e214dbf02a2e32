# Proxies of the charge authorization daemon's interfaces.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
