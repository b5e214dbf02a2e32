# Code both OCPP daemons share: the link to the system controller's system-log manager.
quorra_area(SOURCES
  ISysLogManagerDBusInterface.h
  CSysLogManagerDBusInterfaceAdaptor.h CSysLogManagerDBusInterfaceAdaptor.cpp
  LINK quorra_clients_headers)
