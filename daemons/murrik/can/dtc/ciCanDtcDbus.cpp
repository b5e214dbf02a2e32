#include "dtc/ciCanDtcDbus.h"

#include "DTCCodes.h"
#include "dtc/DtcLog.h"
#include "dtc/FaultwardenLink.h"
#include "logwell/DLT_Logs.h"
#include "clients/frame/BusCall.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTimer>

namespace {

constexpr qint32 kBusOffCode = 0xD20001;
constexpr qint32 kBusOffActiveSignal = 326;
constexpr qint32 kBusOffPassiveSignal = 381;
const char* const kCodeClasses[] = {"C2ADiagnosticCode", "ESADiagnosticCode", "FAHDiagnosticCode",
                                    "ROPDiagnosticCode", "TONDiagnosticCode", "UHNDiagnosticCode"};
constexpr int kRedClasses = 2; // C2A and ESA



const char* const kRegisterExternal = "void ciCanDtcDbus::registerExternal(QDBusConnection*, cMessageHandler*)";
const char* const kOnErrSignal = "void ciCanDtcDbus::onICanErrSignalChanged(ICAN_SIGNAME_TYP, bool, bool, bool)";
const char* const kOnChecker = "void ciCanDtcDbus::onTimerCheckerTimeout()";

// The first value of an answer as text: a string, a D-Bus argument or variant holding one, or
// whatever converts to one.
QString replyText(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return replyText(value.value<QDBusVariant>().variant());
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("s"))
            return QString();
        QString text;
        argument >> text;
        return text;
    }
    return value.toString();
}

} // namespace

using dtclog::boolText;
using dtclog::hex;
using dtclink::faultwardenService;

ciCanDtcDbus::ciCanDtcDbus(int heartbeatMs, int checkerMs)
    : m_bits(new ciCanDtcBitMgr(this)), m_heartbeat(new QTimer), m_checker(new QTimer(this))
{
    // Queued: a service already on the bus is linked from the bridge's own thread, before any
    // later watcher event.
    connect(this, &ciCanDtcDbus::sigInitializeFaultwarden, this, &ciCanDtcDbus::dbusServiceStateConnectedFaultwarden,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_heartbeat, &QTimer::timeout, this, &ciCanDtcDbus::onHeartbeatTriggerTimeout);
    connect(m_bits, &ciCanDtcBitMgr::sigSendingToICAN, this, &ciCanDtcDbus::sigSendingToICAN);
    m_heartbeat->start(heartbeatMs);
    m_checker->setSingleShot(true);
    m_checker->setInterval(checkerMs);
    connect(m_checker, &QTimer::timeout, this, &ciCanDtcDbus::onTimerCheckerTimeout);
}

ciCanDtcDbus::~ciCanDtcDbus()
{
    if (m_proxy)
        m_proxy->deleteLater();
    if (m_watcher)
        m_watcher->deleteLater();
    m_heartbeat->deleteLater();
}

void ciCanDtcDbus::registerExternal(QDBusConnection* connection, cMessageHandler* handler)
{
    if (handler) {
        m_msgHandler = handler;
        m_bits->registerMsgHandler(handler);
    } else {
        qCCritical(svc) << kRegisterExternal << "Empty pointer detected in msgHandler.";
    }
    if (!connection) {
        qCCritical(svc) << kRegisterExternal << "dbus connection is empty.";
        return;
    }
    m_watcher = new QDBusServiceWatcher(faultwardenService(), *connection,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration);
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &ciCanDtcDbus::dbusServiceStateConnectedFaultwarden, queuedUnique);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &ciCanDtcDbus::dbusServiceStateDisconnectedFaultwarden, queuedUnique);
    if (!connection->isConnected()) {
        qCWarning(svc) << "[iCanDTC] :cErrorHandler service can not be registered. Dbus not connected";
        return;
    }
    if (quorra::nameHasOwner(*connection, faultwardenService()).value_or(false))
        emit sigInitializeFaultwarden();
    else
        qCCritical(svc) << kRegisterExternal << "de.tolvik.Faultwarden not initialized.";
}

void ciCanDtcDbus::dbusServiceStateConnectedFaultwarden()
{
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = new FaultwardenDbusInterface(faultwardenService(), dtclink::faultwardenPath(), m_watcher->connection());
    connect(m_proxy, &FaultwardenDbusInterface::SigUpdatedDTCs, this, &ciCanDtcDbus::changedDtcList);
    m_connected = true;
    qInfo() << "[iCanDTC]: connection established to Faultwarden";
    checkAndMoveInternalDTClistToFaultwarden();
}

void ciCanDtcDbus::dbusServiceStateDisconnectedFaultwarden()
{
    qWarning() << "[iCanDTC]: connection lost to Faultwarden" << boolText(m_connected);
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = nullptr;
    m_connected = false;
}

void ciCanDtcDbus::initDone()
{
    m_initDone = true;
    checkAndMoveInternalDTClistToFaultwarden();
}

void ciCanDtcDbus::checkAndMoveInternalDTClistToFaultwarden()
{
    if (m_stop) {
        qWarning() << "[iCanDTC:Fres]: abort checkAndMoveInternalDTClistToFaultwarden";
        return;
    }
    if (!m_connected || !m_initDone)
        return;
    if (!m_proxy) {
        qCCritical(svc) << "[iCanDTC] checkAndMoveInternalDTClistToFaultwarden: null pointer -> no connection to Faultwarden";
        return;
    }
    const QList<cDtcEntry> filed = std::exchange(m_internalDtcList, {});
    for (const cDtcEntry& e : filed)
        sendDTCToHandler(e.code, e.text, e.state, e.text.startsWith(QLatin1String("PWR")));
    callGetDTCs(true);
}

void ciCanDtcDbus::sendDTCToHandler(qint32 dtc, const QString& txt, qint32 state, bool isPwr)
{
    if (m_stop) {
        qWarning() << "[iCanDTC]: Abort sendDTCToHandler because of factory reset";
        return;
    }
    // Codes are written as six upper-case hexadecimal digits, as in the filing line below.
    const QString codeText = QString::asprintf("dtc=0x%06X (%d)", unsigned(dtc), dtc);
    if (m_connected && m_proxy) {
        if (isPwr) {
            const int value = state == 1 ? 1 : state == 2 ? -1 : 0;
            m_proxy->SetPWRDTC(dtc, value, txt);
            qCInfo(svc).noquote() << "[iCanDTC]: SetPWRDTC state=" << state << codeText << "txt= " << txt;
        } else if (state == 1) {
            m_proxy->SetDTCActive(dtc, txt);
            qCInfo(svc).noquote() << "[iCanDTC]: SetDTC Active" << codeText << "txt= " << txt;
        } else {
            m_proxy->SetDTCPassive(dtc);
            qCInfo(svc).noquote() << "[iCanDTC]: SetDTC Passive" << codeText << "txt= " << txt;
        }
        return;
    }
    // Filed with a prefix, so the replay tells power-board codes from own codes.
    QString text = txt;
    const bool pwrText = text.startsWith(QLatin1String("PWR"));
    if (isPwr && !pwrText)
        text.prepend(QLatin1String("PWR "));
    else if (!isPwr && pwrText)
        text.prepend(QLatin1String("KOM "));
    qCritical("[iCanDTC]: No connection to Faultwarden. Postpone SetDTC state=%d dtc=0x%06X (%d), txt=\"%s\"", state,
              unsigned(dtc), dtc, text.toUtf8().constData());
    for (auto it = m_internalDtcList.begin(); it != m_internalDtcList.end(); ++it) {
        if (it->code == dtc) {
            m_internalDtcList.erase(it);
            break;
        }
    }
    m_internalDtcList.append(cDtcEntry(dtc, state, text, false));
}

void ciCanDtcDbus::onSetDTC(qint32 errcode, bool activeFlag, QString txt, bool bIsPWR)
{
    sendDTCToHandler(errcode, txt, activeFlag ? 1 : 2, bIsPWR);
}

void ciCanDtcDbus::callPurgeDTCs()
{
    if (m_stop) {
        qWarning() << "[iCanDTC:Fres]: abort callPurgeDTCs";
        return;
    }
    if (!m_proxy) {
        qCCritical(svc) << "[iCanDTC] call PurgeDTCsFromPWR: null pointer -> no connection to Faultwarden";
        return;
    }
    m_proxy->PurgeDTCsFromPWR().waitForFinished();
    qInfo() << "[iCanDTC] call PurgeDTCsFromPWR: clear DTC map";
}

QByteArray ciCanDtcDbus::callGetDTCs(bool apply)
{
    if (!m_proxy) {
        qCCritical(svc) << "[iCanDTC] callGetDTCs: null pointer -> no connection to Faultwarden";
        return {};
    }
    // Untyped, so that a list that comes inside a variant or as another type is still read.
    QDBusPendingCall pending = m_proxy->asyncCall(QStringLiteral("GetDTCs"));
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    const QString text = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? replyText(reply.arguments().constFirst())
        : QString();
    if (text.isEmpty()) {
        qCWarning(svc) << "[iCanDTC]: GetDTCs returns an empty string";
        return {};
    }
    if (apply)
        changedDtcList(text, true);
    return text.toUtf8();
}

void ciCanDtcDbus::onUpdateDbcVersion(quint32 dbcVer, bool isMatch)
{
    if (m_stop) {
        qWarning() << "[iCanDTC:Fres]: abort onUpdateDbcVersion";
        return;
    }
    qInfo().noquote() << "[iCanDTC]: dbcVer" << hex(dbcVer) << ", DBC version match : "
                      << boolText(isMatch);
    m_bits->updateDbcVersion(dbcVer, isMatch);
    if (m_connected && m_initDone)
        callGetDTCs(true);
}

void ciCanDtcDbus::onFactoryResetOrShutdown()
{
    m_stop = true;
}

void ciCanDtcDbus::onHeartbeatTriggerTimeout()
{
    emit triggerHeartbeat(HEARTBEAT_DTC_CONTROLLER);
}

// Power-board error signals.

void ciCanDtcDbus::icanErrSignalChanged(ICAN_SIGNAME_TYP errSignal, bool isPwr, bool isActive, bool flag)
{
    if (m_stop) {
        qWarning() << "[iCanDTC:Fres]: abort icanErrSignalChanged";
        return;
    }
    if (!isPwr) {
        m_bits->updateKomBitBySignal(qint32(errSignal), isActive, flag);
        return;
    }
    const cDtcBit entry = m_bits->updatePwrBitBySignal(qint32(errSignal), isActive, flag);
    if (!entry.isUpdated)
        return;
    switch (entry.mode) {
    case cDtcBit::ActiveError:
        sendDTCToHandler(entry.dtcCode, QStringLiteral("PWR error"), 1, true);
        break;
    case cDtcBit::PassiveError:
        sendDTCToHandler(entry.dtcCode, QStringLiteral("PWR error"), 2, true);
        break;
    case cDtcBit::NoError:
        sendDTCToHandler(entry.dtcCode, QStringLiteral("PWR error"), 0, true);
        break;
    default:
        qWarning() << "[iCanDTC]: unknown DtcMode" << entry.mode;
        break;
    }
}

void ciCanDtcDbus::onICanErrSignalChanged(ICAN_SIGNAME_TYP errSignal, bool isPwr, bool isActive, bool flag)
{
    if (qint32(errSignal) != kBusOffActiveSignal) {
        icanErrSignalChanged(errSignal, isPwr, isActive, flag);
        return;
    }
    auto it = m_monitor.find(kBusOffCode);
    if (it == m_monitor.end()) {
        auto record = std::make_unique<cDtcMonitorBit>(kBusOffCode, 0, kBusOffActiveSignal, kBusOffPassiveSignal);
        record->setActiveBit(flag);
        record->monitorFlag = true;
        qInfo().noquote() << kOnErrSignal << "New Added DTC" << hex(kBusOffCode) << "to PWR map with state"
                          << (flag ? "Active" : "Passive") << "Active Bit" << record->activeBit << "MonitorFlag"
                          << record->monitorFlag << "Confirmed Flag" << record->confirmedFlag;
        m_monitor.emplace(kBusOffCode, std::move(record));
        m_checker->start();
        return;
    }
    const cDtcMonitorBit& record = *it->second;
    qInfo().noquote() << kOnErrSignal << "DTC already in the map is Active?" << isActive << "Active Bit"
                      << record.activeBit << "MonitorFlag" << record.monitorFlag << "Confirmed Flag"
                      << record.confirmedFlag << "New Flag" << flag;
    if (!isActive || flag == record.activeBit)
        return;
    if (record.monitorFlag && !record.confirmedFlag) {
        qInfo().noquote() << kOnErrSignal << "Discard DTC" << hex(record.dtcCode)
                          << "under monitor, ignore all activities!!!";
        m_monitor.erase(it);
    }
}

void ciCanDtcDbus::onTimerCheckerTimeout()
{
    if (m_monitor.empty()) {
        qInfo().noquote() << kOnChecker << "Pwr Map is empty, stopping the timer...";
        return;
    }
    auto it = m_monitor.find(kBusOffCode);
    if (it == m_monitor.end() || it->second->confirmedFlag)
        return;
    cDtcMonitorBit& record = *it->second;
    qInfo().noquote() << kOnChecker << "TIMER TIMED OUT!!, ActiveBit" << record.activeBit << "MonitorFlag"
                      << record.monitorFlag << "Confirmed Flag" << record.confirmedFlag;
    qInfo().noquote() << kOnChecker << "Confirmed Dtc" << hex(record.dtcCode) << "to be"
                      << cDtcBit::modeToString(record.mode);
    record.confirmedFlag = true;
    const bool active = record.activeBit;
    const auto signal = ICAN_SIGNAME_TYP(record.icanErrActiveSignal);
    m_monitor.erase(it);
    icanErrSignalChanged(signal, true, true, active);
}

// The trouble-code daemon's lists onto this board's error messages.

namespace {

const std::vector<QMetaEnum>& codeClasses()
{
    static const std::vector<QMetaEnum> classes = [] {
        std::vector<QMetaEnum> enums;
        const QMetaObject& meta = DTCCodes::staticMetaObject;
        for (const char* name : kCodeClasses)
            enums.push_back(meta.enumerator(meta.indexOfEnumerator(name)));
        return enums;
    }();
    return classes;
}

// Every listed code is looked up on every pass of the lists: the classes of each code, one bit
// per class, are gathered once from the enumerations.
const QHash<qint32, quint32>& codeClassMasks()
{
    static const QHash<qint32, quint32> masks = [] {
        QHash<qint32, quint32> byCode;
        const std::vector<QMetaEnum>& classes = codeClasses();
        for (size_t i = 0; i < classes.size(); ++i)
            for (int k = 0; k < classes[i].keyCount(); ++k)
                byCode[qint32(classes[i].value(k))] |= 1u << i;
        return byCode;
    }();
    return masks;
}

} // namespace

int ciCanDtcDbus::codeClassIndex(qint32 code, int first, int end)
{
    const quint32 mask = codeClassMasks().value(code);
    for (int i = std::max(first, 0); i < std::min(end, int(codeClasses().size())); ++i)
        if (mask & (1u << i))
            return i;
    return -1;
}

QString ciCanDtcDbus::codeClassText(qint32 code, int first, int* classIndex, int end)
{
    *classIndex = codeClassIndex(code, first, end);
    if (*classIndex < 0)
        return QString();
    return QString::fromLatin1(codeClasses()[size_t(*classIndex)].valueToKey(code));
}

void ciCanDtcDbus::changedDtcList(const QString& dtclist, bool bDTCAdded)
{
    if (m_stop) {
        qWarning() << "[iCanDTC:Fres]: abort changedDtcList";
        return;
    }
    if (!m_initDone)
        return;
    qInfo().noquote() << "[iCanDTC]: " << dtclist << boolText(bDTCAdded);
    const QJsonDocument doc = QJsonDocument::fromJson(dtclist.toUtf8());
    const QJsonObject lists = doc.object();
    if (!doc.isObject() || !lists.contains(QLatin1String("active_dtcs")) ||
        !lists.contains(QLatin1String("passive_dtcs"))) {
        qCritical() << "void ciCanDtcDbus::changedDtcList(const QString&, bool)" << "[iCanDTC]: unexpected DTC format";
        return;
    }
    const QVariantList active = lists.value(QLatin1String("active_dtcs")).toArray().toVariantList();
    const QVariantList passive = lists.value(QLatin1String("passive_dtcs")).toArray().toVariantList();
    m_bits->applyDtcListSummary(active, true);
    m_bits->applyDtcListSummary(passive, false);
    const bool bothEmpty = active.isEmpty() && passive.isEmpty();
    bool red = false;

    for (const QVariant& v : active) {
        m_codeClass.clear();
        const qint32 code = v.toInt();
        // Red classes first; the others only name a new record.
        const int redClass = codeClassIndex(code, 0, kRedClasses);
        if (redClass >= 0)
            red = true;
        auto it = m_records.find(code);
        if (it != m_records.end()) {
            if (it->second.state != 1)
                it->second.setState(1);
            it->second.setTouched(true);
        } else {
            // The red class found above comes first here too.
            int classIndex = -1;
            m_codeClass = codeClassText(code, 0, &classIndex);
            m_records.emplace(code, cDtcEntry(code, 1, m_codeClass, false));
        }
    }
    for (const QVariant& v : passive) {
        const qint32 code = v.toInt();
        auto it = m_records.find(code);
        if (it != m_records.end()) {
            if (it->second.state != 2)
                it->second.setState(2);
            it->second.setTouched(true);
        } else {
            m_codeClass.clear();
            int classIndex = -1;
            m_codeClass = codeClassText(code, 0, &classIndex);
            m_records.emplace(code, cDtcEntry(code, 2, m_codeClass, false));
        }
    }
    for (auto it = m_records.begin(); it != m_records.end();) {
        cDtcEntry& e = it->second;
        if (bothEmpty) {
            if (e.state != 0)
                e.setState(0);
            e.setTouched(true);
        }
        if (e.touched) {
            if (e.changed) {
                m_bits->setKomBitsByCode(e.code, e.state);
                e.clearChanged();
            }
            e.setTouched(false);
        }
        it = e.state == 0 ? m_records.erase(it) : std::next(it);
    }
    if (bothEmpty && m_records.empty())
        m_bits->resetAllBits();
    if (red != m_redLed) {
        m_redLed = red;
        emit sigDtcChangeLed(red);
    }
}
