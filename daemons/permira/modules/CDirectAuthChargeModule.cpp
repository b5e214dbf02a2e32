/*
 * Turns an allow or deny command into this module's authorization state and announces each
 * accepted command with sigAuthStateChanged. initialize() exports the object on the bus through an
 * adaptor, and onIsCarUnplugged() supplies the plug state without which commands are turned away.
 * A command changes something only with a car plugged in and the module active.
 */
#include "CDirectAuthChargeModule.h"

#include "CDirectAuthorizationDBusService.h"

#include <QDBusConnection>
#include <QDebug>

namespace chargeAuth {
namespace authModule {

namespace {
const QString kDirectPath = QStringLiteral("/directAuthorizationInterface");
}

CDirectAuthChargeModule::CDirectAuthChargeModule(QObject* parent)
    : CChargeAuthModule(DirectAuthChargeModule, parent)
{
}

CDirectAuthChargeModule::~CDirectAuthChargeModule()
{
    if (m_adaptor) {
        m_adaptor->deleteLater();
        qInfo() << "[CDirectAuthChargeModule] Direct Authorization Charge DBus service destroyed";
    }
}

void CDirectAuthChargeModule::initialize(QDBusConnection* connection)
{
    qInfo() << "[CDirectAuthChargeModule] Initializing Direct Authorization Charge module...";
    m_connection = connection;
    // Set even with a null connection or a failed registration; then just the bus object is
    // missing.
    m_initialized = true;
    if (m_adaptor || !m_connection)
        return;
    // ExportAdaptors exports the adaptors found on the object, so the adaptor has to exist before
    // registerObject().
    m_adaptor = new CDirectAuthorizationDBusService(this);
    if (!m_connection->registerObject(kDirectPath, this, QDBusConnection::ExportAdaptors)) {
        qCritical() << "[CDirectAuthChargeModule] Could not register Direct Authorization Charge module module DBus "
                       "service on DBus!";
        m_adaptor->deleteLater();
        // Null again, so a later initialize() can retry the registration.
        m_adaptor = nullptr;
    }
}

void CDirectAuthChargeModule::onIsCarUnplugged(bool isCarUnplugged)
{
    m_carUnplugged = isCarUnplugged;
}

void CDirectAuthChargeModule::methAllowChargingFromDirectAuth(bool allow)
{
    qInfo("[CDirectAuthChargeModule] %s charging via Direct Authorization...", allow ? "Allow" : "Deny");
    // An empty optional means the plug state is not yet known, which differs from a known
    // "unplugged" below.
    if (!m_carUnplugged) {
        qWarning() << "[CDirectAuthChargeModule] IsCarUnplugged invalid yet - waiting for info from core. Try again later.";
        return;
    }
    if (*m_carUnplugged) {
        qWarning() << "[CDirectAuthChargeModule] Direct Authorization not possible since there is no car plugged in.";
        return;
    }
    qInfo() << "[CDirectAuthChargeModule] Initiating change in the charge authorization state...";
    if (!m_active) {
        qWarning() << "[CDirectAuthChargeModule] Direct Authorization module is not active. No need to proceed further!";
        return;
    }
    if (allow) {
        if (m_chargingStarted) {
            qWarning().noquote() << "[CDirectAuthChargeModule] Charge authorization has already been provided by"
                                 << m_authorizingModule << "- authorization via Direct Authorization not possible";
            return;
        }
        m_authState = Authorized;
        m_cause = CauseLocal;
        Q_EMIT sigAuthStateChanged(DirectAuthChargeModule, Authorized);
        return;
    }
    // Only an authorization given by this module can be withdrawn here. Allow, deny, deny: the
    // first two each emit the signal, the third just logs.
    if (m_authState == Authorized) {
        m_authState = NotAuthorized;
        Q_EMIT sigAuthStateChanged(DirectAuthChargeModule, NotAuthorized);
        return;
    }
    qCritical().noquote() << "[CDirectAuthChargeModule] Stopping Direct Authorization not possible - authorization was "
                             "provided by"
                          << m_authorizingModule << "or we do not have authorization yet";
}

} // namespace authModule
} // namespace chargeAuth
