/*
 * Holds the default behaviour of an authorization module: its result, its loaded flag and a card
 * the reader held. The getters return the stored fields, and those a module is expected to
 * override log a warning when the default runs. A held card is stored first and handed on only
 * while the module is active, so takeHeld() is tried both when the card arrives and when the
 * module is switched on. Stopping a charge resets the result but not the active flag or a held
 * card.
 */
#include "CChargeAuthModule.h"

#include <QDebug>

#include <algorithm>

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

// Reads m_authState directly, not through AuthState(), so a module that overrides AuthState() has
// to keep the field current for text and state to agree.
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

// Leaves m_initialized untouched, so isInitialized() stays false until a derived module sets the
// field.
void CChargeAuthModule::initialize(QDBusConnection*)
{
    qWarning() << "[CChargeAuthModule] Please override initialize function";
}

bool CChargeAuthModule::isInitialized()
{
    qWarning() << "[CChargeAuthModule] Please override isInitialized function";
    return m_initialized;
}

// The queued call checks m_active again when it runs: a module switched off in between keeps the
// card for its next activation.
void CChargeAuthModule::setActive(bool active)
{
    m_active = active;
    // Not within the core's loading: taking a card may report a state to the core at once.
    if (m_active && hasHeldCard())
        QMetaObject::invokeMethod(this, [this] { takeHeld(); }, Qt::QueuedConnection);
}

// Only one card is kept; a newer one replaces a card still waiting.
void CChargeAuthModule::onHeldNFCTag(const QString& tag, const QDateTime& shownAt)
{
    m_heldTag = tag;
    m_heldShownAt = shownAt;
    takeHeld();
}

void CChargeAuthModule::takeHeld()
{
    if (m_heldTag.isEmpty() || !m_active)
        return;
    const QString tag = m_heldTag;
    // A reader's clock ahead of ours gives no more than the whole time.
    const qint64 ago = std::max<qint64>(0, m_heldShownAt.msecsTo(QDateTime::currentDateTimeUtc()));
    // Example with 60 s: a card shown 45500 ms ago leaves 14500 ms; one shown exactly 60 s ago
    // leaves 0 and is dropped.
    const qint64 left = qint64(authorizeSeconds()) * 1000 - ago;
    // Cleared before the card is judged or handed on, so it is used at most once, even if
    // takeHeldCard() leads back here. The local copy serves the rest of the function.
    m_heldTag.clear();
    if (left <= 0) {
        qWarning().noquote() << QStringLiteral("[C%1] The card %2 the reader held was shown %3 s ago - its time to "
                                               "authorize of %4 s has run out")
                                    .arg(moduleName(), tag)
                                    .arg(ago / 1000)
                                    .arg(authorizeSeconds());
        return;
    }
    qInfo().noquote()
        << QStringLiteral("[C%1] Taking the card %2 the reader held, shown %3 s ago").arg(moduleName(), tag).arg(ago / 1000);
    takeHeldCard(tag, left);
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
