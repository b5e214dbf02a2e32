# Code both OCPP daemons share: the link to the system controller's system-log manager, the
# energy-meter facade, the LED event queues, the network-profile priority, JSON lookups and the
# certificate renewal periods with the certificate jobs' co-processor link, the log uploads'
# file names, targets and failure reports, and the wait of an authorization for the first
# connection attempt since the start.
quorra_area(SOURCES
  CQJsonHelper.h CQJsonHelper.cpp
  ProfilePriority.h ProfilePriority.cpp
  ISysLogManagerDBusInterface.h
  CSysLogManagerDBusInterfaceAdaptor.h CSysLogManagerDBusInterfaceAdaptor.cpp
  IEnergyMeterHub.h MeterAvailability.h
  CEnergyMeterFacade.h CEnergyMeterFacade.cpp
  LedInterfaces.h LedInterfaces.cpp
  CertRenewal.h CertRenewal.cpp
  LogUpload.h LogUpload.cpp
  VehicleChargeState.h VehicleChargeState.cpp
  StartupHold.h StartupHold.cpp
  LINK quorra_clients_headers buslink)
