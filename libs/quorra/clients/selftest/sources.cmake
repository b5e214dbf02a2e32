# Proxies of the self-test daemon; the daemon's adaptors are generated from the same descriptions.
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
