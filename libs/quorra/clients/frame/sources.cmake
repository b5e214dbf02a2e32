# The C++ side of the proxy frame (proxies.cmake): what every generated proxy includes.
quorra_area(SOURCES ProxyGetter.h InterfaceCheck.h InterfaceCheck.cpp)
