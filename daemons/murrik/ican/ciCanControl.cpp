// Charging control toward the power board: currents, phases, commissioning, grid parameters,
// vehicle-to-grid and sleep flags, the factory-reset signal, the socket lock and the feed of
// this board's temperatures. Each request is one emission of sigSendingToICAN.

#include "ican/ciCanApplication.h"

#include "clients/thermal/frostLineDbusInterface.h"
#include "types/frostline/CThermoTemperatures.h"
#include "types/ican/ICanEnums.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDBusConnection>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr quint32 kSignalFactoryReset = 1;
constexpr quint32 kSignalSocketLockConfig = 10;
constexpr quint32 kSignalChargeLock = 11;
constexpr quint32 kSignalV2gMode = 12;
constexpr quint32 kSignalV2gState = 13;
constexpr quint32 kSignalSleepFeature = 14;
constexpr quint32 kSignalPhaseSwitch = 19;
constexpr quint32 kSignalPhaseType = 35;
constexpr quint32 kSignalMaxCurrent = 36;
constexpr quint32 kSignalCurrentL1 = 40;
constexpr quint32 kSignalTempDevice = 37;
constexpr quint32 kSignalTempHmi = 38;
constexpr quint32 kSignalHumidity = 39;
constexpr quint32 kSignalGridLimit = 43;
constexpr quint32 kSignalGridErrorTime = 44;
constexpr quint32 kSignalGridHealingTime = 45;
constexpr quint32 kSignalLockConfigStat = 78;
constexpr quint32 kSignalPhaseTerminals = 124;
constexpr quint32 kSignalPhaseSwitchingMode = 125;

const char* const kNoRcdSignal = "ICAN_KOM_s_RCD_Reset signal not longer available";
const char* const kNoGmConfSignal = "[GM]: KOM_s_GM_DEAC_CONF signal not longer available";

// A scaled reading for an unsigned signal: the fraction dropped, negative (and no number)
// as 0, beyond 32 bits as the largest value rather than an undefined conversion.
quint32 scaledReading(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(value);
}

QString hexText(uint value)
{
    return QString::number(value, 16).toUpper();
}

} // namespace

// ---- currents and phases ----

bool ciCanApplication::methSeccSetMaxCurrent(int phase, double current)
{
    if (uint(phase) > 3) {
        qWarning() << "phase parameter value is invalid" << phase << ", allowed values: 0 (set all 3 phases),1,2,3";
        return false;
    }
    const double scaled = current * 10;
    // No number at all is refused like a current too large.
    if (std::isnan(scaled) || scaled >= 65536) {
        qWarning() << "current parameter value is invalid" << current << ", allowed values: 0 .. 6553.5";
        return false;
    }
    const quint32 value = scaledReading(scaled);
    const quint32 first = phase == 0 ? kSignalCurrentL1 : kSignalCurrentL1 + quint32(phase) - 1;
    const quint32 last = phase == 0 ? kSignalCurrentL1 + 2 : first;
    for (quint32 signal = first; signal <= last; ++signal) {
        qInfo() << "methSeccSetMaxCurrent" << "ICAN_WRITE_REQ: signal" << hexText(signal) << "phase" << phase
                << "current" << value;
        sendRequest(signal, value);
    }
    return true;
}

void ciCanApplication::methPhaseSwitch(uint phaseSwitch)
{
    sendRequest(kSignalPhaseSwitch, phaseSwitch);
}

void ciCanApplication::methChangeRelaisState(uint RelaisState)
{
    if (pwrOtp().deviceType != 2 || m_signals.uintValue(kSignalPhaseSwitchingMode) != 0)
        return;
    if (RelaisState != 1 && RelaisState != 3)
        return;
    if (m_signals.uintValue(kSignalPhaseTerminals) == RelaisState)
        return;
    sendRequest(kSignalPhaseSwitch, 1);
    m_phaseSwitchTimer->start(m_timings.phaseSwitchMs);
}

void ciCanApplication::onPhaseSwitchTimeout()
{
    qInfo() << "the the time of 60s is out ";
    sendRequest(kSignalPhaseSwitch, 2);
    m_phaseSwitchTimer->stop();
}

void ciCanApplication::methIcanPhaseTypeSelected(const QString& PhaseType)
{
    using Phase = iCan::data::PhaseTypeSelected;
    const bool dip = pwrOtp().dipSwitch;
    Phase value = Phase::initValue;
    if (!dip) {
        if (PhaseType == QLatin1String("onePhase"))
            value = Phase::onePhase;
        else if (PhaseType == QLatin1String("threePhases"))
            value = Phase::threePhase;
        else if (PhaseType == QLatin1String("reset"))
            value = Phase::resetValue;
    }
    if (svc().isInfoEnabled())
        qCInfo(svc) << "ciCanApplication" << "methIcanPhaseTypeSelected" << "DIPSW:" << dip << "selected phase value"
                    << PhaseType << qUtf8Printable(hexText(uint(value)));
    sendRequest(kSignalPhaseType, uint(value));
}

void ciCanApplication::methConfigureMaxCurrent(uint maxCurrent)
{
    using Selection = iCan::data::CurrentSelection;
    const uint v = maxCurrent % 256;
    const uint init = uint(Selection::initValue);
    const bool rotary = pwrOtp().rotarySwitch;
    uint sent = 0;
    if (v == uint(Selection::resetValue) || (v >= uint(Selection::minValue) && v <= uint(Selection::maxValue)))
        sent = rotary ? init : v;
    else if (v == init)
        sent = init;
    else
        sent = rotary ? init : uint(Selection::errorValue);
    sendRequest(kSignalMaxCurrent, sent);
    if (svc().isInfoEnabled())
        qCInfo(svc) << "ciCanApplication" << "methConfigureMaxCurrent" << "ROTSW:" << rotary
                    << "max current value selected:" << qUtf8Printable(hexText(maxCurrent));
}

// ---- retired ground-monitor and RCD signals ----

bool ciCanApplication::methUiControlGroundMonitorConfirmation(bool)
{
    qCritical() << kNoGmConfSignal;
    return true;
}

bool ciCanApplication::methUiControlGroundMonitorSequence(bool)
{
    qCritical() << "[GM]: KOM_s_GM_DEAC_SEQ_EN signal not longer available";
    return true;
}

bool ciCanApplication::methUiControlGroundMonitorSequenceStart(bool)
{
    qCritical() << "[GM]: KOM_s_GM_DEAC_TRIGGER_SEQ_START signal not longer available";
    return false;
}

void ciCanApplication::clearGmDeacConf()
{
    qCritical() << kNoGmConfSignal;
}

void ciCanApplication::methICanActivateRCDReset()
{
    qCritical() << kNoRcdSignal;
    qInfo() << "RCDReset set";
    QTimer::singleShot(m_timings.rcdResetMs, this, &ciCanApplication::clearRDCReset);
}

void ciCanApplication::clearRDCReset()
{
    qCritical() << kNoRcdSignal;
    qInfo() << "RCDReset clear";
}

// ---- vehicle to grid, sleep feature ----

void ciCanApplication::methVehicle2GridCharingMode(bool mode)
{
    qInfo() << "[ciCanApplication]: methVehicle2GridCharingMode" << mode;
    sendRequest(kSignalV2gMode, mode);
}

void ciCanApplication::methVehicle2GridCharingState(bool state)
{
    qInfo() << "[ciCanApplication]: methVehicle2GridCharingState" << state;
    sendRequest(kSignalV2gState, state);
}

void ciCanApplication::methSetFeatureSleepRequest(bool enableSleepRequest)
{
    qInfo() << "Setting the Sleep Request Feature" << enableSleepRequest;
    sendRequest(kSignalSleepFeature, enableSleepRequest);
}

// ---- grid under-voltage parameters ----

void ciCanApplication::setComGridValue(int signal, uint value, const char* name)
{
    if (value >= 256) {
        qWarning() << (QByteArray("Could not able to set the ") + name + " with value").constData() << value;
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        int& field = signal == int(kSignalGridLimit)       ? m_comGrid.underVoltageLimit
                     : signal == int(kSignalGridErrorTime) ? m_comGrid.underVoltageErrorTime
                                                           : m_comGrid.underVoltageHealingTime;
        field = int(value);
    }
    sendRequest(quint32(signal), value);
}

void ciCanApplication::methSetUnderVoltageLimitGridParameter(uint underVoltageLimitValue)
{
    setComGridValue(kSignalGridLimit, underVoltageLimitValue, "UnderVoltageLimit");
}

void ciCanApplication::methSetUnderVoltageErrorTimeGridParameter(uint UnderVoltageErrorTimeValue)
{
    setComGridValue(kSignalGridErrorTime, UnderVoltageErrorTimeValue, "UnderVoltageErrorTime");
}

void ciCanApplication::methSetUnderVoltageHealingTimeGridParameter(uint underVoltageHealingTimeValue)
{
    setComGridValue(kSignalGridHealingTime, underVoltageHealingTimeValue, "UnderVoltageHealingTime");
}

void ciCanApplication::methSetGridParameter(const QString& gridParameter)
{
    // All or nothing: a value that does not fit its 8-bit signal would be shown as stored
    // while another value reached the power board.
    const QJsonDocument document = QJsonDocument::fromJson(gridParameter.toUtf8());
    iCan::data::CICanComGridParameter read;
    const auto fits = [](int v) { return v >= 0 && v <= 255; };
    if (!document.isObject() || !read.Deserialize(document.object()) || !fits(read.underVoltageLimit)
        || !fits(read.underVoltageErrorTime) || !fits(read.underVoltageHealingTime)) {
        qWarning() << "Failed to deserialize the gridParameters";
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_comGrid = read;
    }
    sendRequest(kSignalGridLimit, uint(read.underVoltageLimit));
    sendRequest(kSignalGridErrorTime, uint(read.underVoltageErrorTime));
    sendRequest(kSignalGridHealingTime, uint(read.underVoltageHealingTime));
}

// ---- factory-reset signal ----

void ciCanApplication::sendFactoryResetIcanSignal(uint value)
{
    qInfo() << "[ciCanApplication]: sendFactoryResetIcanSignal" << value;
    sendRequest(kSignalFactoryReset, value);
}

bool ciCanApplication::udsFactoryReset(int errorCode)
{
    qInfo() << "udsFactoryReset = " << errorCode;
    sendFactoryResetIcanSignal(1);
    return false;
}

void ciCanApplication::methSendFactoryResetStarted()
{
    qInfo() << "methSendFactoryResetStarted";
    sendFactoryResetIcanSignal(1);
}

void ciCanApplication::methSendFactoryResetFinished(int errorCode)
{
    qInfo() << "methSendFactoryResetFinished = " << errorCode;
    sendFactoryResetIcanSignal(2);
}

// ---- socket lock ----

bool ciCanApplication::methLockUnlockConnector(bool lock)
{
    if (m_signals.uintValue(kSignalLockConfigStat) != 0) {
        sendRequest(kSignalChargeLock, lock ? 1 : 0);
        return true;
    }
    qWarning().noquote().nospace() << "[ciCanApplication] Could not " << (lock ? "lock" : "unlock")
                                   << " connector with unequipped lock";
    return false;
}

void ciCanApplication::setPropIcanSocketLockConfig(uint value)
{
    const uint equipped = m_signals.uintValue(kSignalLockConfigStat);
    if (equipped != 0)
        sendRequest(kSignalSocketLockConfig, value);
    else
        qWarning().noquote().nospace() << "[ciCanApplication] Could not set socket lock in state " << equipped;
}

void ciCanApplication::methICanChangSocketoutletConfigState(const QString& name)
{
    if (name == QLatin1String("whenCableDetected"))
        setPropIcanSocketLockConfig(1);
    else if (name == QLatin1String("duringCharging"))
        setPropIcanSocketLockConfig(2);
}

// ---- temperature feed ----

void ciCanApplication::sendTemperatureUpdateToPwr()
{
    // The read runs in a worker with a bound below the period, so a hung thermal service
    // never holds the bus interface; a read still running skips this turn.
    if (m_thermalBusy->exchange(true))
        return;
    if (!m_thermalWorker) {
        m_thermalWorker = std::make_unique<QThreadPool>();
        m_thermalWorker->setMaxThreadCount(1);
    }
    // One proxy serves every read, made on this thread: one made per read cost the bus a name
    // lookup and a match rule added and removed at every turn. A lost bus is opened afresh
    // next time rather than reused dead.
    if (m_thermalProxy && !m_thermalProxy->connection().isConnected()) {
        const QString name = m_thermalProxy->connection().name();
        m_thermalProxy.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    if (!m_thermalProxy) {
        m_thermalProxy = std::make_unique<frostLineDbusInterface>(
            frostLineDbusInterface::staticInterfaceName(), QStringLiteral("/"),
            QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("/")));
    }
    m_thermalProxy->setTimeout(m_timings.thermalReadMs);
    // The destructor waits for the worker, so the application and its proxy outlive every read.
    ciCanApplication* self = this;
    const auto busy = m_thermalBusy;
    const frostLineDbusInterface* proxy = m_thermalProxy.get();
    m_thermalWorker->start([self, busy, proxy] {
        QString json;
        bool answered = proxy->connection().isConnected();
        if (answered) {
            // Only a failed read means the service is not there; a value that is no text
            // is an answer all the same and reads as empty text.
            const QVariant value = quorra::proxyPropertyAs(*proxy, "getTemperatures", QMetaType::QVariant);
            answered = !quorra::lastPropertyError().isValid();
            json = quorra::proxyConverted(value, QMetaType::QString).toString();
        }
        if (!answered)
            qCritical() << "[CPowerController] therm not responding!";
        // Handed over before the next turn may start, so the turns' values keep their order.
        if (answered)
            QMetaObject::invokeMethod(self, "onTemperaturesRead", Qt::QueuedConnection, Q_ARG(QString, json));
        busy->store(false);
    });
}

void ciCanApplication::onTemperaturesRead(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    FrostLine::Data::CThermoTemperatures temperatures;
    if (!document.isObject() || !temperatures.Deserialize(document.object()))
        return;
    sendRequest(kSignalTempDevice, scaledReading((temperatures.DevTempSensor + 55) * 10));
    sendRequest(kSignalTempHmi, scaledReading((temperatures.HmiBoardTemp + 55) * 10));
    sendRequest(kSignalHumidity, scaledReading(temperatures.DevHumiSensor * 10));
}
