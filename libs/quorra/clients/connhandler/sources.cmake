# Proxies of the connection manager's connection handler and its service marker (outside the system).
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
