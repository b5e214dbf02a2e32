#include "core/store/cDatabase.h"

#include "buslink/ThreadEnd.h"
#include "core/readers/SysCtrlReaders.h"
#include "core/readers/cHemsReader.h"
#include "core/readers/cICanReader.h"
#include "core/readers/cOCPPReader.h"
#include "core/readers/cThermoReader.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <cmath>

namespace {

constexpr int ModeNever = 0;
constexpr int ModeAlways = 1;
constexpr int ModeChange = 2;
constexpr int HlcStateUnplugged = 27;

bool sameValue(double a, double b)
{
    return std::fabs(a - b) < 2.220446049250313e-16;
}

bool sameValue(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool sameValue(const ocpp::data::CChargingCurrentLimit& a, const ocpp::data::CChargingCurrentLimit& b)
{
    // The record keeps its three optional limits private; its JSON form holds exactly the
    // present ones with their exact values.
    return a.Serialize() == b.Serialize();
}

bool sameValue(const GridAllowance& a, const GridAllowance& b)
{
    return a.chargingAllowed == b.chargingAllowed && a.dischargingAllowed == b.dischargingAllowed
           && a.bptAllowed == b.bptAllowed;
}

template <class T> bool sameValue(const T& a, const T& b)
{
    return a == b;
}

cDatabase::Clock monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

cDatabase::cDatabase(QObject* parent, Clock clock)
    : iDatabase(parent)
    , m_clock(clock ? std::move(clock) : monotonicClock())
{
    qRegisterMetaType<uint64_t>("uint64_t");
    m_createdAt = now();
    for (auto& thread : m_threads)
        thread = new QThread(this);
    m_icanReaderOwned = new cICanReader(*this);
    m_readers[0] = m_icanReaderOwned;
    m_readers[1] = new cUpdateControllerReader(*this);
    m_readers[2] = new cHemsReader(*this);
    m_readers[3] = new cThermoReader(*this);
    m_readers[4] = new cOCPPReader(*this);
    m_icanTarget = m_icanReaderOwned;
    m_ocppTarget = m_readers[4];
}

cDatabase::~cDatabase()
{
    // Each reader goes in its thread, with the proxies and watchers it made there.
    for (std::size_t i = 0; i < m_threads.size(); ++i)
        buslink::endThreadDeleting(*m_threads[i], {m_readers[i]});
}

void cDatabase::emitUpdate(bool changed, int mode, int dataUpdateId)
{
    if (mode == ModeAlways || (mode == ModeChange && changed))
        emit sigUpdatedDatabaseData(dataUpdateId);
}

template <int Mode, class T> void cDatabase::storeAtomic(std::atomic<T>& slot, T value, int id)
{
    if constexpr (Mode == ModeChange) {
        const T old = slot.load();
        slot.store(value);
        emitUpdate(old != value, ModeChange, id);
    } else {
        slot.store(value);
        emitUpdate(true, Mode, id);
    }
}

template <int Mode, class T> void cDatabase::storeLocked(T& slot, T value, int id)
{
    bool changed = true;
    {
        QMutexLocker lock(&m_mutex);
        if constexpr (Mode == ModeChange)
            changed = !sameValue(slot, value);
        std::swap(slot, value);
    }
    // The old value goes here, outside the lock.
    emitUpdate(changed, Mode, id);
}

template <class T> T cDatabase::loadLocked(const T& slot) const
{
    QMutexLocker lock(&m_mutex);
    return slot;
}

#define CDB_STORE_ATOMIC(Name, Type, Mode, Id)                                                                      \
    void cDatabase::set##Name(Type value) { storeAtomic<Mode, Type>(m_##Name, value, Id); }
#define CDB_STORE_MUTEX(Name, Type, Mode, Id)                                                                       \
    void cDatabase::set##Name(Type value) { storeLocked<Mode, Type>(m_##Name, std::move(value), Id); }
#define CDB_STORE_LAZY(Name, Type, Mode, Id) CDB_STORE_MUTEX(Name, Type, Mode, Id)
#define CDB_SET_ALWAYS(Name, Type, Guard, Id) CDB_STORE_##Guard(Name, Type, ModeAlways, Id)
#define CDB_SET_CHANGE(Name, Type, Guard, Id) CDB_STORE_##Guard(Name, Type, ModeChange, Id)
#define CDB_SET_NEVER(Name, Type, Guard, Id) CDB_STORE_##Guard(Name, Type, ModeNever, Id)
#define CDB_SET_OWN(Name, Type, Guard, Id)
#define CDB_SET_OWN_SILENT(Name, Type, Guard, Id)
#define CDB_GET_ATOMIC(Name, Type)                                                                                  \
    Type cDatabase::get##Name() const { return m_##Name.load(); }
#define CDB_GET_MUTEX(Name, Type)                                                                                   \
    Type cDatabase::get##Name() const { return loadLocked(m_##Name); }
#define CDB_GET_LAZY(Name, Type)
#define CDB_IMPL_V(Name, Type, Default, Guard, Mode, Id) CDB_SET_##Mode(Name, Type, Guard, Id) CDB_GET_##Guard(Name, Type)
#define CDB_IMPL_D(Name, Type, Id) CDB_GET_MUTEX(Name, Type)
#define CDB_IMPL_B(Name)

BRANNOCK_STORE_VALUES(CDB_IMPL_V, CDB_IMPL_D, CDB_IMPL_B)

QString cDatabase::getPEID() const
{
    std::function<QString()> source;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_PEID.isEmpty() || !m_PEIDSource)
            return m_PEID;
        source = m_PEIDSource;
    }
    // The source reads a certificate file and may store what it read: outside the lock.
    return source();
}

void cDatabase::setPEIDSource(std::function<QString()> source)
{
    QMutexLocker lock(&m_mutex);
    m_PEIDSource = std::move(source);
}

// Setters with rules of their own.

void cDatabase::setSeccHlcRequest(bool value)
{
    const bool old = m_SeccHlcRequest.load();
    m_SeccHlcRequest.store(value);
    if (old == value)
        return;
    emitUpdate(true, ModeAlways, UPID_SeccHlcRequest);
    forward(m_icanTarget, "SetICanPropSeccHlcRequest", Q_ARG(bool, value));
}

void cDatabase::setSeccPowerDeliveryOn(bool value)
{
    m_SeccPowerDeliveryOn.store(value);
    if (value) {
        m_PowerDeliveryWasOnBefore.store(true);
        emitUpdate(true, ModeAlways, UPID_PowerDeliveryWasOnBefore);
    } else if (m_HlcAppState.load() == HlcStateUnplugged) {
        m_PowerDeliveryWasOnBefore.store(false);
        emitUpdate(true, ModeAlways, UPID_PowerDeliveryWasOnBefore);
    }
    emitUpdate(true, ModeAlways, UPID_SeccPowerDeliveryOn);
    forward(m_icanTarget, "SetICanPropSeccPowerDeliveryOn", Q_ARG(bool, value));
}

void cDatabase::setSeccHlcCpSetStateF(bool value)
{
    m_SeccHlcCpSetStateF.store(value);
    emitUpdate(true, ModeAlways, UPID_SeccHlcCpSetStateF);
    qInfo().noquote() << "set StateF:" << (value ? "true" : "false");
    forward(m_icanTarget, "SetICanPropSeccHlcCpSetStateF", Q_ARG(bool, value));
}

void cDatabase::setEepHlcGlobalEnabled(bool value)
{
    m_EepHlcGlobalEnabled.store(value);
    emitUpdate(true, ModeAlways, UPID_EepHlcGlobalEnabled);
    forward(m_icanTarget, "SetICanPropEepHlcGlobalEnabled", Q_ARG(bool, value));
}

void cDatabase::setIcanErrICAN(bool value)
{
    m_IcanErrICAN.store(value);
    emitUpdate(true, ModeAlways, UPID_IcanErrICAN);
    forward(m_icanTarget, "SetICanPropIcanErrICAN", Q_ARG(bool, value));
}

void cDatabase::setSysHwCurrLimit(double value)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = !sameValue(m_SysHwCurrLimit, value);
        m_SysHwCurrLimit = value;
    }
    if (!changed)
        return;
    recomputeCarMinMaxPwm();
    emitUpdate(true, ModeAlways, UPID_SysHwCurrLimit);
}

void cDatabase::setHlcAppState(int value)
{
    m_HlcAppState.store(value);
    recomputeCarMinMaxPwm();
}

void cDatabase::recomputeCarMinMaxPwm()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const double oldMaximum = m_CarMinMaxPwm.maximum;
        const bool oldValid = m_CarMinMaxPwm.valid;
        const int state = m_HlcAppState.load();
        const bool pwmState = state == 28 || state == 24 || state == 25;
        m_CarMinMaxPwm.maximum = m_SysHwCurrLimit;
        m_CarMinMaxPwm.valid = pwmState && m_SysHwCurrLimit > 0.0;
        changed = oldValid != m_CarMinMaxPwm.valid || !sameValue(oldMaximum, m_CarMinMaxPwm.maximum);
    }
    emitUpdate(changed, ModeChange, UPID_CarMinMaxPwm);
}

QString cDatabase::getCurrentBrandName() const
{
    // No brand object (not built yet, or gone at shutdown): no brand, no features.
    const auto branding = cBranding::instance();
    return branding ? branding->getCurrentBrandName() : QString();
}

bool cDatabase::checkFeature(cBranding::eFeatures feature) const
{
    const auto branding = cBranding::instance();
    return branding ? branding->checkFeature(feature) : false;
}

QString cDatabase::getFeatureValue(cBranding::eFeatures feature) const
{
    const auto branding = cBranding::instance();
    return branding ? branding->getFeatureValue(feature) : QString();
}

// Forwarding.

// The arguments name their types as the slots' normalised signatures do (int, not const int):
// the method is then found at the first look, not after normalising the signature each call.
void cDatabase::forward(QObject* target, const char* method, QGenericArgument a0, QGenericArgument a1,
                        QGenericArgument a2, QGenericArgument a3)
{
    if (!target) {
        qWarning().noquote() << "[cDatabase] No reader to forward" << method << "to";
        return;
    }
    if (!QMetaObject::invokeMethod(target, method, Qt::QueuedConnection, a0, a1, a2, a3))
        qCritical().noquote() << "[cDatabase] Could not queue" << method;
}

void cDatabase::SetLoadControlLimitsFromSheriff(V2G::PhaseLimit::Phase phase, double current)
{
    int number = 0;
    switch (phase) {
    case V2G::PhaseLimit::Phase::L1: number = 1; break;
    case V2G::PhaseLimit::Phase::L2: number = 2; break;
    case V2G::PhaseLimit::Phase::L3: number = 3; break;
    default:
        qCritical().noquote() << "[cDatabase]" << "SetLoadControlLimitsFromSheriff"
                              << ": unhandled enum value in V2G::PhaseLimit::Phase";
        break;
    }
    forward(m_icanTarget, "SendPhaseLimitToiCan", Q_ARG(int, number), Q_ARG(double, current));
}

void cDatabase::SetLoadControlLimitAllPhases(double current)
{
    forward(m_icanTarget, "SendPhaseLimitToiCan", Q_ARG(int, 0), Q_ARG(double, current));
}

bool cDatabase::EVContractCertificateRequest(bool bIsUpdate, QString strSchemaVersion, QString strEXIRequestBase64,
                                             uint64_t extSessionId)
{
    forward(m_ocppTarget, "EVContractCertificateRequest", Q_ARG(bool, bIsUpdate), Q_ARG(QString, strSchemaVersion),
            Q_ARG(QString, strEXIRequestBase64), Q_ARG(uint64_t, extSessionId));
    return true;
}

void cDatabase::setForwardTargets(QObject* icanReader, QObject* ocppReader)
{
    m_icanTarget = icanReader;
    m_ocppTarget = ocppReader;
}

// Events.

#define CDB_IMPL_E(Op, Name, Id)                                                                                    \
    void cDatabase::Op()                                                                                           \
    {                                                                                                              \
        if (Id == UPID_StartSimulation || Id == UPID_StopSimulation)                                               \
            m_simulation.store(Id == UPID_StartSimulation);                                                        \
        emitUpdate(true, ModeAlways, Id);                                                                          \
    }
#define CDB_IMPL_S(Op)                                                                                              \
    bool cDatabase::Op() const { return m_simulation.load(); }

BRANNOCK_STORE_EVENTS(CDB_IMPL_E, CDB_IMPL_S)

// Stopwatches.

void cDatabase::resetChargeTimer()
{
    QMutexLocker lock(&m_mutex);
    m_chargeAccumulated.store(0);
    m_chargeWatch.startedAt = -1;
}

void cDatabase::startChargeTimer()
{
    QMutexLocker lock(&m_mutex);
    if (!m_chargeWatch.running())
        m_chargeWatch.startedAt = now();
}

qint64 cDatabase::stopChargeTimer()
{
    qint64 total = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_chargeWatch.running())
            return m_chargeAccumulated.load();
        const qint64 elapsed = now() - m_chargeWatch.startedAt;
        m_chargeWatch.startedAt = -1;
        total = m_chargeAccumulated.fetch_add(elapsed) + elapsed;
        m_CumulativeChargingDuration.fetch_add(int(elapsed / 1000));
    }
    emitUpdate(true, ModeAlways, UPID_ChargeTimerStopped);
    return total;
}

qint64 cDatabase::getChargeTime() const
{
    QMutexLocker lock(&m_mutex);
    return m_chargeAccumulated.load() + (m_chargeWatch.running() ? now() - m_chargeWatch.startedAt : 0);
}

qint64 cDatabase::getSessionTime() const
{
    QMutexLocker lock(&m_mutex);
    return m_sessionWatch.running() ? (now() - m_sessionWatch.startedAt) / 1000 : 0;
}

void cDatabase::startSessionTimer()
{
    QMutexLocker lock(&m_mutex);
    if (!m_sessionWatch.running())
        m_sessionWatch.startedAt = now();
}

void cDatabase::stopSessionTimer()
{
    QMutexLocker lock(&m_mutex);
    m_sessionWatch.startedAt = -1;
}

qint64 cDatabase::getPlugDuration() const
{
    QMutexLocker lock(&m_mutex);
    const qint64 ms = m_plugWatch.running() ? now() - m_plugWatch.startedAt : m_lastPlugDurationMs;
    return ms / 1000;
}

void cDatabase::startPlugTimer()
{
    QMutexLocker lock(&m_mutex);
    m_lastPlugDurationMs = 0;
    if (!m_plugWatch.running())
        m_plugWatch.startedAt = now();
}

void cDatabase::stopPlugTimer()
{
    QMutexLocker lock(&m_mutex);
    if (!m_plugWatch.running())
        return;
    m_lastPlugDurationMs = now() - m_plugWatch.startedAt;
    m_plugWatch.startedAt = -1;
}

int cDatabase::getCumulativeChargingDuration() const
{
    return m_CumulativeChargingDuration.load();
}

void cDatabase::setCumulativeChargingDuration(int seconds)
{
    m_CumulativeChargingDuration.store(seconds);
}

BPTPhaseCurrent cDatabase::getZQBPTCurrent(int phase) const
{
    if (phase < 0 || phase > 2)
        return {};
    QMutexLocker lock(&m_mutex);
    return m_zqBptCurrents[phase];
}

bool cDatabase::setZQBPTCurrent(int phase, BPTPhaseCurrent entry)
{
    if (phase < 0 || phase > 2) {
        qWarning() << "[cDatabase] setZQBPTCurrent: no phase index" << phase;
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_zqBptCurrents[phase] = entry;
    return true;
}

qint64 cDatabase::getUptime() const
{
    return now() - m_createdAt;
}

// Readers.

void cDatabase::startReaders(QDBusConnection* connection)
{
    static const char* const names[] = {"IcanProcessingThread", "WebProcessingThread", "HEMSProcessingThread",
                                        "ThermoProcessingThread", "OCPPProcessingThread"};
    using Slot = void (cDatabase::*)();
    static const Slot setUpSlots[] = {&cDatabase::onStartedThread_iCAN, &cDatabase::onStartedThread_UpdateController,
                                 &cDatabase::onStartedThread_HEMS, &cDatabase::onStartedThread_Thermo,
                                 &cDatabase::onStartedThread_OCPP};
    m_connection = connection;
    for (std::size_t i = 0; i < m_threads.size(); ++i) {
        if (m_readers[i])
            m_readers[i]->moveToThread(m_threads[i]);
        connect(m_threads[i], &QThread::started, this, setUpSlots[i]);
        m_threads[i]->setObjectName(QString::fromLatin1(names[i]));
    }
    for (QThread* thread : m_threads)
        thread->start();
}

void cDatabase::setUpReader(QObject* reader, const char* first, const char* second, const char* critical)
{
    if (!m_connection) {
        qCritical().noquote() << critical;
        return;
    }
    qInfo().noquote() << first;
    if (auto* busReader = qobject_cast<cBusReader*>(reader))
        busReader->startProcessing(m_connection);
    qInfo().noquote() << second;
}

void cDatabase::onStartedThread_iCAN()
{
    setUpReader(m_readers[0], "[cDatabase] Setting up iCAN monitoring", "[cDatabase] iCAN monitoring set up",
                "[cDatabase] CRITICAL ERROR - No DBus Connection to iCAN");
}

void cDatabase::onStartedThread_UpdateController()
{
    setUpReader(m_readers[1], "[cDatabase] Setting up Update monitoring", "[cDatabase] Update monitoring set up",
                "[cDatabase] CRITICAL ERROR - No DBus Connection to Webserver");
}

void cDatabase::onStartedThread_HEMS()
{
    setUpReader(m_readers[2], "[cDatabase] Setting up HEMS monitoring", "[cDatabase] HEMS monitoring set up",
                "[cDatabase] CRITICAL ERROR - No DBus Connection to HEMS");
}

void cDatabase::onStartedThread_Thermo()
{
    setUpReader(m_readers[3], "[cDatabase] Setting up Thermo monitoring", "[cDatabase] Thermo monitoring set up",
                "[cDatabase] CRITICAL ERROR - No DBus Connection to Thermo");
}

void cDatabase::onStartedThread_OCPP()
{
    if (!m_connection) {
        qCritical().noquote() << "[cDatabase] CRITICAL ERROR - No DBus Connection to OCPP client";
        return;
    }
    qInfo().noquote() << "[cDatabase] Setting up OCPP monitoring";
    auto* reader = qobject_cast<cBusReader*>(m_readers[4]);
    if (!reader || !reader->startProcessing(m_connection)) {
        qCritical().noquote() << "[cDatabase] Failed to attach to OCPP client's D-BUS interface";
        return;
    }
    qInfo().noquote() << "[cDatabase] OCPP monitoring set up";
    QMetaObject::invokeMethod(reader, "GetMaxChargingCurrentLimit", Qt::QueuedConnection);
}
