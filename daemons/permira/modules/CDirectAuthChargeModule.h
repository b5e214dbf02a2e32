/*
 * Declares the module that turns one allow-or-deny command into the state AuthState() returns,
 * with a signal for each accepted command.
 */
#pragma once
// Direct authorization: allows or withdraws charging on a command over the bus
// ("/directAuthorizationInterface").

#include "CChargeAuthModule.h"

class QDBusAbstractAdaptor;

namespace chargeAuth {
namespace authModule {

class CDirectAuthChargeModule : public CChargeAuthModule
{
    Q_OBJECT
public:
    explicit CDirectAuthChargeModule(QObject* parent = nullptr);
    ~CDirectAuthChargeModule() override;

    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }

Q_SIGNALS:
    void sigAuthStateChanged(chargeAuth::authModule::PermiraModules module, chargeAuth::authModule::PermiraState state);

public Q_SLOTS:
    void methAllowChargingFromDirectAuth(bool allow);
    void onIsCarUnplugged(bool isCarUnplugged);

private:
    // Borrowed: the destructor leaves it alone, so its owner has to keep it alive while it is used
    // here.
    QDBusConnection* m_connection = nullptr;
    // Null until initialize() has registered the path; a failed registration sets it back to null.
    QDBusAbstractAdaptor* m_adaptor = nullptr;
};

} // namespace authModule
} // namespace chargeAuth
