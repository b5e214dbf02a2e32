# Code both OCPP daemons share: the link to the system controller's system-log manager and
# the energy-meter facade.
quorra_area(SOURCES
  ISysLogManagerDBusInterface.h
  CSysLogManagerDBusInterfaceAdaptor.h CSysLogManagerDBusInterfaceAdaptor.cpp
  IEnergyMeterHub.h
  CEnergyMeterFacade.h CEnergyMeterFacade.cpp
  LINK quorra_clients_headers buslink)
