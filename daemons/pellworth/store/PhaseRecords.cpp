#include "store/PhaseRecords.h"

#include "store/RecordPattern.h"

#include <QHash>

using storerecord::changeTo;

cPvOptimizationMode::cPvOptimizationMode()
    : m_modes{{0, QStringLiteral("noPV")}, {1, QStringLiteral("pvOnly")}, {2, QStringLiteral("pvPlus")}}
{
}

bool cPvOptimizationMode::setMode(int mode)
{
    qCInfo(storerecord::defaultLog) << "setPvOptimizationMode" << "_pvOptiMode" << mode;
    return changeTo(m_mode, mode);
}

QJsonObject cPvOptimizationMode::json() const
{
    const QString text = m_modes.value(m_mode);
    qCInfo(storerecord::defaultLog) << "getPvOptimizationModeJson" << "sPvOptiMode" << text;
    return {{QLatin1String("value"), text}};
}

int cPvOptimizationMode::modeCode(const QString& text) const { return m_modes.key(text, -1); }

namespace {
constexpr int kNoMaxCurrent = 255;
const char* const kMaxCurrentNames[] = {"max6A",  "max8A",  "max10A", "max13A", "max15A",
                                        "max16A", "max20A", "max25A", "max30A", "max32A"};
constexpr int kFirstMaxCurrentCode = 6;
} // namespace

const QString cChargingPhases::kInvalidInput = QStringLiteral("InvalidInput");

bool cChargingPhases::setDipSwitch(bool on) { return changeTo(m_dipSwitch, on); }
bool cChargingPhases::setRotarySwitch(bool on) { return changeTo(m_rotarySwitch, on); }
bool cChargingPhases::setSelectedPhaseType(const QString& type) { return changeTo(m_selectedPhaseType, type); }
bool cChargingPhases::setSelectedMaxCurrent(int code) { return changeTo(m_selectedMaxCurrent, maxCurrentName(code)); }

int cChargingPhases::maxCurrentCode(const QString& name)
{
    // Function statics: built once, thread-safe, on first use.
    static const QHash<QString, int> kCodes = [] {
        QHash<QString, int> codes;
        int code = kFirstMaxCurrentCode;
        for (const char* text : kMaxCurrentNames)
            codes.insert(QLatin1String(text), code++);
        return codes;
    }();
    return kCodes.value(name, kNoMaxCurrent);
}

QString cChargingPhases::maxCurrentName(int code)
{
    static const QHash<int, QString> kNames = [] {
        QHash<int, QString> names;
        int code = kFirstMaxCurrentCode;
        for (const char* text : kMaxCurrentNames)
            names.insert(code++, QLatin1String(text));
        return names;
    }();
    return kNames.value(code, kInvalidInput);
}

cRelaisSwitchStatus::cRelaisSwitchStatus()
    : m_modes{{QStringLiteral("onePhase"), 1}, {QStringLiteral("threePhase"), 3}, {QStringLiteral("automatic"), 255}}
{
}

bool cRelaisSwitchStatus::setState(const QString& text) { return changeTo(m_state, text); }
QJsonObject cRelaisSwitchStatus::stateJson() const { return storerecord::objectOf(m_state); }
bool cRelaisSwitchStatus::setEnabled(bool enabled) { return changeTo(m_enabled, enabled); }

bool cRelaisSwitchStatus::setPhaseSwitchMode(int mode)
{
    if (mode != 1 && mode != 2)
        return false;
    return changeTo(m_phaseSwitchMode, mode);
}
