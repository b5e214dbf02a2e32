/*
 * Turns states and module types into the texts used in logs and results, and registers both
 * enumerations with Qt. The texts take a plain int, so a number outside the enumeration gets the
 * fallback text rather than an empty string.
 */
#include "PermiraTypes.h"

namespace chargeAuth {
namespace authModule {

QString authStateText(int state)
{
    switch (state) {
    case DontKnow:
        return QStringLiteral("DontKnow");
    case Authorized:
        return QStringLiteral("Authorized");
    case NotAuthorized:
        return QStringLiteral("NotAuthorized");
    default:
        return QStringLiteral("Unknown state - it should never happen!");
    }
}

QString moduleText(int module)
{
    switch (module) {
    case FreeChargeModule:
        return QStringLiteral("FreeChargeModule");
    case DirectAuthChargeModule:
        return QStringLiteral("DirectAuthChargeModule");
    case NFCChargeModule:
        return QStringLiteral("NFCChargeModule");
    case PnCModule:
        return QStringLiteral("PnCModule");
    case OCPPChargeModule:
        return QStringLiteral("OCPPChargeModule");
    case ModbusChargeModule:
        return QStringLiteral("ModbusChargeModule");
    default:
        return QStringLiteral("Unknown module - it should never happen!");
    }
}

// Queued connections look argument types up by name, so these strings must match the fully
// qualified spelling used in slots such as onNewAuthState().
void registerAuthMetaTypes()
{
    qRegisterMetaType<PermiraState>("chargeAuth::authModule::PermiraState");
    qRegisterMetaType<PermiraModules>("chargeAuth::authModule::PermiraModules");
}

} // namespace authModule
} // namespace chargeAuth
