#pragma once
// The vocabulary every authorization module and the core share: states, module types, their
// texts and the causes published in the authorization record.

#include <QMetaType>
#include <QString>

namespace chargeAuth {
namespace authModule {

enum PermiraState : qint32 {
    DontKnow = 0,
    Authorized = 1,
    NotAuthorized = 2,
};

enum PermiraModules : qint32 {
    FreeChargeModule = 0,
    DirectAuthChargeModule = 1,
    NFCChargeModule = 2,
    PnCModule = 3,
    OCPPChargeModule = 4,
    ModbusChargeModule = 5,
};

// Causes carried as "Cause" in the published authorization record.
enum AuthCause : int {
    CauseNone = 0,
    CauseFreeCharging = 1,
    CauseRfidCard = 2,
    CauseBackend = 3,
    CauseVehicleCertificate = 4,
    CauseAutoCharge = 5,
    CauseLocal = 6,
    CauseModbus = 7,
};

QString authStateText(int state);
QString moduleText(int module);

// Both enumerations cross queued connections; registering again is harmless.
void registerAuthMetaTypes();

} // namespace authModule
} // namespace chargeAuth

Q_DECLARE_METATYPE(chargeAuth::authModule::PermiraState)
Q_DECLARE_METATYPE(chargeAuth::authModule::PermiraModules)
