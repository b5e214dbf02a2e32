/*
 * Brings up the link between this board, its M4 co-processor and the power board, and then serves
 * it. A timer walks m_initStep from 2 to 5, and a step advances only when the identification flags
 * it needs are set; those flags are filled by the version request and by EEPROM read-backs.
 * Messages from the co-processor enter through onNewNotificationFromM4 and signals from the power
 * board through onReceivediCanMessage, while outgoing traffic leaves as Qt signals. Unconfirmed
 * EEPROM writes are kept in a list that holds back sleep. Certificate calls from the bus run one
 * after another on a single worker thread and answer later.
 */
#include "ican/ciCanApplication.h"

#include "uds/cICanDiagnostic.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThreadPool>

#include "bus/cEthernetInterface.h"
#include "core/ciM4State.h"
#include "core/cM4EEPROMController.h"
#include "core/cPendingRequest.h"
#include "core/cSequenceNumber.h"
#include "frames/LedPayloads.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"
#include "uds/cicanDiagPendingRequest.h"
#include "ican/uds/ciCanUdsApplication.h"

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {

// The handshake ends once per process; a later start-over of the link runs one step only.
std::atomic<bool> s_handshakeFinished{false};

const char* const kInitLabel = "void ciCanApplication::initializeIcan()";

QString indented(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Only the low 16 bits are used, as one UTF-16 unit: 0x41 gives "A".
QString charOf(quint32 code)
{
    return QString(QChar(char16_t(code & 0xFFFF)));
}

QMap<QString, bool> flags(std::initializer_list<std::pair<const char*, bool>> entries)
{
    QMap<QString, bool> out;
    for (const auto& [name, value] : entries)
        out.insert(QLatin1String(name), value);
    return out;
}

} // namespace

ciCanApplication::ciCanApplication(ciM4State* m4State, PersClient::iVaultClient* persistency,
                                   cM4EEPROMController* eeprom, QObject* parent)
    : QObject(parent), m_m4State(m4State), m_persistency(persistency), m_eeprom(eeprom)
{
    // The types travel as signal arguments. Without registration, Qt could not copy them into a
    // queued call to another thread.
    CTTYMessage::registerMetaType();
    qRegisterMetaType<ICAN_SIGNAME_TYP>("ICAN_SIGNAME_TYP");
    qRegisterMetaType<e_iCanHeartbeatThreadId>("e_iCanHeartbeatThreadId");

    m_performanceTimer = new QTimer(this);
    m_heartbeatTimer = new QTimer(this);
    m_temperatureTimer = new QTimer(this);
    m_touchButtonTimer = new QTimer(this);
    m_phaseSwitchTimer = new QTimer(this);
    m_cpTrace = new cEthernetInterface(this);
    m_initTimer = new QTimer(this);

    connect(m_performanceTimer, &QTimer::timeout, this, &ciCanApplication::getM4PerformanceDataCyclic);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &ciCanApplication::onHeartbeatTimeout);
    connect(m_temperatureTimer, &QTimer::timeout, this, &ciCanApplication::sendTemperatureUpdateToPwr);
    connect(m_touchButtonTimer, &QTimer::timeout, this, &ciCanApplication::onTouchButtonReactionTimeout);
    connect(m_phaseSwitchTimer, &QTimer::timeout, this, &ciCanApplication::onPhaseSwitchTimeout);
    connect(m_initTimer, &QTimer::timeout, this, &ciCanApplication::initializeIcan);
    // The timer runs from construction on. Until the link and the EEPROM report in, the step has
    // no case in initializeIcan and a tick only logs it.
    m_initTimer->start(m_timings.initMs);

    m_diagPendingRequest = new cicanDiagPendingRequest(this);
    m_uds = new ciCanUdsApplication(eeprom, this);
    connect(m_uds, &ciCanUdsApplication::sendM4Message, this, &ciCanApplication::sendM4Message);
    connect(m_uds, &ciCanUdsApplication::sigUdsChangeHlcGlobalFlagRequest, this,
            &ciCanApplication::sigUdsChangeHlcGlobalFlagRequest);
    // Stored without the property's log line: the test's own line reports it.
    connect(m_uds, &ciCanUdsApplication::sigEthernetCableState, this,
            [this](bool connected) { m_ethernetConnected = connected; }, Qt::DirectConnection);
    m_uds->setExtMeteringProbe([this] { return isExtMeteringActive(); });
    connect(m_diagPendingRequest, &cicanDiagPendingRequest::sendPendingM4Message, this,
            &ciCanApplication::onSendMessageToM4);
    connect(this, &ciCanApplication::sigWaitForResponse, m_diagPendingRequest,
            &cicanDiagPendingRequest::onwaitForResponse);
    if (!m_pendingResponseTimer)
        m_pendingResponseTimer = new QTimer(this);
    // The wait is passed on through a signal, so the timer is started in this object's thread,
    // whichever thread the request comes from.
    connect(this, &ciCanApplication::sigWaitForPendingResponse, this, [this](uint timeout) {
        if (m_pendingResponseTimer)
            m_pendingResponseTimer->start(int(timeout));
    });
    connect(this, &ciCanApplication::sigStopPendingResponse, m_pendingResponseTimer, &QTimer::stop);
    connect(this, &ciCanApplication::sigjIcanCpChanged, this, &ciCanApplication::onSigjIcanCpChanged);
    qRegisterMetaType<size_t>("size_t");

    // These entries gate step 2. The two protocol numbers are constants of this program and are
    // ready at once; the five version characters turn true when sendOemSwVersion2M4 has decoded
    // the version.
    m_komSwFlags = flags({{"KOM_s_SW_VER_Char1", false},
                          {"KOM_s_SW_VER_Char2", false},
                          {"KOM_s_SW_VER_Char3", false},
                          {"KOM_s_SW_VER_Char4", false},
                          {"KOM_s_SW_VER_Char5", false},
                          {"KOM_s_ICAN_PROT_GEN", true},
                          {"KOM_s_ICAN_PROT_VER", true}});
    // Gate of step 3. Each entry turns true in storeItem when the matching EEPROM item has been
    // read back.
    m_komHwFlags = flags({{"KOM_s_HW_MBID", false}, {"KOM_s_HW_FVK", false}, {"KOM_s_HW_RVK", false},
                          {"KOM_s_HW_HWGK", false}});
    // Gate of step 4. ComSwVer is set together with the version characters in sendOemSwVersion2M4,
    // ComHwVer and the System and Koram entries by storeItem.
    m_pwrFlags = flags({{"PWR_s_SW_VER_Char1", false},
                        {"PWR_s_SW_VER_Char2", false},
                        {"PWR_s_SW_VER_Char3", false},
                        {"PWR_s_SW_VER_Char4", false},
                        {"PWR_s_SW_VER_Char5", false},
                        {"ComSwVer", false},
                        {"ComHwVer", false},
                        {"SystemPartNumber", false},
                        {"KoramString", false},
                        {"SystemSerialNumber", false},
                        {"SystemTimeStamp", false}});

    // The temperatures read as "no value" until the power board sends one.
    m_temps.InternalMCUTemp = m_temps.OutputPathTemp = m_temps.InputPathTemp = m_temps.RelayPathTemp =
        m_temps.SocketOutletTemp = kNoTemperature;

    m_performanceTimer->start(m_timings.performanceMs);
    m_heartbeatTimer->start(m_timings.heartbeatMs);
    // Read during construction, so the version is in place before onTTYReady sends it to the
    // co-processor. Listeners that connect later have missed the change signals and use the
    // getters.
    readVersionFile();
}

ciCanApplication::~ciCanApplication()
{
    // Jobs already handed to the thermal pool finish before the rest is taken down.
    if (m_thermalWorker)
        m_thermalWorker->waitForDone();
    // Timers stop only in their own thread; elsewhere they go with the object.
    if (thread() == QThread::currentThread()) {
        m_performanceTimer->stop();
        m_heartbeatTimer->stop();
        m_touchButtonTimer->stop();
    }
    // The requests were made on this thread and have no parent.
    QMutexLocker lock(&m_requestMutex);
    qDeleteAll(m_pendingEepRequests);
    qDeleteAll(m_pendingRequests);
}

void ciCanApplication::setTimings(const Timings& timings)
{
    m_timings = timings;
    // A running timer starts a new period with the new value, an idle one only takes the value
    // over. Setting timings therefore does not start the temperature timer, which has to wait for
    // initDone.
    const auto restart = [](QTimer* timer, int ms) {
        if (timer->isActive())
            timer->start(ms);
        else
            timer->setInterval(ms);
    };
    restart(m_initTimer, timings.initMs);
    restart(m_heartbeatTimer, timings.heartbeatMs);
    restart(m_performanceTimer, timings.performanceMs);
    restart(m_temperatureTimer, timings.temperatureMs);
}

void ciCanApplication::clearHandshakeFinished()
{
    // The flag is shared by the whole process. A second application object would otherwise find
    // the handshake finished and stop its timer after the first tick.
    s_handshakeFinished = false;
}

void ciCanApplication::setLogKeys(ISmartLoggerKeyBase* keys, int stepKey)
{
    // Only the pointer is kept and nothing here deletes it, so the keys have to outlive their use.
    // With null, logStep writes nothing.
    m_logKeys = keys;
    m_stepKey = stepKey;
}

void ciCanApplication::readVersionFile()
{
    const QString path = station::qpath(QStringLiteral("/Version.txt"));
    QString local;
    QString oem;
    if (!QFile::exists(path)) {
        qCritical().noquote() << "version file" << path << " not existing, local version information not available.";
        QMutexLocker lock(&m_mutex);
        m_localVersion = QStringLiteral("unknown");
        m_oemSwVersion = QStringLiteral("00000");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        local = QStringLiteral("unknown");
        oem = QStringLiteral("00000");
        {
            // The lock ends before the signals go out. A slot connected directly may call
            // localLatestVersion() or oemSWVersion(), which take the same mutex.
            QMutexLocker lock(&m_mutex);
            m_localVersion = local;
            m_oemSwVersion = oem;
        }
        Q_EMIT sigLocalLatestVersionChanged(local);
        Q_EMIT sigOemSWVersionChanged(oem);
        qCritical().noquote() << "could not open version file!" << path;
        return;
    }
    QTextStream in(&file);
    bool complete = false;
    for (int line = 1; !in.atEnd(); ++line) {
        const QString text = in.readLine();
        if (line == 2) {
            oem = text.trimmed();
        } else if (line == 3) {
            local = text.trimmed();
            complete = true;
            break;
        }
    }
    if (!complete) {
        qCritical() << "bad version format";
        local = QStringLiteral("unknown");
        oem = QStringLiteral("0000");
    }
    {
        QMutexLocker lock(&m_mutex);
        m_localVersion = local;
        m_oemSwVersion = oem;
    }
    Q_EMIT sigLocalLatestVersionChanged(local);
    Q_EMIT sigOemSWVersionChanged(oem);
}

// Start-up

void ciCanApplication::onTTYReady()
{
    qInfo() << "[ciCanApplication] iCAN_TTYREADY start M4 signal registration";
    sendDebugLevel(kDebugLevel, kDebugChannel);
    // Step 1 is a waiting state without a case in initializeIcan; onEEPROMInitDone moves on to 2.
    // Setting it here also sends a restarted link back to the beginning.
    m_initStep = 1;
    // Besides sending the request, this sets the version flags without which step 2 would not get
    // past its check.
    sendOemSwVersion2M4();
    initializeIcan();
}

void ciCanApplication::onTTYerror()
{
    qWarning() << "void ciCanApplication::onTTYerror()";
}

void ciCanApplication::onEEPROMInitDone()
{
    // From here on the timer has work to do: its next tick sends the software identification.
    m_initStep = 2;
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[ciCanApplication]: M4 EEPROM signals registered, Get the required Data from m4 "
                                 "for complete initialization";
    Q_EMIT triggerHeartbeat(HEARTBEAT_ICAN_APPLICATION);
}

// One call does one step, and the step's own function moves the number on. If data is missing, the
// number stays and the next tick tries again. With everything ready, four ticks lead from 2
// through 3 and 4 to 5 and the end of the handshake.
void ciCanApplication::initializeIcan()
{
    switch (m_initStep.load()) {
    case 2:
        qInfo().noquote() << kInitLabel << "M4 EEPROM signals registered, Notifing the powerboard with the KOM_SW_Ident in progress";
        sendKomIdentSW();
        break;
    case 3:
        qInfo().noquote() << kInitLabel << "PWR board notified with the KOM_SW_Ident, Notifing the powerboard with the KOM_HW_Ident in progress";
        sendKomIdentHW();
        break;
    case 4:
        qInfo().noquote() << kInitLabel << "PWR board notified with the KOM_HW_Ident, Preparing the Initial data";
        prepareInitialData();
        break;
    case 5:
        qInfo().noquote() << kInitLabel << "Going to initialize the iCan";
        // Set before the check below, so the same call that finishes the handshake also stops the
        // timer.
        s_handshakeFinished = true;
        initDone();
        break;
    default:
        break;
    }
    if (s_handshakeFinished) {
        m_initTimer->stop();
        return;
    }
    // Reached only while the handshake is open, and with the number the step has just left behind:
    // after a successful step 2 the line shows 3.
    logStep();
}

bool ciCanApplication::isInitTimerActive() const
{
    return m_initTimer->isActive();
}

void ciCanApplication::logStep()
{
    if (!m_logKeys)
        return;
    const int step = m_initStep.load();
    const QString text = QStringLiteral("Initialization Did not finished yet %1").arg(step);
    // The repeat-suppressing log drops an unchanged line; while the step stands it is
    // written again once per repeat interval.
    if (step == m_loggedStep && m_stepLogged.isValid() && m_stepLogged.elapsed() >= m_timings.stepRepeatMs)
        SmartLog(QString(), m_stepKey, 1, *m_logKeys);
    // The clock restarts with a new step or after a full interval, not on every tick. Otherwise
    // the elapsed time would not reach stepRepeatMs when ticks come more often than that.
    if (step != m_loggedStep || !m_stepLogged.isValid() || m_stepLogged.elapsed() >= m_timings.stepRepeatMs) {
        m_loggedStep = step;
        m_stepLogged.start();
    }
    SmartLog(text, m_stepKey, 1, *m_logKeys);
}

void ciCanApplication::initDone()
{
    qInfo() << "void ciCanApplication::initDone()" << "iCan Handshake is done";
    // Sent on each call, so a restarted link gets its debug level again. What follows the
    // m_initialized check happens once per object.
    sendDebugLevel(kDebugLevel, kDebugChannel);
    if (m_initialized)
        return;
    qInfo().noquote() << "[ciCanApplication]: iCAN Initialized! m_pwrDbcVer" << QString::number(m_pwrDbcVer.load(), 16);
    m_initialized = true;
    // Identity changes before this point were left for now.
    updateDeviceSettings();
    // The power board gets temperatures only from here on, after the identification exchange.
    m_temperatureTimer->start(m_timings.temperatureMs);
    Q_EMIT triggerHeartbeat(HEARTBEAT_ICAN_APPLICATION);
    Q_EMIT sigiCANstartDbus();
    Q_EMIT sigiCANInitialized();
    // The state object is optional; the constructor accepts null for it.
    if (m_m4State)
        m_m4State->setInitDone();
    Q_EMIT sigInitDoneToDtc();
}

// Identification exchange

void ciCanApplication::sendOemSwVersion2M4()
{
    qInfo() << "[iCanApplication]: Sending The SW Version To M4";
    const ciDecodeSwVersion decoded(oemSWVersion());
    cM4SwVersionReq request;
    // Without a decodable version the request goes out with its default content and no flag is
    // set. Step 2 then keeps reporting the first missing character on every tick.
    if (decoded.error() != 0) {
        qCritical() << "ciDecodeSwVersion decoding error";
        qInfo().noquote() << "M4 SW_VERSION_REQ send default version" << request.toByteArray().toHex(' ');
    } else {
        request.init(decoded.charAt(0), decoded.charAt(1), decoded.charAt(2), decoded.charAt(3), decoded.charAt(4));
        qInfo().noquote() << "M4 SW_VERSION_REQ" << request.toByteArray().toHex(' ');
        // The flags are set as soon as the request is built; they say that the version could be
        // decoded, not that the co-processor accepted it.
        QMutexLocker lock(&m_mutex);
        for (int i = 1; i <= 5; ++i)
            m_komSwFlags[QStringLiteral("KOM_s_SW_VER_Char%1").arg(i)] = true;
        m_pwrFlags[QStringLiteral("ComSwVer")] = true;
    }
    sendToM4(SW_VERSION_REQ, request.toByteArray());
}

// An empty result means that all flags are set. QMap runs in key order, so the name returned is
// the first missing one alphabetically, not the first one listed in the constructor. The function
// locks m_mutex itself, so callers must not be holding it.
QString ciCanApplication::firstMissing(const QMap<QString, bool>& flags) const
{
    QMutexLocker lock(&m_mutex);
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        if (!it.value())
            return it.key();
    }
    return {};
}

// The callers send a group of signals with ready false and set it to true on the last one only,
// which marks the group as complete. A new signal in a group has to go before that last call.
void ciCanApplication::sendOwnSignal(quint32 signal, quint32 value, bool ready)
{
    // Kept in the map too, so the identification views show what went out.
    m_signals.store(signal, uintToLe4(value));
    Q_EMIT sigSendingToICAN(ICAN_SIGNAME_TYP(signal), value, ready);
}

// Step 2. Nothing is sent until the whole set of flags is true, so the power board does not get
// half an identification. The step number moves on after the last signal is out.
void ciCanApplication::sendKomIdentSW()
{
    const QString missing = firstMissing(m_komSwFlags);
    if (!missing.isEmpty()) {
        qWarning().noquote() << "[ciCanApplication]: Sending ICAN_KOM_m_Ident_SW" << missing << "not ready yet";
        return;
    }
    qInfo() << "[ciCanApplication] Sending ICAN_KOM_m_Ident_SW Message To notify the PowerBoard";
    const ciDecodeSwVersion d(oemSWVersion());
    // The detour through quint8 keeps a character above 0x7F positive. Where char is signed, 0xFF
    // would otherwise become 0xFFFFFFFF.
    const auto c = [&d](int i) { return quint32(quint8(d.charAt(i))); };
    qInfo("[ciCanApplication] Sending ICAN_KOM_m_Ident_SW Message, Char1 %x, Prefix %x, Major %x, Minor %x, Hotfix "
          "%x, DbcGen %x, DbcVer %x",
          c(0), c(1), c(2), c(3), c(4), kOwnDbcGeneration, kOwnDbcVersion);
    sendOwnSignal(28, c(0), false);
    sendOwnSignal(30, c(1), false);
    sendOwnSignal(31, c(2), false);
    sendOwnSignal(32, c(3), false);
    sendOwnSignal(33, c(4), false);
    sendOwnSignal(27, kOwnDbcGeneration, false);
    // Signal 29 closes the group, hence the true; the six before it carry false.
    sendOwnSignal(29, kOwnDbcVersion, true);
    m_initStep = 3;
}

void ciCanApplication::sendKomIdentHW()
{
    const QString missing = firstMissing(m_komHwFlags);
    if (!missing.isEmpty()) {
        qWarning().noquote() << "[ciCanApplication]: Sending ICAN_KOM_m_Ident_HW" << missing << "not ready yet";
        return;
    }
    // Copied in one go under the lock, so the log line and the signals show the same values even
    // if a read-back changes the members meanwhile. The signals are then sent without holding the
    // lock.
    quint32 rvkMajor, rvkMinor, fvkMajor, fvkMinor, hwgkMajor, hwgkMinor, mbid;
    {
        QMutexLocker lock(&m_mutex);
        rvkMajor = m_rvkMajor;
        rvkMinor = m_rvkMinor;
        fvkMajor = m_fvkMajor;
        fvkMinor = m_fvkMinor;
        hwgkMajor = m_hwgkMajor;
        hwgkMinor = m_hwgkMinor;
        mbid = m_mbid;
    }
    qInfo("[ciCanApplication] Sending KOM_m_Ident_HW Message, RVK_Major %x, RVK_Minor %x, FVK_Major %x, FVK_Minor %x, "
          "HWGK_Major %x, HWGK_Minor %x, MBID %x",
          rvkMajor, rvkMinor, fvkMajor, fvkMinor, hwgkMajor, hwgkMinor, mbid);
    sendOwnSignal(21, rvkMajor, false);
    sendOwnSignal(20, rvkMinor, false);
    sendOwnSignal(23, fvkMajor, false);
    sendOwnSignal(22, fvkMinor, false);
    sendOwnSignal(25, hwgkMajor, false);
    sendOwnSignal(24, hwgkMinor, false);
    sendOwnSignal(26, mbid, true);
    m_initStep = 4;
}

// Step 4 sends nothing. It only holds the handshake until the version, serial number, part number
// and the other entries of m_pwrFlags have arrived.
void ciCanApplication::prepareInitialData()
{
    const QString missing = firstMissing(m_pwrFlags);
    if (!missing.isEmpty()) {
        qWarning().noquote() << "[ciCanApplication]: Preparing the Initial Data" << missing << "not ready yet";
        return;
    }
    qInfo() << "[ciCanApplication]: Initial Data Are prepared";
    m_initStep = 5;
}

// The three maps are searched in turn. A name found in none of them gives false, the same answer
// as a flag that is not set yet.
bool ciCanApplication::identFlag(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    for (const QMap<QString, bool>* map : {&m_komSwFlags, &m_komHwFlags, &m_pwrFlags}) {
        if (map->contains(name))
            return map->value(name);
    }
    return false;
}

// The name must match the constructor's entry exactly. A different spelling would add a new entry
// and leave the real one false, and the handshake would stay at that step.
void ciCanApplication::setIdentFlag(QMap<QString, bool>& flags, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    flags[name] = true;
}

QString ciCanApplication::propjIcanPwrIdentHW() const
{
    QJsonObject o;
    // JSON values have no unsigned 32-bit type; qint64 holds the full range without turning large
    // values negative.
    o.insert(QStringLiteral("HwRvkMinor"), qint64(m_signals.uintValue(89)));
    o.insert(QStringLiteral("HwRvkMajor"), qint64(m_signals.uintValue(90)));
    o.insert(QStringLiteral("HwFvkMinor"), qint64(m_signals.uintValue(91)));
    o.insert(QStringLiteral("HwFvkMajor"), qint64(m_signals.uintValue(92)));
    o.insert(QStringLiteral("HwHwgkMinor"), qint64(m_signals.uintValue(93)));
    o.insert(QStringLiteral("HwHwgkMajor"), qint64(m_signals.uintValue(94)));
    o.insert(QStringLiteral("HwMbid"), qint64(m_signals.uintValue(95)));
    return indented(o);
}

// The signal numbers are passed in because they do not run in sequence. The power board has 96 for
// the generation, 97 for the first character, 98 for the version and 99 to 102 for the other
// characters.
QString ciCanApplication::swIdentView(quint32 gen, quint32 ver, std::array<quint32, 5> chars) const
{
    QJsonObject o;
    o.insert(QStringLiteral("ICanProtGen"), qint64(m_signals.uintValue(gen)));
    o.insert(QStringLiteral("ICanProtVer"), qint64(m_signals.uintValue(ver)));
    for (int i = 0; i < 5; ++i)
        o.insert(QStringLiteral("SwVerChar%1").arg(i + 1), charOf(m_signals.uintValue(chars[size_t(i)])));
    return indented(o);
}

QString ciCanApplication::propjIcanPwrIdentSW() const
{
    return swIdentView(96, 98, {97, 99, 100, 101, 102});
}

QString ciCanApplication::propjIcanKomIdentSW() const
{
    // The same numbers that sendKomIdentSW passes to sendOwnSignal, which stores each value, so
    // this view shows what was sent.
    return swIdentView(27, 29, {28, 30, 31, 32, 33});
}

QString ciCanApplication::propjIcanPWRIdentBTL() const
{
    QJsonObject o;
    // These five numbers do run in sequence: BTL_VER_Char1 is signal 84 and BTL_VER_Char5 is
    // signal 88.
    for (int i = 0; i < 5; ++i)
        o.insert(QStringLiteral("BTL_VER_Char%1").arg(i + 1), charOf(m_signals.uintValue(quint32(84 + i))));
    return indented(o);
}

// Reception from the power board, on the receiver's thread

void ciCanApplication::onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& data)
{
    // Numbers without a value (the ISO-TP frames, anything outside the table) are ignored.
    if (!m_signals.store(signal, data))
        return;
    // The handler gets only the number, so the value has to be in the map before the call.
    handleiCanReceivedSignal(signal);
}

// Co-processor notifications

void ciCanApplication::sendToM4(int type, const QByteArray& payload, int destination)
{
    // Each message takes the next sequence number. An answer quotes it in retSeqNr, which is how a
    // write confirmation finds its entry in the pending list.
    Q_EMIT sendM4Message(CTTYMessage(type, M4_SOURCE_A7, destination, cSequenceNumber::next(), payload));
}

void ciCanApplication::onNewNotificationFromM4(CTTYMessage message)
{
    // Each case hands over the whole message, as the handlers also need its sequence numbers or
    // its source. Types without a case go to the UDS side if they confirm an LED command, and are
    // dropped otherwise.
    switch (message.msgType) {
    case MSG_TEXT:
        handleText(message);
        break;
    case DEBUG_LEVEL_CONF:
        handleDebugLevel(message);
        break;
    case TASK_STATS_CONF:
        handleTaskStats(message);
        break;
    case MEM_READ_CONF:
        handleMemRead(message);
        break;
    case MEM_WRITE_CONF:
        handleMemWrite(message);
        break;
    case LED_TEMP_CONF:
        handleLedTemp(message);
        break;
    case RESET_CONF:
        handleReset(message);
        break;
    case SW_VERSION_CONF:
        handleSwVersion(message);
        break;
    case DTC_IND:
        handleDtc(message);
        break;
    case TOUCH_BUTTON_IND:
        qInfo() << "Received Touch button event";
        touchButtonStateMachine();
        break;
    default:
        if (isUdsLedConfirmation(message.msgType))
            m_uds->onLedConfirmation(message);
        break;
    }
}

void ciCanApplication::handleText(const CTTYMessage& message)
{
    cM4TextInd text;
    if (text.fromByteArray(message.payload))
        qInfo().noquote() << "M4 MSG_TEXT:" << text.textString();
    else
        qWarning().noquote() << "M4 MSG_TEXT:received invalid text message" << message.payload.toHex();
}

void ciCanApplication::handleDebugLevel(const CTTYMessage& message)
{
    cM4DebugLevelConf conf;
    // A good answer needs no action; only one that cannot be read leaves a line.
    if (!conf.fromByteArray(message.payload))
        qWarning().noquote() << "onNewNotificationFromM4" << "Could not deserialize debug level request : "
                             << message.payload.toHex();
}

void ciCanApplication::handleTaskStats(const CTTYMessage& message)
{
    // A short answer reads its missing bytes as 0.
    const QByteArray& p = message.payload;
    // The step through quint8 shows a byte such as 0xC8 as 200 and not as -56.
    const auto byteAt = [&p](int i) { return i < p.size() ? int(quint8(p.at(i))) : 0; };
    // The task name starts at byte 7 and ends at the first zero byte or at the end of the payload.
    // A payload of 7 bytes or less gives an empty name.
    QByteArray name = p.mid(7);
    const int zero = name.indexOf('\0');
    if (zero >= 0)
        name.truncate(zero);
    qInfo().noquote() << QStringLiteral("M4: Task=%1 RAM=%2 ROM=%3 STACK=%4 CPU=%5")
                             .arg(QString::fromUtf8(name))
                             .arg(byteAt(2))
                             .arg(byteAt(3))
                             .arg(byteAt(4))
                             .arg(byteAt(5));
}

void ciCanApplication::handleMemRead(const CTTYMessage& message)
{
    cMemReadConf conf;
    // Decoded before anything is printed, because the item number decides whether the content may
    // appear in the log.
    const bool decoded = conf.fromByteArray(message.payload);
    // The PUK and the WPA3 key are shown by item and length only.
    if (decoded && isSecretMemItem(conf.item)) {
        qInfo().noquote() << "[MEM_READ_CONF] EEPROM Value " << message.retSeqNr << conf.item << "length"
                          << conf.data.size();
    } else {
        qInfo().noquote() << "[MEM_READ_CONF] Read conf " << message.payload.toHex();
        if (!decoded) {
            qInfo() << "Could not deserialize MEM_READ_CONF";
            return;
        }
        qInfo().noquote() << "[MEM_READ_CONF] EEPROM Value " << message.retSeqNr << conf.item << ":"
                          << cMemValue(conf.data).text << conf.data.toHex()
                          << conf.data.size();
    }
    // The value is stored before anyone is told: the host name updates and the UDS side below run
    // with the new content already in the memory map.
    storeItem(conf.item, conf.data);
    if (conf.item == EEP_DEV_SYS_HOST_NAME) {
        updateHostName();
        updateSSID();
        updatePassPhrase();
    }
    m_uds->onMemReadConf(conf.item);
}

// Takes over one item that was read back. The memory map is updated for every item, and the items
// listed below also fill members, set handshake flags or emit signals. Flags are set even without
// an EEPROM controller, so the handshake does not depend on one.
void ciCanApplication::storeItem(int item, const QByteArray& data)
{
    if (m_eeprom)
        m_eeprom->setMemMapValue(MEM_SIG_TYP(item), data);
    // An item shorter than expected reads its missing bytes as 0, so a one-byte version of 3
    // becomes 3.0.
    const auto byteAt = [&data](int i) { return i < data.size() ? quint8(data.at(i)) : quint8(0); };
    const auto pair = [&](quint8& major, quint8& minor) {
        // Both halves change under one lock, so sendKomIdentHW cannot pair a new major number with
        // an old minor one.
        QMutexLocker lock(&m_mutex);
        major = byteAt(0);
        minor = byteAt(1);
    };
    switch (item) {
    case EEP_MAN_COM_MBID:
        {
            // The inner block releases the lock before setIdentFlag, which takes the same mutex.
            // The value comes first and the flag second, so step 3 cannot start with the old
            // number.
            QMutexLocker lock(&m_mutex);
            m_mbid = byteAt(0);
        }
        setIdentFlag(m_komHwFlags, QStringLiteral("KOM_s_HW_MBID"));
        qInfo("EEP_MAN_COM_MBID = %d", byteAt(0));
        break;
    case EEP_MAN_COM_HWGK:
        pair(m_hwgkMajor, m_hwgkMinor);
        setIdentFlag(m_komHwFlags, QStringLiteral("KOM_s_HW_HWGK"));
        qInfo("EEP_MAN_COM_HWGK = %d.%d", byteAt(0), byteAt(1));
        break;
    case EEP_MAN_COM_FVK:
        pair(m_fvkMajor, m_fvkMinor);
        setIdentFlag(m_komHwFlags, QStringLiteral("KOM_s_HW_FVK"));
        qInfo("EEP_MAN_COM_FVK = %d.%d", byteAt(0), byteAt(1));
        break;
    case EEP_MAN_COM_RVK:
        pair(m_rvkMajor, m_rvkMinor);
        setIdentFlag(m_komHwFlags, QStringLiteral("KOM_s_HW_RVK"));
        qInfo("EEP_MAN_COM_RVK = %d.%d", byteAt(0), byteAt(1));
        if (m_eeprom)
            Q_EMIT m_eeprom->sigIcanComRvk(byteAt(0), byteAt(1));
        break;
    case EEP_MAN_SYS_SERIAL_NUM:
        setIdentFlag(m_pwrFlags, QStringLiteral("SystemSerialNumber"));
        break;
    case EEP_MAN_SYS_TIMESTAMP:
        setIdentFlag(m_pwrFlags, QStringLiteral("SystemTimeStamp"));
        break;
    case EEP_MAN_SYS_BRAND_ID:
        if (m_eeprom)
            Q_EMIT m_eeprom->sigIcanSystemBrandID(uint(byteAt(0)));
        break;
    case EEP_MAN_SYS_M4_CAN: {
        // The item holds digits as text, not a binary number. "1" and "2" are taken as they are;
        // "3", or text that is no number and so converts to 0, falls back to 2.
        const uint value = QString::fromUtf8(data).toUInt();
        QMutexLocker lock(&m_mutex);
        m_m4CanCommunication = (value == 1 || value == 2) ? value : 2;
        break;
    }
    case EEP_DEV_SYS_KORAM_IDENTIFICATION:
        // The diagnostic data source shows the identification as text, without the padding.
        if (m_diagnostic)
            m_diagnostic->setKoram(cMemValue(data).text);
        // Outside the check for the data source, so the handshake can go on without one.
        setIdentFlag(m_pwrFlags, QStringLiteral("KoramString"));
        break;
    case EEP_DEV_SYS_PART_NUMBER:
        setIdentFlag(m_pwrFlags, QStringLiteral("SystemPartNumber"));
        break;
    case EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER:
        setIdentFlag(m_pwrFlags, QStringLiteral("ComHwVer"));
        break;
    default:
        break;
    }
}

void ciCanApplication::handleMemWrite(const CTTYMessage& message)
{
    // Told before the payload is decoded, so the UDS side learns of the confirmation even when its
    // content cannot be read.
    m_uds->onMemWriteConf();
    cMemWriteConf conf;
    if (!conf.fromByteArray(message.payload)) {
        qWarning() << "Could not deserialize MEM_WRITE_CONF";
        return;
    }
    qInfo().noquote() << "[MEM_WRITE_CONF] Confirmed EEPROM Write for " << conf.item << "with state" << conf.status
                      << "and seqNr" << message.retSeqNr;
    // A confirmation carries only the item and a status, so the item is read again. The
    // MEM_READ_CONF that follows brings the real content to storeItem, also after a write that
    // failed.
    cMemReadReq read;
    read.init(conf.item);
    sendToM4(MEM_READ_REQ, read.toByteArray(), M4_DST_EEPROM);
    // The co-processor has the write: it no longer holds back sleep.
    removePendingEepRequest(message.retSeqNr);
    // Status 0 is success. The quoted sequence number is that of the write itself, the same key
    // that the pending list uses.
    importWriteDone(message.retSeqNr, conf.status == 0);
}

void ciCanApplication::handleLedTemp(const CTTYMessage& message)
{
    qInfo() << "LED_TEMP_CONF";
    cLedTempConf conf;
    if (!conf.fromByteArray(message.payload))
        qWarning().noquote() << "[M4Led]: Could not deserialize LED_TEMP_CONF" << message.payload.toHex();
    else if (conf.status != 0)
        qWarning().noquote() << "[M4Led]: LED_TEMP_CONF failed. status" << QString::number(conf.status, 16);
    else
        qInfo() << "[M4Led]: LED_TEMP_CONF confirmed.";
}

void ciCanApplication::handleReset(const CTTYMessage& message)
{
    cM4ResetConf conf;
    if (!conf.fromByteArray(message.payload))
        qWarning() << "Could not deserialize RESET_CONF";
    else if (conf.status != 0)
        qWarning().noquote() << "RESET_CONF  failed. status" << QString::number(conf.status, 16);
    else
        qWarning() << "System goes to sleep soon...";
}

void ciCanApplication::forceState(quint32 signal, quint8 raw)
{
    // Stores one raw byte as if the power board had sent it, so the state getters return the
    // forced value until the next real signal replaces it.
    m_signals.store(signal, QByteArray(1, char(raw)));
}

void ciCanApplication::handleSwVersion(const CTTYMessage& message)
{
    cM4SwVersionConf conf;
    if (!conf.fromByteArray(message.payload)) {
        qWarning() << "Could not deserialize M4 SW_VERSION_CONF";
        return;
    }
    if (conf.status != 0) {
        qWarning("M4 SW_VERSION_CONF failed. %i.%i status %X", conf.major, conf.minor, conf.status);
        // Only this status leads to a new try. Any other failure ends here and is not counted.
        if (conf.status != kStatusSwVersionRetry)
            return;
        ++m_swVersionFailures;
        // Below the limit each failure sends the version once more after swVersionRetryMs. The
        // failure that reaches the limit reports the trouble code and forces the states; later
        // ones do neither, so the code is set once and the resending stops.
        if (m_swVersionFailures == kSwVersionFailuresForDtc) {
            Q_EMIT sigSetDTC(kDtcSwVersionConf, true, QStringLiteral("M4 SW_VERSION_CONF failed"), false);
            // The power board's state is shown as faulty while the co-processor refuses.
            forceState(kSignalStateEvse, 15);
            Q_EMIT sigIcanStateEVSE(propIcanStateEVSE());
            forceState(kSignalStateSystem, 4);
            Q_EMIT sigIcanStateSystem(propIcanStateSystem());
        } else if (m_swVersionFailures < kSwVersionFailuresForDtc) {
            qInfo() << "Sending sendOemSwVersion2M4";
            QTimer::singleShot(m_timings.swVersionRetryMs, this, &ciCanApplication::sendOemSwVersion2M4);
        }
        return;
    }
    qInfo("M4 SW_VERSION_CONF: %i.%i.%i, ICAN_PROT_GEN %i, ICAN_PROT_VER %i", conf.major, conf.minor, conf.patch,
          conf.protGen, conf.protVer);
    {
        QMutexLocker lock(&m_mutex);
        m_m4DbcVersion = QStringLiteral("%1.%2").arg(conf.protGen).arg(conf.protVer);
        m_m4SwVersion = QStringLiteral("%1.%2.%3").arg(conf.major).arg(conf.minor).arg(conf.patch);
    }
    // The code was reported only if the limit had been reached, so only then is there something to
    // clear.
    if (m_swVersionFailures >= quint64(kSwVersionFailuresForDtc))
        Q_EMIT sigSetDTC(kDtcSwVersionConf, false, QString(), false);
}

void ciCanApplication::handleDtc(const CTTYMessage& message)
{
    qInfo().noquote() << "onNewNotificationFromM4" << "DTC_IND";
    cM4DtcInd indication;
    // 0xEE goes back when the indication cannot be decoded or its state is neither 3 (active) nor
    // 4 (passive). Either way the co-processor gets an answer.
    int result = 0xEE;
    if (indication.fromByteArray(message.payload)) {
        qInfo().noquote() << "void ciCanApplication::onNewNotificationFromM4(CTTYMessage)" << "DTC_IND:"
                          << indication.toString() << "_pwrDbcVer" << m_pwrDbcVer.load();
        const QString code = QString::number(indication.dtc, 16).toUpper();
        if (indication.state == 3) {
            qCCritical(svc).noquote() << QLatin1String("M4 DTC 0X") + code + QLatin1String(" is Set to be Active");
            Q_EMIT sigSetDTC(int32_t(indication.dtc), true, QStringLiteral("M4 DTC"), false);
            result = 0;
        } else if (indication.state == 4) {
            qCInfo(svc).noquote() << QLatin1String("M4 DTC 0X") + code + QLatin1String(" is Set to be Passive");
            Q_EMIT sigSetDTC(int32_t(indication.dtc), false, QStringLiteral("M4 DTC"), false);
            result = 0;
        }
    }
    cM4DtcResp response;
    // Carries the indication's own sequence number and goes back to its source, so the sending
    // side can match answer and indication.
    response.init(result, message.seqNr);
    qInfo().noquote() << "DTC_RESP:" << response.toString();
    sendToM4(DTC_RESP, response.toByteArray(), message.source);
}

// Housekeeping

void ciCanApplication::onHeartbeatTimeout()
{
    Q_EMIT triggerHeartbeat(HEARTBEAT_ICAN_APPLICATION);
}

void ciCanApplication::getM4PerformanceDataCyclic()
{
    // Tasks are numbered from 1, and each gets a request of one byte. The answers come back singly
    // as TASK_STATS_CONF.
    for (int task = 1; task <= kTaskCount; ++task)
        sendToM4(TASK_STATS_REQ, QByteArray(1, char(task)));
}

void ciCanApplication::sendDebugLevel(int level, int channel)
{
    cM4DebugLevelReq request;
    request.init(level, channel);
    sendToM4(DEBUG_LEVEL_REQ, request.toByteArray());
}

bool ciCanApplication::methM4setDebugLevel(int level, int channel)
{
    // Signed bounds: a negative value passes and goes out as its low byte.
    if (level > 9 || channel > 5)
        return false;
    sendDebugLevel(level, channel);
    return true;
}

bool ciCanApplication::methSleepIndication()
{
    // True means only that the request went out. Whether the co-processor agrees is seen later in
    // handleReset.
    sendToM4(RESET_REQ, QByteArray());
    return true;
}

bool ciCanApplication::methVerifyEthIpReceived()
{
    return true;
}

bool ciCanApplication::methM4MsgICanTpWriteReq(uint, uint, const QString&)
{
    return false;
}

bool ciCanApplication::isReady2Sleep() const
{
    QMutexLocker lock(&m_mutex);
    return m_ready2Sleep;
}

void ciCanApplication::setReady2SleepPending()
{
    QMutexLocker lock(&m_mutex);
    m_ackPending = true;
}

// Sleep is allowed only with no EEPROM write outstanding; until then the function calls itself
// again after sleepRetryMs. Removing the last pending write calls it too, so several calls may
// overlap.
void ciCanApplication::setReady2Sleep()
{
    if (pendingEepRequestCount() > 0) {
        QTimer::singleShot(m_timings.sleepRetryMs, this, &ciCanApplication::setReady2Sleep);
        return;
    }
    bool acknowledge = false;
    {
        QMutexLocker lock(&m_mutex);
        m_ready2Sleep = true;
        // The mark is read and cleared under one lock, so one sleep indication is acknowledged
        // once even when this function runs several times. The signal is sent after the lock is
        // released.
        acknowledge = m_ackPending;
        m_ackPending = false;
    }
    if (acknowledge)
        Q_EMIT sigAckknowledgeSleep();
}

// The two sides may come in either order. If readiness came first, the answer goes out at once;
// otherwise the mark is left and setReady2Sleep answers later.
void ciCanApplication::onSleepIndicated()
{
    if (isReady2Sleep())
        Q_EMIT sigAckknowledgeSleep();
    else
        setReady2SleepPending();
}

int ciCanApplication::pendingEepRequestCount() const
{
    QMutexLocker lock(&m_requestMutex);
    return m_pendingEepRequests.size();
}

void ciCanApplication::addPendingEepRequest(const CTTYMessage& message)
{
    cPendingRequest* request = new cPendingRequest(message);
    {
        QMutexLocker lock(&m_requestMutex);
        // The reference creates an empty slot for a new number, and deleting null does nothing. If
        // the number is already in use, the older request is deleted and replaced.
        cPendingRequest*& slot = m_pendingEepRequests[message.seqNr];
        delete slot;
        slot = request;
    }
    // Once the link has given the write up no confirmation can come: the entry must not hold
    // back sleep for ever.
    QPointer<cPendingRequest> entry(request);
    const int seqNr = message.seqNr;
    QTimer::singleShot(m_timings.eepromGiveUpMs, this, [this, entry, seqNr] {
        bool present = false;
        {
            QMutexLocker lock(&m_requestMutex);
            // The test for null is needed as well: value() returns null for a missing number,
            // which would otherwise equal a deleted entry.
            present = entry && m_pendingEepRequests.value(seqNr) == entry.data();
        }
        if (!present)
            return;
        qWarning() << "[ciCanApplication] EEP request" << seqNr << "not confirmed by the co-processor, given up";
        removePendingEepRequest(seqNr);
        // The import is told that this write failed, just as after a confirmation with a bad
        // status, so it does not wait for an answer.
        importWriteDone(seqNr, false);
    });
}

void ciCanApplication::removePendingEepRequest(int seqNr)
{
    bool empty = false;
    {
        QMutexLocker lock(&m_requestMutex);
        cPendingRequest* request = m_pendingEepRequests.take(seqNr);
        // A number that is not in the list ends here, so a repeated confirmation does not trigger
        // the sleep check again.
        if (!request)
            return;
        request->deleteLater();
        empty = m_pendingEepRequests.isEmpty();
    }
    // Outside the lock, because setReady2Sleep counts the requests and takes the same mutex.
    if (empty)
        setReady2Sleep();
}

// The messages are copied under the lock and sent after it, so a receiver can change the list
// meanwhile. They keep their sequence numbers and stay in the list, so a later confirmation still
// finds its entry.
void ciCanApplication::sendPendingEepRequests()
{
    QList<CTTYMessage> messages;
    {
        QMutexLocker lock(&m_requestMutex);
        qInfo() << "[ciCanApplication] Send pending EEP requests";
        for (const cPendingRequest* request : qAsConst(m_pendingEepRequests))
            messages << request->message();
    }
    for (const CTTYMessage& message : qAsConst(messages))
        Q_EMIT sendM4Message(message);
}

// Each button event flips the state. The first starts the timer and the second stops it, so only a
// button held longer than touchButtonMs gets as far as onTouchButtonReactionTimeout.
void ciCanApplication::touchButtonStateMachine()
{
    if (m_touchState == 0) {
        if (!m_touchButtonTimer->isActive())
            m_touchButtonTimer->start(m_timings.touchButtonMs);
        m_touchState = 1;
    } else {
        if (m_touchButtonTimer->isActive())
            m_touchButtonTimer->stop();
        m_touchState = 0;
    }
    qInfo() << "void ciCanApplication::touchButtonStateMachine()" << "Touch Button State is " << m_touchState;
}

void ciCanApplication::onTouchButtonReactionTimeout()
{
    qInfo() << "void ciCanApplication::onTouchButtonReactionTimeout()" << "Touch button still pressed, trigger restart";
    Q_EMIT sigIcanButton(1);
    m_touchState = 0;
    // The timer repeats by itself; without the stop the restart signal would be sent again after
    // every interval.
    m_touchButtonTimer->stop();
}

void ciCanApplication::onSigjIcanCpChanged()
{
    qInfo() << "void ciCanApplication::onSigjIcanCpChanged()" << "ETHERSLOT" << "Enter the Publish";
    m_cpTrace->publish(int(propIcanCpPwmDuty()), propIcanCpLevelHigh());
    qInfo() << "void ciCanApplication::onSigjIcanCpChanged()" << "ETHERSLOT" << "Leave the Publish";
}

void ciCanApplication::onSendMessageToM4(CTTYMessage message)
{
    Q_EMIT sendM4Message(message);
}

void ciCanApplication::stopPendingResponseTimer()
{
    m_pendingResponseCount = 0;
    Q_EMIT sigStopPendingResponse();
    // The UDS side keeps the pending state and writes the stop's log line.
    m_uds->stopPendingResponseTimer();
}

// Values read by the bus

QString ciCanApplication::m4SwVersion() const
{
    // The text is copied while the lock is held, so a reader in another thread gets either the old
    // or the new version. The getters below work the same way.
    QMutexLocker lock(&m_mutex);
    return m_m4SwVersion;
}

QString ciCanApplication::m4DbcVersion() const
{
    QMutexLocker lock(&m_mutex);
    return m_m4DbcVersion;
}

uint ciCanApplication::m4CanCommunication() const
{
    QMutexLocker lock(&m_mutex);
    return m_m4CanCommunication;
}

QString ciCanApplication::localLatestVersion() const
{
    QMutexLocker lock(&m_mutex);
    return m_localVersion;
}

QString ciCanApplication::oemSWVersion() const
{
    QMutexLocker lock(&m_mutex);
    return m_oemSwVersion;
}

// ---- certificate relays ----

void ciCanApplication::setDiagnostic(cICanDiagnostic* diagnostic)
{
    // A start-up trace shows which data source the application reads from.
    qInfo() << "_pIcanDiagnostic = " << static_cast<const void*>(diagnostic);
    qInfo() << "diag = " << static_cast<const void*>(diagnostic);
    // Connect one diagnostic object once: each call adds another pair of hash connections, so a
    // repeated call would send the change signals twice. The object is not owned here and has to
    // outlive this one.
    m_diagnostic = diagnostic;
    m_uds->setDiagnostic(diagnostic);
    m_certificateWorker = std::make_unique<QThreadPool>();
    // One thread means one job at a time, in the order of arrival. The answers in sending order,
    // and a read that sees the store before it, both rest on this. The expiry of -1 keeps that
    // thread alive between jobs.
    m_certificateWorker->setMaxThreadCount(1);
    m_certificateWorker->setExpiryTimeout(-1);
    // Queued, so the slot runs in this object's thread even when the hash changes while a store
    // runs on the worker.
    connect(diagnostic, &cICanDiagnostic::jsonV2gPeHashChanged, this, &ciCanApplication::onV2gHashChanged,
            Qt::QueuedConnection);
    connect(diagnostic, &cICanDiagnostic::jsonV2gMOHashChanged, this, &ciCanApplication::onV2gMOHashChanged,
            Qt::QueuedConnection);
}

QString ciCanApplication::v2gPrivateHashes() const
{
    return m_diagnostic ? m_diagnostic->jsonV2gPeHash() : QString();
}

QString ciCanApplication::v2gPublicHashes() const
{
    return m_diagnostic ? m_diagnostic->jsonV2gMOHash() : QString();
}

void ciCanApplication::onV2gHashChanged()
{
    // The value is read when the slot runs, so after two quick changes both signals may carry the
    // latest one.
    Q_EMIT v2gPrivateHashesChanged(v2gPrivateHashes());
}

void ciCanApplication::onV2gMOHashChanged()
{
    Q_EMIT v2gPublicHashesChanged(v2gPublicHashes());
}

QString ciCanApplication::requestCsrAsync(const QString& name, const QString& type)
{
    // Not sent through relay(): it runs in the calling thread and does not queue behind the
    // stores.
    return m_diagnostic ? m_diagnostic->requestCsr(name, type) : QString();
}

// Runs a certificate job without holding up the thread that serves the bus. A caller on the bus
// gets its answer from the worker when the job ends; a direct C++ caller gets the result as the
// return value. Without a data source both get an empty value at once, and the work, which uses
// that pointer, is not run.
template <typename T>
T ciCanApplication::relay(std::function<T()> work)
{
    if (!m_diagnostic)
        return T();
    if (!calledFromDBus() || !m_certificateWorker)
        return work();
    // Tells Qt not to answer when this function returns. The T() at the end is therefore not sent
    // to the caller.
    setDelayedReply(true);
    // message() and connection() are valid only during the call, so both are copied for the job.
    // The job does not use this object itself.
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    m_certificateWorker->start([request, bus, work]() mutable {
        bus.send(request.createReply(QVariant::fromValue(work())));
    });
    return T();
}

QString ciCanApplication::generateCSR(const QString& name, const QString& type, bool newPriv)
{
    // The pointer is copied into a local, so the lambda captures the data source and not this
    // object. The worker then does not read m_diagnostic from another thread.
    cICanDiagnostic* diagnostic = m_diagnostic;
    return relay<QString>([=] { return diagnostic->generateCsr(name, type, newPriv); });
}

bool ciCanApplication::storeCertificate(const QString& type, const QString& x509)
{
    cICanDiagnostic* diagnostic = m_diagnostic;
    // No confirmation to the co-processor on this path.
    return relay<bool>([=] { return diagnostic->storeCertificate(type, x509, false) != 0; });
}

bool ciCanApplication::storeRootCertificate(const QString& type, const QString& x509)
{
    cICanDiagnostic* diagnostic = m_diagnostic;
    return relay<bool>([=] { return diagnostic->storeRootCertificate(type, x509); });
}

// Reads queue behind the stores and requests before them: a read sent after a store answers
// what that store left.
QString ciCanApplication::readRootCertificate(const QString& type)
{
    cICanDiagnostic* diagnostic = m_diagnostic;
    // Sent to the worker although it only reads. Run directly it could overtake a store still
    // waiting there and return the old certificate.
    return relay<QString>([=] { return diagnostic->readRootCertificate(type); });
}

QString ciCanApplication::readLeafCertificate(const QString& type)
{
    cICanDiagnostic* diagnostic = m_diagnostic;
    return relay<QString>([=] { return diagnostic->readLeafCertificate(type); });
}
