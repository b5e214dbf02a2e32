#pragma once
// Modbus: authorizes a plugged-in car once an energy manager set the Modbus server's maximum
// current to at least 6 A since the plug-in, while the Modbus server is switched on.

#include "CChargeAuthModule.h"

namespace chargeAuth {
namespace authModule {

class CModbusChargeModule : public CChargeAuthModule
{
    Q_OBJECT
public:
    explicit CModbusChargeModule(QObject* parent = nullptr);

    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }

    static constexpr double kThreshold = 6.0;

Q_SIGNALS:
    void sigAuthStateChanged(chargeAuth::authModule::PermiraModules module, chargeAuth::authModule::PermiraState state);

public Q_SLOTS:
    void onSigFieldBridgeStatus(bool isFieldBridgeActive);
    void onSigModbusMaxCurrentLimit(double maxCurrenLimit);
    void onIsCarUnplugged(bool isCarUnplugged);

private:
    void resetStep();
    void evaluate();

    bool m_fieldBridgeActive = false;
    bool m_thresholdReached = false; // latched until the next plug-in
    double m_maxCurrentLimit = 0.0;
};

} // namespace authModule
} // namespace chargeAuth
