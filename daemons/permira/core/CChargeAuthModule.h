#pragma once
// What every authorization module holds: its result (state, cause, token), whether the core
// loaded it, the plug state the core reported and the authorization the core announced.

#include "IChargeAuthModule.h"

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

protected:
    bool m_initialized = false;
    bool m_active = false;
    std::optional<bool> m_carUnplugged; // empty until the core's first plug notification
    bool m_chargingStarted = false;
    PermiraState m_authState = DontKnow;
    QString m_authorizingModule;
    int m_cause = CauseNone;
    QString m_token;
    const PermiraModules m_type;
};

} // namespace authModule
} // namespace chargeAuth
