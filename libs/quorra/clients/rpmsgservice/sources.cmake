# Marker interface of the co-processor daemon's service (no members; clients watch the name).
include(${CMAKE_CURRENT_LIST_DIR}/../proxies.cmake)
quorra_proxies()
