# The C++ side of the proxy frame (proxies.cmake): what every generated proxy includes, and
# what every reader of a peer service shares (its connection, watcher and start-up wait).
quorra_area(SOURCES BusCall.h ProxyGetter.h InterfaceCheck.h InterfaceCheck.cpp
  ReaderBus.h ReaderBus.cpp ServiceWait.h ServiceWait.cpp
  LINK stationruntime)
