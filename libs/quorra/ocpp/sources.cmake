# Code both OCPP daemons share: the link to the system controller's system-log manager, the
# energy-meter facade and the LED event queues.
quorra_area(SOURCES
  ISysLogManagerDBusInterface.h
  CSysLogManagerDBusInterfaceAdaptor.h CSysLogManagerDBusInterfaceAdaptor.cpp
  IEnergyMeterHub.h
  CEnergyMeterFacade.h CEnergyMeterFacade.cpp
  LedInterfaces.h LedInterfaces.cpp
  LINK quorra_clients_headers buslink)
