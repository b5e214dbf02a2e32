#include "CChargeAuthModule.h"

#include <QDebug>

namespace chargeAuth {
namespace authModule {

CChargeAuthModule::CChargeAuthModule(PermiraModules type, QObject* parent)
    : QObject(parent)
    , m_type(type)
{
    registerAuthMetaTypes();
}

bool CChargeAuthModule::operator==(const IChargeAuthModule& other) const
{
    return m_type == other.type();
}

bool CChargeAuthModule::operator!=(const IChargeAuthModule& other) const
{
    return !(*this == other);
}

PermiraState CChargeAuthModule::AuthState()
{
    qWarning() << "[CChargeAuthModule] AuthState not overriden - returning default value";
    return m_authState;
}

QString CChargeAuthModule::AuthStateName() const
{
    return authStateText(m_authState);
}

PermiraModules CChargeAuthModule::type() const
{
    return m_type;
}

QString CChargeAuthModule::moduleName() const
{
    return moduleText(m_type);
}

int CChargeAuthModule::AuthCause()
{
    qWarning() << "[CChargeAuthModule] AuthCause not overriden - returning default value";
    return m_cause;
}

QString CChargeAuthModule::AuthToken()
{
    qWarning() << "[CChargeAuthModule] AuthToken not overriden - returning default value";
    return m_token;
}

void CChargeAuthModule::initialize(QDBusConnection*)
{
    qWarning() << "[CChargeAuthModule] Please override initialize function";
}

bool CChargeAuthModule::isInitialized()
{
    qWarning() << "[CChargeAuthModule] Please override isInitialized function";
    return m_initialized;
}

void CChargeAuthModule::setActive(bool active)
{
    m_active = active;
}

bool CChargeAuthModule::isActive() const
{
    return m_active;
}

void CChargeAuthModule::onChargingAuthAndStarted(const QString& moduleName)
{
    m_chargingStarted = true;
    m_authorizingModule = moduleName;
}

void CChargeAuthModule::onChargingStopped()
{
    m_authState = DontKnow;
    m_chargingStarted = false;
    m_cause = CauseNone;
    if (!m_token.isEmpty())
        m_token.clear();
    m_authorizingModule.clear();
}

} // namespace authModule
} // namespace chargeAuth
