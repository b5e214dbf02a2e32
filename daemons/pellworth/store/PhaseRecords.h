#pragma once
// PV optimisation mode, phase types and maximum currents per phase, and the relay (phase)
// switch.

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

class cPvOptimizationMode : public QObject
{
    Q_OBJECT
public:
    const QString eventName = QStringLiteral("pvOptimizationModeUpdate");

    cPvOptimizationMode();

    bool setMode(int mode);
    int mode() const { return m_mode; }
    // {"value": "noPV" | "pvOnly" | "pvPlus"}, {"value": ""} for a code outside the table.
    QJsonObject json() const;
    // The code of a mode text (exact), -1 for any other text.
    int modeCode(const QString& text) const;

private:
    int m_mode = 0;
    QMap<int, QString> m_modes;
};

class cChargingPhases : public QObject
{
    Q_OBJECT
public:
    static const QString kInvalidInput;

    bool dipSwitch() const { return m_dipSwitch; }
    bool setDipSwitch(bool on);
    bool rotarySwitch() const { return m_rotarySwitch; }
    bool setRotarySwitch(bool on);

    QString phaseTypes() const { return m_phaseTypes; }
    QString maxCurrents() const { return m_maxCurrents; }

    bool setSelectedPhaseType(const QString& type);
    QJsonObject selectedPhaseTypeJson() const { return {{QLatin1String("value"), m_selectedPhaseType}}; }

    // Stores the code's name ("max6A" .. "max32A" for 6..15, "InvalidInput" otherwise) when it
    // differs from the stored one.
    bool setSelectedMaxCurrent(int code);
    QJsonObject selectedMaxCurrentJson() const { return {{QLatin1String("value"), m_selectedMaxCurrent}}; }

    // 6..15 for a known name, 255 for any other text.
    static int maxCurrentCode(const QString& name);
    static QString maxCurrentName(int code);

private:
    QString m_phaseTypes = QStringLiteral(R"([{"value":"onePhase"},{"value":"threePhases"}])");
    QString m_selectedPhaseType = QStringLiteral("onePhase");
    QString m_maxCurrents = QStringLiteral(
        R"([{"value":"max6A"},{"value":"max8A"},{"value":"max10A"},{"value":"max13A"},{"value":"max15A"},)"
        R"({"value":"max16A"},{"value":"max20A"},{"value":"max25A"},{"value":"max30A"},{"value":"max32A"}])");
    QString m_selectedMaxCurrent = QStringLiteral("max6A");
    bool m_dipSwitch = true;
    bool m_rotarySwitch = true;
};

class cRelaisSwitchStatus : public QObject
{
    Q_OBJECT
public:
    const QString stateEventName = QStringLiteral("relaisSwitchStateUpdate");
    const QString enabledEventName = QStringLiteral("relaisSwitchEnabledUpdate");

    cRelaisSwitchStatus();

    bool setState(const QString& text);
    // The state text's object; {} when it is empty, unparsable or no object.
    QJsonObject stateJson() const;

    bool setEnabled(bool enabled);
    QJsonObject enabledJson() const { return {{QLatin1String("enabled"), m_enabled}}; }

    // Only 1 and 2 are modes of the power controller; anything else is ignored.
    bool setPhaseSwitchMode(int mode);
    int phaseSwitchMode() const { return m_phaseSwitchMode; }

    bool hasModeText(const QString& text) const { return m_modes.contains(text); }
    bool isAutomatic(const QString& text) const { return text == QLatin1String("automatic"); }
    // The number of phases of a mode text, 0 for a text outside the table.
    int phasesOf(const QString& text) const { return m_modes.value(text, 0); }

private:
    QString m_state;
    bool m_enabled = false;
    int m_phaseSwitchMode = 2;
    QMap<QString, int> m_modes;
};
