#pragma once
// What every authorization module holds: its result (state, cause, token), whether the core
// loaded it, the plug state the core reported and the authorization the core announced.

#include "IChargeAuthModule.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace chargeAuth {
namespace authModule {

class CChargeAuthModule : public QObject, public IChargeAuthModule
{
    Q_OBJECT
public:
    explicit CChargeAuthModule(PermiraModules type, QObject* parent = nullptr);

    bool operator==(const IChargeAuthModule& other) const override;
    bool operator!=(const IChargeAuthModule& other) const override;
    PermiraState AuthState() override;
    QString AuthStateName() const override;
    PermiraModules type() const override;
    QString moduleName() const override;
    int AuthCause() override;
    QString AuthToken() override;
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override;
    void setActive(bool active) override;
    bool isActive() const override;

    std::optional<bool> carUnplugged() const { return m_carUnplugged; }
    bool chargingStarted() const { return m_chargingStarted; }
    QString authorizingModule() const { return m_authorizingModule; }

public Q_SLOTS:
    virtual void onChargingAuthAndStarted(const QString& moduleName);
    virtual void onChargingStopped();
    // A card the NFC reader held as permira came back to it, shown while permira was away: taken
    // as if shown now once the core has loaded this module, if the user's time to authorize
    // since it was shown has not run out by then.
    void onHeldNFCTag(const QString& tag, const QDateTime& shownAt);

protected:
    // The user's time to authorize after a card is shown.
    virtual int authorizeSeconds() const { return kHeldCardSeconds; }
    // Takes the held card, the rest of the user's time given; a module without cards has none.
    virtual void takeHeldCard(const QString& tag, qint64 leftMs)
    {
        Q_UNUSED(tag);
        Q_UNUSED(leftMs);
    }
    // Takes a held card while this module is loaded.
    void takeHeld();
    bool hasHeldCard() const { return !m_heldTag.isEmpty(); }

    // The NFC module's: its wait for the car after a card.
    static constexpr int kHeldCardSeconds = 60;

    bool m_initialized = false;
    bool m_active = false;
    std::optional<bool> m_carUnplugged; // empty until the core's first plug notification
    bool m_chargingStarted = false;
    PermiraState m_authState = DontKnow;
    QString m_authorizingModule;
    int m_cause = CauseNone;
    QString m_token;
    QString m_heldTag;
    QDateTime m_heldShownAt;
    const PermiraModules m_type;
};

} // namespace authModule
} // namespace chargeAuth
