#pragma once
// The one table of OCPP 2.0.1 actions, in alphabetical order: the stub's handlers and
// dispatchers and the action names of the outgoing records are all generated from it.

// Actions the charge point sends; the CSMS answers them.
#define TESSARK_CP_ACTIONS(X)                                                                                          \
    X(Authorize)                                                                                                       \
    X(BootNotification)                                                                                                \
    X(ClearedChargingLimit)                                                                                            \
    X(DataTransfer)                                                                                                    \
    X(FirmwareStatusNotification)                                                                                      \
    X(Get15118EVCertificate)                                                                                           \
    X(GetCertificateStatus)                                                                                            \
    X(Heartbeat)                                                                                                       \
    X(LogStatusNotification)                                                                                           \
    X(MeterValues)                                                                                                     \
    X(NotifyChargingLimit)                                                                                             \
    X(NotifyCustomerInformation)                                                                                       \
    X(NotifyDisplayMessages)                                                                                           \
    X(NotifyEVChargingNeeds)                                                                                           \
    X(NotifyEVChargingSchedule)                                                                                        \
    X(NotifyEvent)                                                                                                     \
    X(NotifyMonitoringReport)                                                                                          \
    X(NotifyReport)                                                                                                    \
    X(PublishFirmwareStatusNotification)                                                                               \
    X(ReportChargingProfiles)                                                                                          \
    X(ReservationStatusUpdate)                                                                                         \
    X(SecurityEventNotification)                                                                                       \
    X(SignCertificate)                                                                                                 \
    X(StatusNotification)                                                                                              \
    X(TransactionEvent)

// Actions the CSMS sends; the charge point answers them.
#define TESSARK_CSMS_ACTIONS(X)                                                                                        \
    X(CancelReservation)                                                                                               \
    X(CertificateSigned)                                                                                               \
    X(ChangeAvailability)                                                                                              \
    X(ClearCache)                                                                                                      \
    X(ClearChargingProfile)                                                                                            \
    X(ClearDisplayMessage)                                                                                             \
    X(ClearVariableMonitoring)                                                                                         \
    X(CostUpdated)                                                                                                     \
    X(CustomerInformation)                                                                                             \
    X(DataTransfer)                                                                                                    \
    X(DeleteCertificate)                                                                                               \
    X(GetBaseReport)                                                                                                   \
    X(GetChargingProfiles)                                                                                             \
    X(GetCompositeSchedule)                                                                                            \
    X(GetDisplayMessages)                                                                                              \
    X(GetInstalledCertificateIds)                                                                                      \
    X(GetLocalListVersion)                                                                                             \
    X(GetLog)                                                                                                          \
    X(GetMonitoringReport)                                                                                             \
    X(GetReport)                                                                                                       \
    X(GetTransactionStatus)                                                                                            \
    X(GetVariables)                                                                                                    \
    X(InstallCertificate)                                                                                              \
    X(PublishFirmware)                                                                                                 \
    X(RequestStartTransaction)                                                                                         \
    X(RequestStopTransaction)                                                                                          \
    X(ReserveNow)                                                                                                      \
    X(Reset)                                                                                                           \
    X(SendLocalList)                                                                                                   \
    X(SetChargingProfile)                                                                                              \
    X(SetDisplayMessage)                                                                                               \
    X(SetMonitoringBase)                                                                                               \
    X(SetMonitoringLevel)                                                                                              \
    X(SetNetworkProfile)                                                                                               \
    X(SetVariableMonitoring)                                                                                           \
    X(SetVariables)                                                                                                    \
    X(TriggerMessage)                                                                                                  \
    X(UnlockConnector)                                                                                                 \
    X(UnpublishFirmware)                                                                                               \
    X(UpdateFirmware)
