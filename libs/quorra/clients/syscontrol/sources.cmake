# Proxies of the system controller (outside the system): these descriptions are the only definition of its interfaces.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
