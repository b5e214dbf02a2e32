/*
 * Samples power, limits, limit reasons and cost while a car charges and strings the samples into a
 * curve for one session. Charge state changes start and end the recording; between them a timer
 * calls onUpdateTimer(), which fills the shared sample and hands it to appendAndPublish(). From
 * there the whole curve goes to the store, a short tail of it to the application as JSON text, and
 * a copy with a recording flag to persistency. restoreKept() reads that copy back on construction,
 * so that startRecording() can go on with the same session after a restart. The mutex guards the
 * sample, the times and the session id, which the getters copy out.
 */
#include "ChargeStatisticPowerCurve.h"

#include "CDBusApplication.h"
#include "ChargeStatisticHistory.h"
#include "TimeText.h"
#include "store/iDatabase.h"

#include "jsonkeys.h"
#include "jsonkeys/jsonkeys_Brannock.h"
#include "types/ican/ChargingRecords.h"
#include "types/saltmarsh/CPowerCurve.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

namespace curveKeys = jsonkeys_WebServer::jsonkeys_powercurve;
namespace icanPhases = jsonkeys_iCAN::json_currentChanged;
namespace reasonKeys = jsonkeys_Brannock::json_ChargeDataPowerLimitReason;
// Id of the store update that tells of a new charge state; onDatabaseUpdate() ignores the others.
constexpr int kChargeStateUpdate = 16;
const QString kKeptCurveKey = QStringLiteral("chargingPowerCurve");
const QLatin1String kKeptRecording("recording");
const QLatin1String kKeptCurve("curve");

// Name for the log only; a state outside 0 to 6 gives a null string instead of reading past the
// table.
QString curveStateName(int state)
{
    static const char* const names[] = {"Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished"};
    return state >= 0 && state <= 6 ? QString::fromLatin1(names[state]) : QString();
}

// Keeps the tail bounded: at kRecentPoints entries the oldest point goes before the new one is
// added.
void appendRecent(QJsonArray& recent, const QJsonObject& point)
{
    if (recent.size() >= ChargeStatisticPowerCurve::kRecentPoints)
        recent.removeFirst();
    recent.append(point);
}

} // namespace

// A positive intervalSeconds wins; zero or less takes the application's measurement interval. The
// persistency pointer may be null, and the curve then isn't kept across restarts.
ChargeStatisticPowerCurve::ChargeStatisticPowerCurve(ChargeStatisticHistory* history, CDBusApplication* application,
                                                     iDatabase* store, QObject* parent, int intervalSeconds,
                                                     PersClient::iVaultClient* persistency)
    : QObject(parent)
    , m_history(history)
    , m_application(application)
    , m_store(store)
    , m_persistency(persistency)
    , m_updateTimer(this)
    , m_interval(intervalSeconds > 0 ? intervalSeconds : application->measurementInterval())
{
    m_updateTimer.setObjectName(QStringLiteral("UpdateTimer"));
    connect(&m_updateTimer, &QTimer::timeout, this, &ChargeStatisticPowerCurve::onUpdateTimer);
    // Comes last because it already publishes the kept curve through the store and the
    // application.
    restoreKept();
}

// Stops sampling without endRecording(), so the kept record stays marked as recording and the next
// start can resume it.
ChargeStatisticPowerCurve::~ChargeStatisticPowerCurve() { m_updateTimer.stop(); }

// Codes without a case of their own, such as 0, 2 or 4, count as a hardware limit. A reason that
// isn't a number arrives here as 0 and ends there too.
QString ChargeStatisticPowerCurve::reasonText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("OVERLOAD_PROTECTION");
    case 3: return QStringLiteral("ICCPD_USER");
    case 5: return QStringLiteral("ICCPD_DERATING");
    default: return QStringLiteral("ICCPD_HW");
    }
}

// The member comes in by reference, so its value is first read by the copy in the return, while
// the mutex is held. The caller gets that copy and needs no lock. Must not be called with m_mutex
// already held.
template <typename T> T ChargeStatisticPowerCurve::locked(const T& member)
{
    QMutexLocker lock(&m_mutex);
    return member;
}

double ChargeStatisticPowerCurve::getAvailSelfGenPower() { return locked(m_sample.availableSelfPower); }
double ChargeStatisticPowerCurve::getCurrentEnergyCost() { return locked(m_sample.energyCost); }
double ChargeStatisticPowerCurve::getPowerL1() { return locked(m_sample.power[0]); }
double ChargeStatisticPowerCurve::getPowerL2() { return locked(m_sample.power[1]); }
double ChargeStatisticPowerCurve::getPowerL3() { return locked(m_sample.power[2]); }
double ChargeStatisticPowerCurve::getPowerLimitL1() { return locked(m_sample.limit[0]); }
double ChargeStatisticPowerCurve::getPowerLimitL2() { return locked(m_sample.limit[1]); }
double ChargeStatisticPowerCurve::getPowerLimitL3() { return locked(m_sample.limit[2]); }
QString ChargeStatisticPowerCurve::getPowerLimitReasonL1() { return locked(m_sample.reason[0]); }
QString ChargeStatisticPowerCurve::getPowerLimitReasonL2() { return locked(m_sample.reason[1]); }
QString ChargeStatisticPowerCurve::getPowerLimitReasonL3() { return locked(m_sample.reason[2]); }
QString ChargeStatisticPowerCurve::getStartTime() { return locked(m_startTime); }
qint64 ChargeStatisticPowerCurve::getSessionID() { return locked(m_sessionId); }
QString ChargeStatisticPowerCurve::getTimeStamp() { return locked(m_timeStamp); }

void ChargeStatisticPowerCurve::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId == kChargeStateUpdate)
        onChargingState();
}

// Active starts a recording unless the timer shows that one is running; Unplugged and Error end
// it. The other states leave it alone, so a session that goes Active, Idle, Active stays one curve
// and is sampled during the pause as well.
void ChargeStatisticPowerCurve::onChargingState()
{
    const int state = m_store->getChargeState();
    const QString name = curveStateName(state);
    qInfo().noquote() << "void ChargeStatisticPowerCurve::onChargingState()" << name << " state:" << name;
    if (state == 5) {
        if (!m_updateTimer.isActive())
            startRecording();
    } else if (state == 0 || state == 2) {
        // A curve kept from before the start that had ended already is served as it was.
        if (!m_restored || m_keptRecording >= 0)
            endRecording();
    } else {
        qInfo().noquote() << "ignored charge state" << name;
    }
}

// Covers a start in the middle of charging, when the state is Active already and no change to it
// may follow.
void ChargeStatisticPowerCurve::initDefaultValues()
{
    if (m_store->getChargeState() != 5)
        return;
    qInfo().noquote() << "[ChargeStatisticPowerCurve] Start PowerCurve on Startup - Car already connected";
    if (m_updateTimer.isActive())
        qWarning().noquote() << "[ChargeStatisticPowerCurve] Startup - data collection timer is already running";
    else
        startRecording();
}

// Callers check first that the timer is stopped. Either continues the restored curve or begins an
// empty one, then takes a first point at once.
void ChargeStatisticPowerCurve::startRecording()
{
    // Example: a kept recording of session 42 resumes if the active session is 42; with 43 a new
    // curve begins. A kept curve that had ended has m_keptRecording at -1 and isn't resumed.
    const qint64 session = m_store->getActiveSession();
    // The session recorded before a restart goes on with its start and its points.
    const bool resumed = m_keptRecording >= 0 && m_keptRecording == session;
    m_keptRecording = -1;
    m_restored = false;
    if (resumed) {
        qInfo().noquote() << "[ChargeStatisticPowerCurve] Resume the curve of session" << session << "with"
                          << m_allPoints.size() << "points";
        QMutexLocker lock(&m_mutex);
        m_sample = Sample();
    } else {
        {
            QMutexLocker lock(&m_mutex);
            m_sample = Sample();
            m_timeStamp.clear();
            m_sessionId = 0;
        }
        m_allPoints = QJsonArray();
        m_recentPoints = QJsonArray();
        // Held to the end of this branch and released before onUpdateTimer(), which takes the
        // mutex itself.
        QMutexLocker lock(&m_mutex);
        m_sessionId = session;
        m_startTime = saltmarsh::nowIso();
    }
    // A time sync seen before this recording must not shift its times; the start was just stamped
    // with the present clock.
    m_resyncNeeded = false;
    if (m_history)
        connect(m_history, &ChargeStatisticHistory::timeSyncAcquired, this, &ChargeStatisticPowerCurve::onTimeSyncAcquired,
                Qt::UniqueConnection);
    // The timer isn't running yet, so appendAndPublish() skips persistency here and keep(true)
    // below writes the first point.
    onUpdateTimer();
    m_updateTimer.start(m_interval * 1000);
    keep(true);
    Q_EMIT startPowerCurveUpload();
}

void ChargeStatisticPowerCurve::onUpdateTimer()
{
    // Power per phase from the co-processor's record, limit from its voltage and current limit.
    const QJsonObject energy = m_store->getIcanEnergy();
    iCan::data::CICanCurrentLimit currentLimit;
    currentLimit.Deserialize(m_store->getIcanCurrentLimit());
    const double limits[3] = {currentLimit.LimitL1, currentLimit.LimitL2, currentLimit.LimitL3};
    const QString phaseKeys[3] = {icanPhases::phaseL1, icanPhases::phaseL2, icanPhases::phaseL3};
    double power[3];
    double limit[3];
    // A phase missing from the record counts as 0. Example: 230 V with a current limit of 16 gives
    // a limit of 230 * 16 / 1000 = 3.68.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject phase = energy.value(phaseKeys[i]).toObject();
        power[i] = phase.value(icanPhases::power).toDouble() / 1000;
        limit[i] = phase.value(icanPhases::volts).toDouble() * limits[i] / 1000;
    }
    if (m_store->getEvChargingUseCaseAvailable()) {
        // As the energy manager's use case defines it: the share not self-produced, per mille.
        power[0] = (100 - m_store->getSelfProducedEnergyPercentage()) / 1000;
        power[1] = power[2] = 0;
        qWarning().noquote() << "[ChargeStatisticPowerCurve] Power from HEMS Bill " << power[0];
    }
    const QJsonObject reasonRecord = m_store->getPowerLimitReason();
    const QString reasonOf[3] = {reasonKeys::jsonkey_limitReasonL1, reasonKeys::jsonkey_limitReasonL2,
                                   reasonKeys::jsonkey_limitReasonL3};
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < 3; ++i) {
            m_sample.power[i] = power[i];
            m_sample.limit[i] = limit[i];
            // Without a reason in the record the phase keeps the one from the sample before, until
            // a start or an end resets the sample.
            const QJsonValue reason = reasonRecord.value(reasonOf[i]);
            if (!reason.isNull() && !reason.isUndefined())
                m_sample.reason[i] = reasonText(reason.toInt());
        }
    }
    // Done before the new point is added: restamp() counts the existing points back from now, and
    // the new one then gets the present time.
    if (m_resyncNeeded) {
        qInfo().noquote() << "void ChargeStatisticPowerCurve::onUpdateTimer()" << " Time resync needed!";
        m_resyncNeeded = false;
        restamp();
    }
    const QJsonValue price = m_store->getCurrentCost().value(QLatin1String("Price"));
    const double selfPower = m_store->getSelfProducedPowerFromBill();
    {
        QMutexLocker lock(&m_mutex);
        m_sample.energyCost = price.isDouble() ? price.toDouble() : 0;
        m_sample.availableSelfPower = selfPower;
        m_timeStamp = saltmarsh::nowIso();
    }
    appendAndPublish();
}

// Adds two points: a last measurement, then one from a reset sample that closes the curve. The
// timer stops first, so neither append marks the kept curve as still recording; keep(false) writes
// it once as ended.
void ChargeStatisticPowerCurve::endRecording()
{
    m_updateTimer.stop();
    m_keptRecording = -1;
    m_restored = false;
    if (m_history)
        disconnect(m_history, &ChargeStatisticHistory::timeSyncAcquired, this, &ChargeStatisticPowerCurve::onTimeSyncAcquired);
    onUpdateTimer();
    {
        QMutexLocker lock(&m_mutex);
        // The finished session's curve keeps its start: a curve without one is no curve to its readers.
        m_sample = Sample();
        m_timeStamp = saltmarsh::nowIso();
    }
    appendAndPublish();
    keep(false);
    Q_EMIT stopPowerCurveUpload();
}

// Reads the members without locking, so the caller must hold m_mutex.
QJsonObject ChargeStatisticPowerCurve::point() const
{
    return QJsonObject{{curveKeys::sessionId, m_sessionId},
                       {curveKeys::availableSelfGeneratedPower, m_sample.availableSelfPower},
                       {curveKeys::currentEnergyCost, m_sample.energyCost},
                       {curveKeys::powerL1, m_sample.power[0]},
                       {curveKeys::powerL2, m_sample.power[1]},
                       {curveKeys::powerL3, m_sample.power[2]},
                       {curveKeys::powerLimitL1, m_sample.limit[0]},
                       {curveKeys::powerLimitL2, m_sample.limit[1]},
                       {curveKeys::powerLimitL3, m_sample.limit[2]},
                       {curveKeys::powerLimitReasonL1, m_sample.reason[0]},
                       {curveKeys::powerLimitReasonL2, m_sample.reason[1]},
                       {curveKeys::powerLimitReasonL3, m_sample.reason[2]},
                       {curveKeys::timestamp, m_timeStamp}};
}

// Wraps the points with the session id and start time; as with point(), the caller holds m_mutex.
QJsonObject ChargeStatisticPowerCurve::curve(const QJsonArray& points) const
{
    Saltmarsh::Curve::data::CPowerCurve record;
    record.sessionId = m_sessionId;
    record.startTime = m_startTime;
    record.curvePoints = points;
    return record;
}

// The lock covers only the building of both curves. It is released before the signal goes out, so
// a slot connected directly may call the getters.
void ChargeStatisticPowerCurve::appendAndPublish()
{
    QJsonObject whole;
    QJsonObject recent;
    {
        QMutexLocker lock(&m_mutex);
        const QJsonObject sample = point();
        m_allPoints.append(sample);
        appendRecent(m_recentPoints, sample);
        whole = curve(m_allPoints);
        recent = curve(m_recentPoints);
    }
    // Must precede keep(), which reads the curve back from the store instead of taking it from the
    // members.
    m_store->setPowerCurve(whole);
    const QString text = QString::fromUtf8(QJsonDocument(recent).toJson(QJsonDocument::Compact));
    m_application->setChargingPowerCurve(text);
    Q_EMIT m_application->chargingPowerCurveChanged(text);
    if (m_updateTimer.isActive())
        keep(true);
}

// The flag decides after a restart whether the curve may be resumed (true) or is only served as it
// was (false).
void ChargeStatisticPowerCurve::keep(bool recording)
{
    // Only a session's curve: the points an end takes without a recording before it have none.
    if (!m_persistency || locked(m_startTime).isEmpty())
        return;
    const QJsonObject kept{{kKeptRecording, recording}, {kKeptCurve, m_store->getPowerCurve()}};
    m_persistency->storeValue(kKeptCurveKey, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)), true, true,
                              PersClient::MetadataSurviveFlagType(0));
}

// Removes only the persisted copy. The curve in memory and in the store stays, and a running
// recording writes the copy again with its next point.
void ChargeStatisticPowerCurve::forgetKept(PersClient::iVaultClient& persistency) { persistency.deleteRecord(kKeptCurveKey); }

// Publishes the kept curve at once, so readers have it before any charging starts. Adds no point
// and starts no timer; whether it goes on is decided by startRecording().
void ChargeStatisticPowerCurve::restoreKept()
{
    QString text;
    if (!m_persistency || !m_persistency->read(kKeptCurveKey, text, QString()))
        return;
    const QJsonObject kept = QJsonDocument::fromJson(text.toUtf8()).object();
    Saltmarsh::Curve::data::CPowerCurve record;
    // An empty curve is refused as well, since last() below needs at least one point.
    if (!kept.value(kKeptCurve).isObject() || !record.Deserialize(kept.value(kKeptCurve).toObject())
        || record.curvePoints.isEmpty()) {
        qWarning().noquote() << "[ChargeStatisticPowerCurve] The kept curve is not one, dropped:" << text.left(200);
        m_persistency->deleteRecord(kKeptCurveKey);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_sessionId = record.sessionId;
        m_startTime = record.startTime;
        m_allPoints = record.curvePoints;
        m_recentPoints = QJsonArray();
        // Rebuilds the tail from the last kRecentPoints points; a shorter curve starts at index 0
        // and is taken whole.
        for (int i = std::max(0, int(m_allPoints.size()) - kRecentPoints); i < m_allPoints.size(); ++i)
            m_recentPoints.append(m_allPoints[i]);
        m_timeStamp = m_allPoints.last().toObject().value(curveKeys::timestamp).toString();
    }
    m_restored = true;
    // Holds the session id only if the recording was cut off by the restart; -1 makes
    // onChargingState() leave the curve untouched on Unplugged or Error.
    m_keptRecording = kept.value(kKeptRecording).toBool() ? record.sessionId : -1;
    qInfo().noquote() << "[ChargeStatisticPowerCurve] Kept curve of session" << record.sessionId << "with"
                      << m_allPoints.size() << "points" << (m_keptRecording >= 0 ? "being recorded" : "ended");
    QJsonObject recent;
    {
        QMutexLocker lock(&m_mutex);
        m_store->setPowerCurve(curve(m_allPoints));
        recent = curve(m_recentPoints);
    }
    const QString recentText = QString::fromUtf8(QJsonDocument(recent).toJson(QJsonDocument::Compact));
    m_application->setChargingPowerCurve(recentText);
    Q_EMIT m_application->chargingPowerCurveChanged(recentText);
}

// Moves the curve to the newly synchronized clock. The start becomes now minus the session's
// duration, and the points are spaced back from now by the interval. Needs the history for the
// duration and does nothing without it.
void ChargeStatisticPowerCurve::restamp()
{
    if (!m_history)
        return;
    const int duration = m_history->duration();
    QMutexLocker lock(&m_mutex);
    QJsonObject stored = m_store->getPowerCurve();
    QJsonArray points = stored.value(curveKeys::curvePoints).toArray();
    const QDateTime now = QDateTime::currentDateTime();
    m_startTime = saltmarsh::isoWithOffset(now.addSecs(-duration));
    const int n = points.size();
    for (int i = 0; i < n; ++i) {
        QJsonObject p = points[i].toObject();
        // Example with a 10 s interval and three points: the first gets the start time, the second
        // now - 20 s, the third now - 10 s, and the point appended next gets now.
        p.insert(curveKeys::timestamp, i == 0 ? m_startTime : saltmarsh::isoWithOffset(now.addSecs(-qint64(m_interval) * (n - i))));
        points[i] = p;
    }
    stored.insert(curveKeys::startTime, m_startTime);
    stored.insert(curveKeys::curvePoints, points);
    m_store->setPowerCurve(stored);
    m_allPoints = points;
    // keep() locks the mutex itself to read the start time, so it has to be free here.
    lock.unlock();
    // When endRecording() led here the timer is stopped already, and the curve is kept as ended.
    keep(m_updateTimer.isActive());
    Q_EMIT startPowerCurveUpload();
}

// Only notes the sync; the next onUpdateTimer() does the restamping, just before it adds its
// point.
void ChargeStatisticPowerCurve::onTimeSyncAcquired() { m_resyncNeeded = true; }

// A running timer is restarted, so the next point comes one full new interval from now. Otherwise
// the value waits for the next startRecording().
void ChargeStatisticPowerCurve::onMeasurementTimeChanged(int intervalTime)
{
    m_interval = intervalTime;
    if (m_updateTimer.isActive())
        m_updateTimer.start(m_interval * 1000);
}
