/*
 * Stores the authorized state and the free-charging cause once at initialization; the bus
 * connection is ignored, as this mode offers no bus object.
 */
#include "CFreeChargeModule.h"

#include <QDebug>

namespace chargeAuth {
namespace authModule {

CFreeChargeModule::CFreeChargeModule(QObject* parent)
    : CChargeAuthModule(FreeChargeModule, parent)
{
}

void CFreeChargeModule::initialize(QDBusConnection*)
{
    qInfo() << "[CFreeChargeModule] Initializing Free charge module...";
    m_authState = Authorized;
    m_cause = CauseFreeCharging;
    m_initialized = true;
}

} // namespace authModule
} // namespace chargeAuth
