# Proxies of the HEMS manager: main, load control, SHIP and coordinated charging.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
