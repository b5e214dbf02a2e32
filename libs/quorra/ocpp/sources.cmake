# Code both OCPP daemons share: the link to the system controller's system-log manager, the
# energy-meter facade, the LED event queues, the network-profile priority and JSON lookups.
quorra_area(SOURCES
  CQJsonHelper.h CQJsonHelper.cpp
  ProfilePriority.h ProfilePriority.cpp
  ISysLogManagerDBusInterface.h
  CSysLogManagerDBusInterfaceAdaptor.h CSysLogManagerDBusInterfaceAdaptor.cpp
  IEnergyMeterHub.h MeterAvailability.h
  CEnergyMeterFacade.h CEnergyMeterFacade.cpp
  LedInterfaces.h LedInterfaces.cpp
  VehicleChargeState.h VehicleChargeState.cpp
  LINK quorra_clients_headers buslink)
