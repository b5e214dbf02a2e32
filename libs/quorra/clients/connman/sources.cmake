# Proxies of the connection manager (outside the system): network status, configuration
# and network controller.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
