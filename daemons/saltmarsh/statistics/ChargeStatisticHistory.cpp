#include "ChargeStatisticHistory.h"

#include "CDBusApplication.h"
#include "TimeText.h"
#include "store/iDatabase.h"

#include "jsonkeys.h"
#include "jsonkeys/jsonkeys_Permira.h"
#include "types/sysctrl/CTimeInformation.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

namespace keys = jsonkeys_WebServer::jsonkeys_chargingHistory;
namespace totals = jsonkeys_WebServer::jsonkeys_cumulativeCharging;
namespace car = jsonkeys_Permira::json_WhitelistItem::json_ConnectedCarInfo;

const QString kTotalsKey = QStringLiteral("totalChargingDetails");
const QString kTempKey = QStringLiteral("tempChargingSession");
constexpr int kMaxRemainingSeconds = 13400000;

QString stateName(int state)
{
    static const char* const names[] = {"Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished"};
    return state >= 0 && state <= 6 ? QString::fromLatin1(names[state]) : QString();
}

QString jsonText(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }
QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

template <typename T> bool changed(T& member, const T& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

bool changed(double& member, double value)
{
    if (ChargeStatisticHistory::sameDouble(member, value))
        return false;
    member = value;
    return true;
}

QJsonObject costObject(double value)
{
    return QJsonObject{{keys::chargingCost::value, value}, {keys::chargingCost::unit, QStringLiteral("Euro")}};
}

} // namespace

ChargeStatisticHistory::ChargeStatisticHistory(PersClient::iVaultClient& persistency, CDBusApplication& application,
                                               iDatabase& store, tBusLink<CTimeSyncDBusInterface>& timeSync,
                                               QObject* parent)
    : QObject(parent)
    , m_persistency(persistency)
    , m_application(application)
    , m_store(store)
    , m_timeSync(timeSync)
    , m_collector(this)
    , m_sessionTimer(this)
    , m_secondsTimer(this)
{
    m_sessionTimer.setObjectName(QStringLiteral("SessionTimer"));
    m_sessionTimer.setInterval(10000);
    connect(&m_sessionTimer, &QTimer::timeout, this, &ChargeStatisticHistory::onCurrentSessionTimeout);
    m_secondsTimer.setObjectName(QStringLiteral("SecondsTimer"));
    m_secondsTimer.setInterval(1000);
    connect(&m_secondsTimer, &QTimer::timeout, this, &ChargeStatisticHistory::onSecondTimeout);
    connect(&m_application, &CDBusApplication::signalClearChargeHistory, this, &ChargeStatisticHistory::onClearHistory);
    initDefaultValues();
}

ChargeStatisticHistory::~ChargeStatisticHistory()
{
    qInfo().noquote() << "virtual ChargeStatisticHistory::~ChargeStatisticHistory()";
}

void ChargeStatisticHistory::setIntervals(int secondsMs, int sessionMs)
{
    m_secondsTimer.setInterval(secondsMs);
    m_sessionTimer.setInterval(sessionMs);
}

bool ChargeStatisticHistory::sameDouble(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

QString ChargeStatisticHistory::hms(qint64 seconds)
{
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3").arg(two(seconds / 3600), two(seconds / 60 % 60), two(seconds % 60));
}

// The property setters store and notify only on a change.
void ChargeStatisticHistory::setSessionId(qint64 v) { if (changed(m_sessionId, v)) Q_EMIT sessionIdChanged(v); }
void ChargeStatisticHistory::setPcid(const QString& v) { if (changed(m_pcid, v)) Q_EMIT pcidChanged(v); }
void ChargeStatisticHistory::setVehicleBrand(const QString& v) { if (changed(m_vehicleBrand, v)) Q_EMIT vehicleBrandChanged(v); }
void ChargeStatisticHistory::setVehicleModel(const QString& v) { if (changed(m_vehicleModel, v)) Q_EMIT vehicleModelChanged(v); }
void ChargeStatisticHistory::setVehicleName(const QString& v) { if (changed(m_vehicleName, v)) Q_EMIT vehicleNameChanged(v); }
void ChargeStatisticHistory::setAccount(const QString& v) { if (changed(m_account, v)) Q_EMIT accountChanged(v); }
void ChargeStatisticHistory::setStartTime(const QDateTime& v) { if (changed(m_startTime, v)) Q_EMIT startTimeChanged(v); }
void ChargeStatisticHistory::setEndTime(const QDateTime& v) { if (changed(m_endTime, v)) Q_EMIT endTimeChanged(v); }
void ChargeStatisticHistory::setDuration(int v) { if (changed(m_duration, v)) Q_EMIT durationChanged(v); }
void ChargeStatisticHistory::setClockSrc(const QString& v) { if (changed(m_clockSrc, v)) Q_EMIT clockSrcChanged(v); }
void ChargeStatisticHistory::setEnergySumKwh(double v) { if (changed(m_energySumKwh, v)) Q_EMIT energySumKwhChanged(v); }
void ChargeStatisticHistory::setSelfEnergy(double v) { if (changed(m_selfEnergy, v)) Q_EMIT selfEnergyChanged(v); }
void ChargeStatisticHistory::setStartSoC(int v) { if (changed(m_startSoC, v)) Q_EMIT startSoCChanged(v); }
void ChargeStatisticHistory::setEndSoC(int v) { if (changed(m_endSoC, v)) Q_EMIT endSoCChanged(v); }
void ChargeStatisticHistory::setCosts(double v) { if (changed(m_costs, v)) Q_EMIT costsChanged(v); }
void ChargeStatisticHistory::setCharginType(const QString& v) { if (changed(m_charginType, v)) Q_EMIT charginTypeChanged(v); }

void ChargeStatisticHistory::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case 0: hemsDeviceChanged(); break;
    case 3: hemsBillingSummary(); break;
    case 5: applyConnectedCar(); break;
    case 16: onChargingState(); break;
    case 18: onPowerStatusEVChanged(); break;
    case 19: onVASChanged(m_store.getVasAvailable()); break;
    case 24:
        // The SECC counts a session's time in when its charge stops, mostly a while before the
        // unplug ends the session: with an external meter the register of that moment comes with
        // it, not a second later. Without one the energy stays that of the finished sessions,
        // to which the OCPP daemons add the running session's.
        if (collecting())
            takeMeterRegister();
        m_lifetimeTime = m_store.getCumulativeChargeDuration();
        storeLifetimeTotals();
        break;
    case 25:
    case 26:
    case 27: followMeterTotal(); break;
    case 9: lowerMeterStart(); break;
    case 28:
        // The SECC's session and state are read: a session kept from before the start is resumed
        // or written, and a charge the start-up did not see yet is recorded now.
        if (!settleInterrupted() && !collecting() && m_store.getSeccKnown() && m_store.getChargeState() == 5)
            startOnStartup();
        break;
    case 29: onSeccLeft(); break;
    default: break;
    }
}

void ChargeStatisticHistory::onChargingState()
{
    const int state = m_store.getChargeState();
    qInfo().noquote() << "void ChargeStatisticHistory::onChargingState()" << "state: " << stateName(state)
                      << "data.session:" << m_data.sessionId;
    // A session kept from before the start is the SECC's running one or it is over: that is
    // settled first, on the SECC's whole read. Until that read a session is not begun either:
    // one that runs already is taken with the SECC's figures of it (update 28).
    if (!m_store.getSeccKnown() || (m_interrupted && settleInterrupted())) {
        m_application.setchargeState(uint(state));
        return;
    }
    // Any state of the SECC's next run: the session it left is over, its next one is its own.
    if (m_seccLeft && collecting()) {
        qInfo().noquote() << "[ChargeStatisticHistory] The SECC is back: session" << m_data.sessionId << "ends";
        _stopChargeDataCollection();
        _resetChargeDataCollection();
    }
    if (state == 0 || state == 2) {
        if (collecting()) {
            _stopChargeDataCollection();
            _resetChargeDataCollection();
        }
        m_registerAtPlug = -1;
    } else if (state == 5) {
        if (!collecting()) {
            // A kept session still waiting for the meter is the one before this: its line first.
            settleInterrupted(true);
            _startChargeDataCollection(0, energyBeforeActive());
            onSecondTimeout();
        } else {
            qInfo().noquote() << "onChargingState - Data collection timer already active";
        }
    } else {
        // The first state of a plugged car before its Active: a restarted SECC may come back at
        // Established or Idle without a Connecting of its own.
        if (!collecting() && m_registerAtPlug < 0 && state != 6)
            m_registerAtPlug = m_store.getUseExternalMetering() && m_store.getEnergyMeterImported() > 0 ? m_store.getEnergyMeterImported() : -1;
        qWarning().noquote() << "Unhandled SECCChargingState:" << stateName(state);
    }
    m_application.setchargeState(uint(state));
}

void ChargeStatisticHistory::_startChargeDataCollection(int chargedBefore, double energyBefore)
{
    qInfo().noquote() << "void ChargeStatisticHistory::_startChargeDataCollection()";
    const QDateTime now = QDateTime::currentDateTime();
    m_data.startTime = saltmarsh::isoWithOffset(now.addSecs(-chargedBefore));
    m_data.endTime.clear();
    m_data.duration = 0;
    // What the record held is the last session's (or the file's newest line): the new one is
    // kept at once with the SECC's figures of it.
    m_data.energy = m_demoMode ? 0 : std::max(0.0, m_store.getSessionEnergy());
    m_data.endSoC = 0;
    m_data.selfEnergy = 0;
    m_data.brand.clear();
    m_data.model.clear();
    m_data.vehicleName.clear();
    m_data.sessionId = m_store.getActiveSession();
    m_resumed = false;
    m_startBeforeActiveOpen = true;
    collectSession(true, energyBefore);
}

// The SECC still runs the session that persistency kept from before the start: it goes on
// with its own start, meter start and energy, and stays one line of the history.
void ChargeStatisticHistory::_resumeChargeDataCollection(const ChargeSessionData& kept)
{
    qInfo().noquote() << "[ChargeStatisticHistory] Resume running session" << kept.sessionId << "started" << kept.startTime;
    _resetChargeDataCollection();
    // What a history line keeps of the session; the rest is read again.
    m_data.sessionId = kept.sessionId;
    m_data.startTime = kept.startTime;
    m_data.meterStart = kept.meterStart;
    m_data.meterEnd = kept.meterEnd;
    // The SECC's figures of the session are read by now.
    m_data.energy = m_demoMode ? kept.energy : m_store.getSessionEnergy();
    m_data.duration = kept.duration;
    m_data.authCause = kept.authCause;
    m_data.authToken = kept.authToken;
    m_data.brand = kept.brand;
    m_data.model = kept.model;
    m_data.vehicleName = kept.vehicleName;
    m_data.cost = kept.cost;
    m_data.endSoC = 0;
    m_resumed = true;
    collectSession(false);
    onSecondTimeout();
}

void ChargeStatisticHistory::collectSession(bool fresh, double energyBefore)
{
    m_seccRun = m_store.getSeccRun();
    m_seccLeft = false;
    applyConnectedCar();
    m_data.clockSource = clockSource();
    m_hemsAvailable = m_store.getHemsAvailable();
    m_data.chargingType = QStringLiteral("AC");
    readCost();
    onPowerStatusEVChanged();
    readAuthorization();
    m_meterStartPending = false;
    if (fresh) {
        m_data.meterStart = m_store.getUseExternalMetering() ? std::max(0.0, meterTotalKWh() - energyBefore / 1000) : 0;
        // Right after a start the meter's register, or whether there is a meter, may not be read
        // yet: the meter start is then taken from the first reading, less what the SECC counted.
        m_meterStartPending = !m_store.getMeteringKnown() || (m_store.getUseExternalMetering() && m_store.getEnergyMeterImported() <= 0);
    }
    setPcid(m_data.pcid);
    setDuration(m_data.duration);
    setEnergySumKwh(m_data.energy);
    setStartTime(QDateTime::fromString(m_data.startTime, Qt::ISODate));
    setVehicleBrand(m_data.brand);
    setVehicleModel(m_data.model);
    setClockSrc(m_data.clockSource);
    setCharginType(m_data.chargingType);
    setSelfEnergy(m_data.selfEnergy);
    setEndSoC(m_data.endSoC);
    setEndTime(QDateTime());
    setSessionId(m_data.sessionId);
    setVehicleName(m_data.vehicleName);
    publishSnapshot();
    // Kept at once, not only after the first period: a restart in the session's first seconds
    // finds it and goes on with its start and meter start.
    keepRunningSession();
    m_sessionTimer.start();
}

// Whether the kept session is the one the SECC runs: the same session id in a state that has
// not ended it. Otherwise it ended while the daemon was down and its line is written with what
// is known of its end (`endKeptSession`), once the meter has given its register: with `now`
// at once, as known. True when it was resumed.
bool ChargeStatisticHistory::settleInterrupted(bool now)
{
    if (!m_interrupted || !m_store.getSeccKnown())
        return false;
    const int state = m_store.getChargeState();
    if (m_interrupted->sessionId == m_store.getActiveSession() && state != 0 && state != 2) {
        const ChargeSessionData kept = *m_interrupted;
        m_interrupted.reset();
        _resumeChargeDataCollection(kept);
        return true;
    }
    const bool meterRead = m_store.getMeteringKnown() && (!m_store.getUseExternalMetering() || m_store.getEnergyMeterImported() > 0);
    if (!meterRead && !now)
        return false;
    ChargeSessionData ended = *m_interrupted;
    m_interrupted.reset();
    endKeptSession(ended);
    qInfo().noquote() << "[ChargeStatisticHistory] Session" << ended.sessionId << "ended while the daemon was down after"
                      << ended.duration << "s charged and" << ended.energy << "Wh";
    // A session begun since keeps itself under the same key: that copy stays.
    if (m_collector.writeSession(ended) && !collecting())
        m_persistency.deleteRecord(kTempKey);
    publishHistory();
    return false;
}

// The end of a kept session that ended while the daemon was down, as the stop would have
// taken it. An SECC that ended it and has begun nothing since still holds its figures (its
// energy and charged time stay until the next plug-in, and are not below what was kept): they
// are the session's. One that has left the bus since, or runs another session, holds none of
// it: the kept figures stand, and with an external meter the energy is what the meter counted
// from the session's start to its end, as the CSMS bills it. The end register is the meter's,
// less what a session the SECC runs now has counted of it.
void ChargeStatisticHistory::endKeptSession(ChargeSessionData& kept)
{
    const int state = m_store.getChargeState();
    const double energy = m_store.getSessionEnergy();
    const int charged = m_store.getChargeSessionTimeCharged();
    const bool ended = state == 0 || state == 2;
    const bool holdsIt = ended && energy >= 0 && energy + 0.5 >= kept.energy && charged >= kept.duration;
    const bool external = m_store.getUseExternalMetering() && m_store.getEnergyMeterImported() > 0;
    if (external) {
        const double since = !ended ? std::max(0.0, energy) / 1000 : 0;
        kept.meterEnd = std::max(kept.meterEnd, meterTotalKWh() - since);
    }
    if (holdsIt) {
        kept.energy = energy;
        kept.duration = charged;
    } else if (external && kept.meterStart > 0 && kept.meterEnd >= kept.meterStart) {
        kept.energy = (kept.meterEnd - kept.meterStart) * 1000;
    }
}

// What the SECC has counted of the session by its Active, as far as the meter has counted since
// the plug-in: after a restart of the SECC the vehicle may draw before the SECC says Active, and
// the meter start is the register less that. Nothing when the plug-in was not seen.
double ChargeStatisticHistory::energyBeforeActive()
{
    const double reading = m_store.getEnergyMeterImported();
    if (m_registerAtPlug < 0 || !m_store.getUseExternalMetering() || reading <= 0)
        return 0;
    return std::clamp(m_store.getSessionEnergy(), 0.0, std::max(0.0, reading - m_registerAtPlug));
}

// The SECC's figure of what a vehicle drew before the Active of a restarted SECC may come after
// that Active, and the register and the SECC's figure come apart, either one first: the meter
// start is the lowest register less the SECC's figure seen in the session, never below the
// register at the plug-in, so a session without such a draw keeps its start.
void ChargeStatisticHistory::lowerMeterStart()
{
    if (!m_startBeforeActiveOpen || !collecting() || m_meterStartPending || !m_store.getUseExternalMetering()
        || m_store.getSessionEnergy() <= 0)
        return;
    // Lower by more than a rounding's worth: the same register less the same draw may come out a
    // hair below the start it gave before.
    const double start = std::max(0.0, meterTotalKWh() - energyBeforeActive() / 1000);
    if (start < m_data.meterStart - 1e-7) {
        m_data.meterStart = start;
        keepRunningSession();
    }
}

// The SECC's session began before this start and none was kept of it: it began as long ago as
// the SECC has charged it, at the register less the energy it has counted since.
void ChargeStatisticHistory::startOnStartup()
{
    qInfo().noquote() << "[ChargeStatisticHistory] Start History on Startup - Car already connected";
    const int charged = std::max(0, m_store.getChargeSessionTimeCharged());
    const double energy = std::max(0.0, m_store.getSessionEnergy());
    qInfo().noquote() << "[ChargeStatisticHistory] The SECC's session" << m_store.getActiveSession() << "has charged" << charged
                      << "s and counted" << energy << "Wh";
    settleInterrupted(true);
    _resetChargeDataCollection();
    _startChargeDataCollection(charged, energy);
    onSecondTimeout();
}

// The SECC left the bus during the session. Started again, it counts a session of its own from
// nothing (its energy and charged time restart with it): this session keeps what the SECC had
// counted of it when it left, and it ends with the SECC's next run.
void ChargeStatisticHistory::onSeccLeft()
{
    if (!collecting() || m_seccLeft || m_store.getSeccRun() == m_seccRun)
        return;
    const QJsonObject left = m_store.getSeccLeft();
    m_seccLeft = true;
    if (!m_demoMode && left.value(QLatin1String("energy")).toDouble() >= 0)
        m_data.energy = left.value(QLatin1String("energy")).toDouble();
    m_data.duration = std::max(m_data.duration, left.value(QLatin1String("charged")).toInt());
    qInfo().noquote() << "[ChargeStatisticHistory] The SECC left during session" << m_data.sessionId << "after"
                      << m_data.duration << "s charged and" << m_data.energy << "Wh";
    setDuration(m_data.duration);
    setEnergySumKwh(m_data.energy);
    keepRunningSession();
}

void ChargeStatisticHistory::onSecondTimeout()
{
    // Once the SECC has left, its session's figures stand as they were then.
    if (m_demoMode) {
        m_data.energy += 0.4;
    } else if (!m_seccLeft) {
        m_data.energy = m_store.getSessionEnergy();
        readCost();
    }
    // Halves away from zero upwards: 12.5 gives 13, -0.5 gives 0.
    m_data.solarEnergyShare = int(std::floor(m_store.getSelfProducedEnergyPercentage() + 0.5));
    if (!m_seccLeft)
        m_data.duration = m_store.getChargeSessionTimeCharged();
    if (m_data.clockSource == QLatin1String("INVALID") && m_store.getTimeSynchronised() != 0) {
        const QDateTime start = QDateTime::currentDateTime().addSecs(-m_data.duration);
        m_data.startTime = saltmarsh::isoWithOffset(start);
        setStartTime(QDateTime::fromString(m_data.startTime, Qt::ISODate));
        Q_EMIT timeSyncAcquired();
    }
    m_data.endTime = saltmarsh::isoWithOffset(QDateTime::fromString(m_data.startTime, Qt::ISODate).addSecs(m_data.duration));
    readAuthorization();
    setCosts(m_data.cost);
    setDuration(m_data.duration);
    setEndSoC(m_data.endSoC);
    setStartSoC(m_data.startSoC);
    setEnergySumKwh(m_data.energy);
    setClockSrc(m_data.clockSource);
    if (!m_secondsTimer.isActive()) {
        qInfo().noquote() << "[ChargeHistory] Activate history data read timer";
        m_secondsTimer.start();
    }
}

void ChargeStatisticHistory::onCurrentSessionTimeout()
{
    publishSnapshot();
    keepRunningSession();
}

void ChargeStatisticHistory::keepRunningSession()
{
    // A demo session is never kept: it would reach the history file after a restart.
    if (m_demoMode) {
        m_persistency.deleteRecord(kTempKey);
        return;
    }
    // The register so far, and the SECC's figure as of now, so that the kept line's registers
    // tell its energy like a written one (a figure a second older reads as registers in Wh).
    if (m_store.getUseExternalMetering() && m_store.getEnergyMeterImported() > 0)
        m_data.meterEnd = meterTotalKWh();
    if (collecting() && !m_seccLeft && m_store.getSessionEnergy() > m_data.energy)
        m_data.energy = m_store.getSessionEnergy();
    m_persistency.storeValue(kTempKey, CSVDataCollector::sessionLine(m_data), true, true, PersClient::MetadataSurviveFlagType(0));
}

void ChargeStatisticHistory::_stopChargeDataCollection()
{
    qInfo().noquote() << "void ChargeStatisticHistory::_stopChargeDataCollection()";
    m_meterStartPending = false;
    m_startBeforeActiveOpen = false;
    m_registerAtPlug = -1;
    m_secondsTimer.stop();
    m_sessionTimer.stop();
    if (!m_seccLeft) {
        m_data.duration = m_store.getChargeSessionTimeCharged();
        m_data.energy = m_store.getSessionEnergy();
        readCost();
    }
    m_data.clockSource = clockSource();
    m_data.endTime = saltmarsh::isoWithOffset(m_startTime.addSecs(m_data.duration));
    readAuthorization();
    m_data.meterEnd = meterTotalKWh();
    // The SECC left during the session and counts none of it any more: with a meter the session
    // has what the meter counted from its start, as the CSMS bills it.
    if (m_seccLeft && !m_demoMode && m_store.getUseExternalMetering() && m_data.meterStart > 0 && m_data.meterEnd >= m_data.meterStart)
        m_data.energy = (m_data.meterEnd - m_data.meterStart) * 1000;
    m_seccLeft = false;
    setEndSoC(m_data.endSoC);
    setDuration(m_data.duration);
    setEnergySumKwh(m_data.energy);
    setEndTime(QDateTime::fromString(m_data.endTime, Qt::ISODate));
    setCosts(m_data.cost);
    setClockSrc(m_data.clockSource);
    // The running session's copy in persistency goes once its line is in the file, so a
    // restart does not add it a second time.
    if (m_demoMode || m_collector.writeSession(m_data))
        m_persistency.deleteRecord(kTempKey);
    publishHistory();
    if (!m_store.getUseExternalMetering()) {
        m_lifetimeEnergy += m_data.energy;
        m_energyKnown = true;
    } else {
        takeMeterRegister();
    }
    m_lifetimeTime = m_store.getCumulativeChargeDuration();
    storeLifetimeTotals();
    publishSnapshot();
}

void ChargeStatisticHistory::_resetChargeDataCollection()
{
    qInfo().noquote() << "void ChargeStatisticHistory::_resetChargeDataCollection()";
    const ChargeSessionData kept = m_data;
    m_data = ChargeSessionData();
    m_data.sessionId = 0;
    m_data.clockSource = QStringLiteral("INVALID");
    m_data.chargingType = QStringLiteral("AC");
    m_data.startSoC = -1;
    m_data.endSoC = -1;
    m_data.startTime = kept.startTime;
    m_data.authCause = kept.authCause;
    m_data.vehicleUri = kept.vehicleUri;
    m_data.authToken = kept.authToken;
    m_data.meterStart = kept.meterStart;
    m_data.meterEnd = kept.meterEnd;
    setPcid(m_data.pcid);
    setDuration(m_data.duration);
    setEnergySumKwh(m_data.energy);
    setStartSoC(m_data.startSoC);
    setStartTime(QDateTime());
    setVehicleBrand(m_data.brand);
    setVehicleModel(m_data.model);
    setVehicleName(m_data.vehicleName);
    setClockSrc(m_data.clockSource);
    setCharginType(m_data.chargingType);
    setCosts(m_data.cost);
    setSelfEnergy(m_data.selfEnergy);
    setEndSoC(m_data.endSoC);
    setEndTime(QDateTime());
    setSessionId(0);
    _resetVasDataCollection();
}

void ChargeStatisticHistory::_resetVasDataCollection()
{
    qInfo().noquote() << "void ChargeStatisticHistory::_resetVasDataCollection()";
    m_data.soc = 0;
    m_data.curPowerRange = 0;
    m_data.chargingRate = 0;
    m_data.evTargetSoc = 0;
    m_remainingSeconds = 0;
    m_data.endOfChargeTime.clear();
}

void ChargeStatisticHistory::readCost()
{
    const QJsonValue cost = m_store.getCurrentCost().value(QLatin1String("Cost"));
    if (cost.isDouble()) {
        qInfo().noquote() << "[chargeHistory] Cost is valid";
        m_data.cost = cost.toDouble();
        m_data.costValid = true;
    } else {
        m_data.cost = -1;
        m_data.costValid = false;
    }
}

void ChargeStatisticHistory::hemsDeviceChanged()
{
    m_hemsAvailable = m_store.getHemsAvailable();
    if (m_hemsAvailable)
        qWarning().noquote() << "HEMS is available - use cost from HEMS";
}

void ChargeStatisticHistory::hemsBillingSummary()
{
    // The cost always comes from the SECC; the bill is only read.
    (void)m_store.getHemsBillingSummary();
}

void ChargeStatisticHistory::applyConnectedCar()
{
    const QJsonObject details = m_store.getConnectedCarDetails();
    const auto text = [&](const QString& key, QString& field) {
        if (details.value(key).isString())
            field = details.value(key).toString();
    };
    text(car::jsonkey_Brand, m_data.brand);
    text(car::jsonkey_Model, m_data.model);
    text(car::jsonkey_PCID, m_data.pcid);
    if (details.value(car::jsonkey_isInWhitelist).isBool())
        m_data.isInWhitelist = details.value(car::jsonkey_isInWhitelist).toBool();
    text(car::jsonkey_UserDefinedName, m_data.vehicleName);
    qInfo().noquote() << "Brand:" << m_data.brand << "Model:" << m_data.model << "Name:" << m_data.vehicleName
                      << "PCID:" << m_data.pcid << "Whitelist: " << (m_data.isInWhitelist ? "true" : "false");
}

void ChargeStatisticHistory::readAuthorization()
{
    if (m_store.getChargeState() == 0) {
        qInfo().noquote() << "Unplugged state, Omit default or in between transitions and get data in valid charging states";
        return;
    }
    const QJsonObject auth = m_store.getAuthInfo();
    // The authorization daemon said nothing of a resumed session since the start (it may have
    // ended its authorization while this daemon was down): the session keeps its kept card.
    if (m_resumed && auth.isEmpty())
        return;
    m_data.authCause = auth.value(keys::authCause).toString();
    m_data.vehicleUri = auth.value(keys::vehicleUri).toString();
    m_data.authToken = auth.value(keys::authToken).toString();
}

QString ChargeStatisticHistory::clockSource()
{
    CTimeSyncDBusInterface& proxy = m_timeSync.getRef();
    if (!proxy.isValid())
        return QStringLiteral("INVALID");
    const QJsonDocument document = QJsonDocument::fromJson(proxy.timeInformation().toUtf8());
    if (!document.isObject())
        return QStringLiteral("INVALID");
    sysCtrl::timesync::data::CTimeInformation info;
    info.Deserialize(document.object());
    return info.TimeSourceString.isEmpty() ? QStringLiteral("INVALID") : info.TimeSourceString;
}

void ChargeStatisticHistory::onPowerStatusEVChanged()
{
    const QJsonObject status = m_store.getPowerStatusEV();
    const auto integer = [&](const char* key, int& field) {
        const QJsonValue value = status.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            field = value.toInt();
    };
    integer("Soc", m_data.soc);
    integer("curPowerRange", m_data.curPowerRange);
    integer("ChargingRate", m_data.chargingRate);
    integer("EVTargetSoc", m_data.evTargetSoc);
    const QJsonValue end = status.value(QLatin1String("EndOfChargeTime"));
    if (end.isString()) {
        m_data.endOfChargeTime = end.toString();
        const QDateTime at = QDateTime::fromString(m_data.endOfChargeTime, Qt::ISODate).toUTC();
        const qint64 left = at.isValid() ? QDateTime::currentDateTimeUtc().secsTo(at) : 0;
        m_remainingSeconds = int(std::clamp<qint64>(left, 0, kMaxRemainingSeconds));
    }
}

void ChargeStatisticHistory::onVASChanged(bool changed)
{
    qInfo().noquote() << "void ChargeStatisticHistory::onVASChanged(bool)" << "changed:" << (changed ? "true" : "false");
    if (changed == m_vasActive)
        return;
    m_vasActive = changed;
    if (!changed)
        _resetVasDataCollection();
}

void ChargeStatisticHistory::publishSnapshot()
{
    QJsonObject snapshot{
        {keys::brand, m_data.brand},
        {keys::model, m_data.model},
        {keys::startTime, m_data.startTime},
        {keys::enerygsum, m_data.energy},
        {keys::soc, m_data.soc},
        {keys::endSOC, m_data.evTargetSoc},
        {keys::solarEnergyShare, m_data.solarEnergyShare},
        {keys::totalRange, m_data.curPowerRange},
        {keys::endOfChargeTime, saltmarsh::nowIso()},
        {keys::chargingRate, m_data.chargingRate},
        {keys::remainingChargingTime, hms(m_remainingSeconds)},
        {keys::authCause, m_data.authCause},
        {keys::vehicleUri, m_data.vehicleUri},
        {keys::vehicleName, m_data.vehicleName},
        {keys::chargingCostKey, m_data.costValid ? QJsonValue(costObject(m_data.cost)) : QJsonValue(QJsonValue::Null)},
    };
    m_store.setChargingSession(snapshot);
    m_application.setChargingSession();
}

void ChargeStatisticHistory::publishHistory()
{
    const QString lines = m_collector.readLastSessions();
    m_history = QJsonArray();
    for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(';'));
        bool isSession = false;
        f.value(0).trimmed().toLongLong(&isSession);
        // A line whose first field is no session id (a header, a broken line) is never shown.
        if (f.size() < 12 || !isSession)
            continue;
        const auto text = [](QString field) { return field.remove(QLatin1Char('"')); };
        const auto number = [](const QString& field) { return field.trimmed().toDouble(); };
        QJsonObject entry{{keys::sessionID, text(f[0])},
                          {keys::startTime, text(f[1])},
                          {keys::enerygsum, number(f[4])},
                          {keys::duration, hms(qint64(number(f[5])))},
                          {keys::authCause, text(f[6])},
                          {keys::brand, text(f[8])},
                          {keys::model, text(f[9])},
                          {keys::vehicleName, text(f[10])},
                          {keys::authToken, text(f[7])},
                          {keys::meterStart, number(f[2])},
                          {keys::meterStop, number(f[3])}};
        if (!sameDouble(number(f[11]), -1))
            entry.insert(keys::chargingCostKey, costObject(number(f[11])));
        m_history.append(entry);
    }
    m_store.setChargingHistory(m_history);
    Q_EMIT m_application.chargingHistoryChanged(jsonText(m_history));
}

// The meter gives its register in Wh; the session record, and so the history file and the
// published history, hold it in kWh.
double ChargeStatisticHistory::meterTotalKWh()
{
    return m_store.getUseExternalMetering() ? m_store.getEnergyMeterImported() / 1000 : 0;
}

// With an external meter the lifetime energy is its register, once it has given one.
void ChargeStatisticHistory::takeMeterRegister()
{
    const double reading = m_store.getEnergyMeterImported();
    if (!m_store.getUseExternalMetering() || reading <= 0)
        return;
    m_lifetimeEnergy = reading;
    m_energyKnown = true;
}

void ChargeStatisticHistory::followMeterTotal()
{
    settleInterrupted();
    if (m_meterStartPending && collecting() && m_store.getMeteringKnown()) {
        const bool external = m_store.getUseExternalMetering();
        if (!external || m_store.getEnergyMeterImported() > 0) {
            m_meterStartPending = false;
            m_data.meterStart = external ? std::max(0.0, meterTotalKWh() - std::max(0.0, m_store.getSessionEnergy()) / 1000) : 0;
            keepRunningSession();
        }
    }
    lowerMeterStart();
    if (learnLifetimeEnergy())
        storeLifetimeTotals();
}

// With an external meter the lifetime energy is the meter's register, which often comes after
// the start: until then the persisted total stands, and without one the energy is not known.
// Once known, the register is followed between sessions only (a session ends with the register
// of its end). Internal metering counts on from the persisted total, from 0 on a new station,
// once the co-processor has said that the metering is internal. True when something changed.
bool ChargeStatisticHistory::learnLifetimeEnergy()
{
    if (!m_store.getUseExternalMetering()) {
        if (m_energyKnown || !m_store.getMeteringKnown())
            return false;
        m_energyKnown = true;
        return true;
    }
    if (m_energyKnown && collecting())
        return false;
    const double reading = m_store.getEnergyMeterImported();
    if (reading <= 0 || (m_energyKnown && reading == m_lifetimeEnergy))
        return false;
    m_lifetimeEnergy = reading;
    m_energyKnown = true;
    return true;
}

void ChargeStatisticHistory::storeLifetimeTotals()
{
    QJsonObject lifetime{{totals::time, m_lifetimeTime}};
    if (m_energyKnown)
        lifetime.insert(totals::energy, m_lifetimeEnergy);
    m_persistency.storeValue(kTotalsKey, jsonText(lifetime), true, true, PersClient::MetadataSurviveFlagType(0));
    m_store.setCumulativeCharging(lifetime);
    m_application.setcumulativeChargingDetails();
}

void ChargeStatisticHistory::initDefaultValues()
{
    QString stored;
    if (!m_persistency.read(kTotalsKey, stored, QString())) {
        qInfo().noquote() << "cumulativeChargingDetails is not available in Persistency";
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            qWarning().noquote() << "failed to parse cumulativeChargingDetails json document" << error.error;
        } else if (!document.isObject()) {
            qWarning().noquote() << "cumulativeChargingDetails not an object";
        } else {
            const QJsonObject lifetime = document.object();
            const QJsonValue energy = lifetime.value(totals::energy);
            if (!energy.isUndefined() && !energy.isNull()) {
                m_lifetimeEnergy = energy.toDouble();
                m_energyKnown = true;
            } else {
                qWarning().noquote() << "energy key not found in cumulative charging details";
            }
            const QJsonValue time = lifetime.value(totals::time);
            if (!time.isUndefined() && !time.isNull())
                m_lifetimeTime = time.toInt();
            else
                qWarning().noquote() << "time key not found in cumulativeCharging details";
        }
    }
    learnLifetimeEnergy();
    storeLifetimeTotals();

    publishHistory();
    // The record starts as the newest session of the file.
    const QString newest = m_collector.readLastSessions().section(QLatin1Char('\n'), 0, 0);
    if (!newest.isEmpty())
        CSVDataCollector::parseSessionLine(m_data, newest);

    QString aborted;
    if (!m_persistency.read(kTempKey, aborted, QString())) {
        qInfo().noquote() << "no temporary session found in persistency";
    } else {
        qInfo().noquote() << "found aborted charging session";
        if (aborted.isEmpty()) {
            qWarning().noquote() << "empty temporary session found.";
        } else {
            ChargeSessionData session;
            CSVDataCollector::parseSessionLine(session, aborted);
            // Kept by a writer that still put Wh in the registers; one meter counts on from the
            // newest line, so a start nearest its end in kWh is in kWh whatever the energy says.
            const bool nearerInKWh = m_data.meterEnd > 0
                                     && std::fabs(session.meterStart - m_data.meterEnd) <= std::fabs(session.meterStart / 1000 - m_data.meterEnd);
            if (CSVDataCollector::registerUnitOf(session) == CSVDataCollector::RegisterUnit::WattHours && !nearerInKWh) {
                session.meterStart /= 1000;
                session.meterEnd /= 1000;
            }
            if (session.sessionId == m_data.sessionId) {
                qInfo().noquote() << "found no new session in temporary persistency.";
                m_persistency.deleteRecord(kTempKey);
            } else {
                // Kept in persistency until it is resumed or written, should the daemon end first.
                m_interrupted = session;
            }
        }
    }

    if (!settleInterrupted() && !m_interrupted && m_store.getSeccKnown() && m_store.getChargeState() == 5)
        startOnStartup();
}

void ChargeStatisticHistory::onClearHistory()
{
    if (!m_collector.clear())
        qWarning().noquote() << "Failed to clear csv data on clear history";
}

void ChargeStatisticHistory::onFactoryReset()
{
    qInfo().noquote() << "void ChargeStatisticHistory::onFactoryReset()";
    m_interrupted.reset();
    if (!m_collector.clear())
        qWarning().noquote() << "Failed to clear csv data on factory reset";
    m_lifetimeEnergy = 0;
    m_lifetimeTime = 0;
    m_energyKnown = true;
    storeLifetimeTotals();
    publishHistory();
}

void ChargeStatisticHistory::onDemoModeChanged(bool demoMode) { m_demoMode = demoMode; }
