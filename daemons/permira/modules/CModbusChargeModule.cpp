/*
 * Grants authorization from three inputs: the plug state, whether the field bridge is active, and
 * the current limit it reports. Each input has its own slot, which stores the value and then runs
 * evaluate() over all of them, so they may arrive in any order. This class's code grants but does
 * not withdraw.
 */
#include "CModbusChargeModule.h"

#include <QDebug>

namespace chargeAuth {
namespace authModule {

CModbusChargeModule::CModbusChargeModule(QObject* parent)
    : CChargeAuthModule(ModbusChargeModule, parent)
{
}

void CModbusChargeModule::initialize(QDBusConnection*)
{
    qInfo() << "[CModbusChargeModule] Initializing Modbus Charge module...";
    m_initialized = true;
}

void CModbusChargeModule::onIsCarUnplugged(bool isCarUnplugged)
{
    m_carUnplugged = isCarUnplugged;
    // A plug-in clears the latch, but evaluate() sets it again at once if the stored limit is
    // still high enough: with 10 A kept from before, the new car is authorized straight away.
    if (!isCarUnplugged)
        m_thresholdReached = false;
    resetStep();
    evaluate();
}

void CModbusChargeModule::onSigFieldBridgeStatus(bool isFieldBridgeActive)
{
    m_fieldBridgeActive = isFieldBridgeActive;
    // Tests whether the plug state is known, not its value; resetStep() looks at the value itself.
    if (m_carUnplugged)
        resetStep();
    evaluate();
}

void CModbusChargeModule::onSigModbusMaxCurrentLimit(double maxCurrenLimit)
{
    qInfo() << "[CModbusChargeModule] Recieved new max current limit value from Modbus Server. Processing...";
    m_maxCurrentLimit = maxCurrenLimit;
    evaluate();
}

void CModbusChargeModule::resetStep()
{
    // The limit is forgotten only with the car known to be gone and the bridge off. While the
    // bridge is active, the last limit stays for the next car.
    if (m_carUnplugged.value_or(false) && !m_fieldBridgeActive)
        m_maxCurrentLimit = 0.0;
}

// Latches first and checks the conditions after, so a limit that came too early still counts: 8 A
// followed by 4 A while the module is inactive leaves the latch set for a later call.
void CModbusChargeModule::evaluate()
{
    qInfo() << "[CModbusChargeModule] Providing authorization..";
    // NaN compares false, so it never reaches the threshold.
    if (!m_thresholdReached && m_maxCurrentLimit >= kThreshold)
        m_thresholdReached = true;
    // The copies of a QDebug share one stream that is written when the last one goes, so reason
    // and ending form a single log line.
    auto refuse = [](QDebug line) { line << "- Modbus authorization not possible"; };
    if (!m_carUnplugged) {
        refuse(qWarning().noquote() << "[CModbusChargeModule] IsCarUnplugged invalid yet, waiting for info from core");
        return;
    }
    if (*m_carUnplugged) {
        refuse(qWarning().noquote() << "[CModbusChargeModule] Car is not plugged-in yet");
        return;
    }
    if (!m_active) {
        refuse(qWarning().noquote() << "[CModbusChargeModule] Modbus Charge Module not active");
        return;
    }
    if (m_chargingStarted) {
        refuse(qWarning().noquote() << "[CModbusChargeModule] Charge authorization has already been provided by"
                                    << m_authorizingModule);
        return;
    }
    if (!m_fieldBridgeActive) {
        refuse(qWarning().noquote() << "[CModbusChargeModule] Modbus Server has been deactivated in Webconfig");
        return;
    }
    if (!m_thresholdReached) {
        refuse(qWarning().noquote() << "[CModbusChargeModule] Max current limit" << m_maxCurrentLimit << "A below the"
                                    << kThreshold << "A threshold");
        return;
    }
    // Every limit update comes through here; returning keeps the signal from being repeated for a
    // car that is authorized already.
    if (m_authState == Authorized)
        return;
    m_authState = Authorized;
    m_cause = CauseModbus;
    qInfo() << "[CModbusChargeModule] Charging authorized via Modbus";
    Q_EMIT sigAuthStateChanged(ModbusChargeModule, Authorized);
}

} // namespace authModule
} // namespace chargeAuth
