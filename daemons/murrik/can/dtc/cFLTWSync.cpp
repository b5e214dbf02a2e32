#include "dtc/cFLTWSync.h"

#include "dtc/DtcLog.h"
#include "dtc/FaultwardenLink.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

constexpr qint32 kIcanNoCommunication = 0xC00201;
constexpr qint32 kM4IpcLink = 0xD1210A;
const char* const kOnSetDtc = "void cFLTWSync::onSetDTC(int32_t, bool, QString, bool)";
const char* const kOnDebounce = "void cFLTWSync::onDebounceTimerTimeout()";
const char* const kOnFeedback = "void cFLTWSync::onFeedbackTimerTimeout()";

std::shared_ptr<cDtcEntry> newEntry(qint32 code, bool activeFlag, const QString& txt)
{
    auto entry = std::make_shared<cDtcEntry>(code, 2 - int(activeFlag), txt, true);
    entry->clearChanged();
    return entry;
}

} // namespace

using dtclink::faultwardenService;
using dtclog::hex;

cFLTWSync::cFLTWSync(const QDBusConnection& connection, QObject* parent, int debounceMs, int feedbackMs)
    : QObject(parent), m_connection(connection), m_debounce(new QTimer(this)), m_feedback(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMs);
    connect(m_debounce, &QTimer::timeout, this, &cFLTWSync::onDebounceTimerTimeout);
    m_feedback->setInterval(feedbackMs);
    connect(m_feedback, &QTimer::timeout, this, &cFLTWSync::onFeedbackTimerTimeout);

    m_watcher = new QDBusServiceWatcher(faultwardenService(), m_connection,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration);
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cFLTWSync::onDTCServiceStarted, queuedUnique);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &cFLTWSync::onDTCServiceStopped, queuedUnique);
    if (m_connection.isConnected() && quorra::nameHasOwner(m_connection, faultwardenService()).value_or(false)) {
        qInfo() << "[cDTCreader] Dbus is available - start reading immediately";
        onDTCServiceStarted();
    }
}

cFLTWSync::~cFLTWSync()
{
    m_watcher->deleteLater();
    if (m_proxy)
        m_proxy->deleteLater();
}

bool cFLTWSync::isFeedbackRunning() const
{
    return m_feedback->isActive();
}

void cFLTWSync::onSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR)
{
    if (errcode != kIcanNoCommunication && errcode != kM4IpcLink) {
        emit sigSetDTC(errcode, activeFlag, txt, bIsPWR);
        return;
    }
    auto it = m_pending.find(errcode);
    if (it == m_pending.end() || it->second.isEmpty()) {
        qInfo() << kOnSetDtc << "New DTC" << hex(errcode) << "with state" << (activeFlag ? "Active" : "Passive");
        m_pending[errcode] = {newEntry(errcode, activeFlag, txt)};
    } else {
        const cDtcEntry& first = *it->second.first();
        if (first.monitored() && !first.confirmed()) {
            // A repeat of the request inside its debounce time changes nothing; only a
            // reversal drops both.
            if (first.state == 2 - int(activeFlag)) {
                qInfo() << kOnSetDtc << "DTC" << hex(errcode) << "repeated under monitor, keep the first request";
                return;
            }
            qInfo() << kOnSetDtc << "Discard DTC" << hex(first.code) << "under monitor, ignore all activities!";
            m_pending.erase(it);
            return;
        }
        qInfo() << kOnSetDtc << "DTC is fired again while the old instance"
                << (first.confirmed() ? "confirmed" : "not confirmed yet") << "and"
                << (first.monitored() ? "still under monitor" : "out of monitor");
        it->second.append(newEntry(errcode, activeFlag, txt));
    }
    qInfo() << kOnSetDtc << "Trigger the Internal Debounce Timer";
    m_debounce->start();
}

void cFLTWSync::onDebounceTimerTimeout()
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.isEmpty()) {
            it = m_pending.erase(it);
            continue;
        }
        const QList<std::shared_ptr<cDtcEntry>> entries = it->second;
        for (const std::shared_ptr<cDtcEntry>& e : entries) {
            if (e->confirmed() && !e->monitored())
                continue;
            qInfo() << kOnDebounce << "Confirmed Dtc" << hex(e->code) << "to be" << e->state
                    << "Start getting Feedback from FLTW";
            e->setConfirmed(true);
            e->setMonitored(false);
            emit sigSetDTC(e->code, e->state == 1, e->text, false);
            m_feedback->start();
        }
        ++it;
    }
}

void cFLTWSync::onFeedbackTimerTimeout()
{
    if (!m_proxy) {
        m_feedback->stop();
        qInfo() << kOnFeedback << "Faultwarden Interface not valid";
        return;
    }
    if (!hasPendingEntries()) {
        qInfo() << kOnFeedback << "Map is" << (m_pending.empty() ? "empty" : "not empty") << "map size"
                << m_pending.size() << "Stopping the Feedback timer";
        m_feedback->stop();
        return;
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.isEmpty()) {
            it = m_pending.erase(it);
            continue;
        }
        const std::shared_ptr<cDtcEntry> first = it->second.first();
        if (!first->confirmed() || first->monitored()) {
            ++it;
            continue;
        }
        const int response = queryDTCState(first->code);
        if (first->state != response) {
            const bool active = first->state == 1;
            qInfo() << kOnFeedback << "DTC" << hex(first->code) << "current state" << first->state << "FLTW response"
                    << response
                    << (active ? ", Re-send the DTC to be active again!" : ", Re-send the DTC to be passive again!");
            emit sigSetDTC(first->code, active, first->text, false);
            return;
        }
        qInfo() << kOnFeedback << "Succefully set DTC" << hex(first->code) << "current state" << first->state
                << "FLTW response" << response;
        it->second.removeFirst();
    }
}

void cFLTWSync::onDTCServiceStarted()
{
    qInfo() << "[cFLTWSync] DTC Service was started";
    if (!m_connection.isConnected()) {
        qCritical() << "[cFLTWSync] DBus not initialized";
        return;
    }
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = new FaultwardenDbusInterface(faultwardenService(), dtclink::faultwardenPath(), m_connection);
    if (!m_proxy->isValid()) {
        qCritical() << "[cDTCreader] Got service started from DTC but interface is not valid";
        return;
    }
    if (hasPendingEntries())
        m_feedback->start();
}

void cFLTWSync::onDTCServiceStopped()
{
    qCritical() << "[cDTCreader] DTC Service was stopped during runtime";
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = nullptr;
}

bool cFLTWSync::hasPendingEntries() const
{
    for (const auto& [code, entries] : m_pending)
        if (!entries.isEmpty())
            return true;
    return false;
}

int cFLTWSync::queryDTCState(qint32 code)
{
    if (!m_proxy) {
        qInfo() << "[CErrorHandler] DTC interface is nullptr!";
        return 0;
    }
    QDBusPendingReply<QString> reply = m_proxy->GetDTC(code);
    reply.waitForFinished();
    const QString text = reply.isValid() ? reply.value() : QString();
    const QJsonObject dtc = QJsonDocument::fromJson(text.toUtf8()).object();
    return dtc.value(QLatin1String("status")).toInt(0) == 3 ? 1 : 2;
}
