#pragma once
// Free charging: authorizes every charge while it is the configured mode.

#include "CChargeAuthModule.h"

namespace chargeAuth {
namespace authModule {

class CFreeChargeModule : public CChargeAuthModule
{
public:
    explicit CFreeChargeModule(QObject* parent = nullptr);

    // Authorized whatever is stored: the core reads it whenever it decides.
    PermiraState AuthState() override { return Authorized; }
    int AuthCause() override { return m_cause; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }
    void onChargingAuthAndStarted(const QString&) override {}
    void onChargingStopped() override {}
};

} // namespace authModule
} // namespace chargeAuth
