/*
 * Mirrors the database's trouble codes and freeze frames into the persistency service from a
 * thread of its own. Updates arrive as queued signals and only replace pending copies;
 * flushDataToPersistency() compares these with the stored copies and writes what differs. It is
 * reached from the debounce check, from the database's immediate request, before sleep and at
 * thread end. The pending and stored members have no lock, so the slots that touch them must run
 * in the handler's thread while it is running.
 */
#include "CPersistencyHandler.h"

#include "CDtcEntry.h"
#include "CTroubleCodesDB.h"
#include "DtcConfig.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "tarrow/PowerControlClient.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {
const QString kDtcKey = QStringLiteral("DTC_CODES");
const int kEmmcDefective = 0x100028;
} // namespace

CPersistencyHandler::CPersistencyHandler(const QDBusConnection& connection, CTroubleCodesDB* database,
                                         int intervalSeconds, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_database(database)
    , m_interval(intervalSeconds)
    , m_thread(new QThread)
{
    m_proxy = new PersistencyDbusInterface(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), m_connection, this);
    m_link = new cBusLink(*m_proxy, this);

    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &CPersistencyHandler::connectToPersistency);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(kCheckMs);
    connect(m_checkTimer, &QTimer::timeout, this, &CPersistencyHandler::checkWriteCondition);

    m_power = new PowerControlClient(this);
    connect(m_power, &PowerControlClient::indicateSleep, this, &CPersistencyHandler::powerCtrClientSleepRequested);

    m_thread->setObjectName(QStringLiteral("PersHandlThread"));
    // The timers are children and move along, so they fire in the new thread. Database signals
    // emitted in another thread are queued from here on.
    moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, this, &CPersistencyHandler::connectToPersistency);
    // finished is emitted by the ending thread after its event loop has returned, so the slot has
    // to run directly: a queued call would find no loop to deliver it.
    connect(m_thread.get(), &QThread::finished, this, &CPersistencyHandler::persistencyHandlingTaskFinished,
            Qt::DirectConnection);

    if (database) {
        connect(database, &CTroubleCodesDB::updateDTCsInPersistency, this, &CPersistencyHandler::updateDTCs);
        connect(database, &CTroubleCodesDB::updateFreezeFrameInPersistency, this,
                &CPersistencyHandler::updateFreezeFrame);
        connect(database, &CTroubleCodesDB::SigUpdatePersistenceImmediately, this,
                &CPersistencyHandler::flushDataToPersistency);
        connect(this, &CPersistencyHandler::DTCs_Available, database, &CTroubleCodesDB::onPersistencyAvailable_DTCs);
        connect(this, &CPersistencyHandler::FreezeFrame_Available, database,
                &CTroubleCodesDB::onPersistencyAvailable_FreezeFrame);
    }
    m_clock.start();
}

CPersistencyHandler::~CPersistencyHandler()
{
    if (m_thread->isRunning()) {
        m_thread->quit();
        m_thread->wait();
    }
    // Usually null by now, as the slot for the thread's end deletes the client; this covers a
    // handler whose thread never ran.
    delete m_client;
    m_client = nullptr;
    // The link refers to the proxy.
    delete m_link;
    m_link = nullptr;
}

bool CPersistencyHandler::start()
{
    if (m_thread->isRunning())
        return false;
    m_thread->start(QThread::InheritPriority);
    return true;
}

bool CPersistencyHandler::stop(int timeoutMs)
{
    if (!m_thread->isRunning())
        return true;
    // Queued behind the updates already sent to the thread, so none of them is lost.
    QThread* thread = m_thread.get();
    // Once quit() ends the loop, the slot on finished does the last write, still inside the wait
    // below. After a timeout the thread keeps running and the result is false.
    QMetaObject::invokeMethod(this, [thread]() { thread->quit(); }, Qt::QueuedConnection);
    return m_thread->wait(unsigned(timeoutMs));
}

qint64 CPersistencyHandler::nowSeconds() const
{
    return m_clockOverride ? m_clockOverride() : m_clock.elapsed() / 1000;
}

// The code is written in decimal with at least three digits: 5 gives "FRZFRM_005", 0x100000 gives
// "FRZFRM_1048576". Another format would no longer find the frames already stored.
QString CPersistencyHandler::frameKey(int code)
{
    return QString::asprintf("FRZFRM_%03d", code);
}

// Needs a registered client, and refuses writes while the database reports kEmmcDefective as
// active. Without a database only the client counts.
bool CPersistencyHandler::isPersistencyOk() const
{
    return m_client && (!m_database || m_database->GetDtcState(kEmmcDefective) != DTC_STATE_ACTIVE);
}

void CPersistencyHandler::connectToPersistency()
{
    if (m_client)
        return;
    auto* client = new PersClient::VaultClient(*m_link);
    if (!client->registerApp(QCoreApplication::applicationName())) {
        delete client;
        qCritical() << "void CPersistencyHandler::connectToPersistency()"
                    << "could not register with persistency, retrying";
        m_retryTimer->start();
        return;
    }
    // Set only after a successful registration, so a non-null m_client means registered; a failed
    // attempt leaves it null and comes back through the retry timer after 4 s.
    m_client = client;

    if (!m_client->read(kDtcKey, m_storedDtcs, QString()))
        qWarning() << "connectToPersistency" << "Failed to read DTC codes from persistency";
    // Sent even when the read failed, so the database hears in either case that the restore
    // attempt is over.
    Q_EMIT DTCs_Available(m_storedDtcs);

    for (const DtcConfigEntry* entry = DtcConfig::begin(); entry != DtcConfig::end(); ++entry) {
        const int code = int(entry->code);
        QString text;
        if (!m_client->read(frameKey(code), text, QString())) {
            qWarning().noquote() << "connectToPersistency"
                                 << "Failed to read freeze frame of DTC 0x" + QString::number(code, 16).toUpper()
                                 << "from persistency";
        }
        // An empty text counts as no frame, which keeps m_storedFrames free of empty entries.
        if (!text.isEmpty()) {
            m_storedFrames.insert(code, text);
            Q_EMIT FreezeFrame_Available(code, text);
        }
    }
    m_checkTimer->start();
}

// The newest list replaces an older pending one. An update without a state change sets no flag, so
// it causes no debounced write of its own and goes out with the next flush.
void CPersistencyHandler::updateDTCs(const QString& dtcs_json, bool bStateChangeDetected)
{
    m_pendingDtcs = dtcs_json;
    if (bStateChangeDetected && isPersistencyOk())
        m_pendingChange = true;
}

// Does not trigger a write either; the frame waits for the next flush, and a later one for the
// same code replaces it.
void CPersistencyHandler::updateFreezeFrame(int dtc_code, const QString& freezeFrame)
{
    m_pendingFrames.insert(dtc_code, freezeFrame);
}

void CPersistencyHandler::flushDataToPersistency()
{
    if (!m_client) {
        qCritical() << "bool CPersistencyHandler::isPersistencyOk()" << "could not allocate Persistency Client, retrying";
        if (!m_retryTimer->isActive())
            m_retryTimer->start();
        return;
    }
    if (!isPersistencyOk())
        return;

    // Read back so that the comparison uses what the service holds now, and an unchanged list is
    // not written again.
    if (!m_client->read(kDtcKey, m_storedDtcs, QString()))
        qWarning() << "flushDataToPersistency" << "Failed to read DTC codes from persistency";
    if (!m_pendingDtcs.isEmpty() && m_pendingDtcs != m_storedDtcs) {
        // Returning here leaves the pending list, m_pendingChange and m_lastWrite as they were, so
        // a debounced write that failed is tried again at the next check, 10 s later.
        if (!m_client->storeValue(kDtcKey, m_pendingDtcs, true, true, PersClient::SurviveFlagUnchanged))
            return;
        m_storedDtcs = m_pendingDtcs;
        m_pendingDtcs.clear();
        qInfo("[Faultwarden-Persistency] Updated persistency, json length %d", int(m_storedDtcs.size()));
    }
    m_pendingChange = false;
    // The interval runs from when the write was stored, however long the store took.
    m_lastWrite = nowSeconds();

    for (auto it = m_pendingFrames.begin(); it != m_pendingFrames.end();) {
        const int code = it.key();
        const QString& text = it.value();
        // A code without a stored frame yields a null string, which equals an empty one: an empty
        // update for it is dropped without a call to the service.
        if (text != m_storedFrames.value(code)) {
            if (text.isEmpty()) {
                m_client->deleteRecord(frameKey(code));
                m_storedFrames.remove(code);
            } else if (m_client->storeValue(frameKey(code), text, true, true, PersClient::SurviveFlagUnchanged)) {
                m_storedFrames.insert(code, text);
            } else {
                // Kept for the next write rather than lost.
                ++it;
                continue;
            }
        }
        it = m_pendingFrames.erase(it);
    }
}

void CPersistencyHandler::checkWriteCondition()
{
    if (!m_pendingChange)
        return;
    const qint64 now = nowSeconds();
    // Zero stands for no write yet. The first one waits until the clock is past 30 s: with checks
    // at 12, 22 and 32 s it happens at 32 s.
    if (m_lastWrite == 0) {
        if (now > kFirstWriteAfterS)
            flushDataToPersistency();
        return;
    }
    // A clock at or behind the last write gives no usable distance, so the interval starts again
    // from now.
    if (m_lastWrite >= now) {
        qCritical("[Faultwarden-Persistency] Monotonic timer adjustment %ld -> %ld", long(m_lastWrite), long(now));
        m_lastWrite = now;
        return;
    }
    // With an interval of 3600 s and the last write at 100 s, a check at 3692 s waits (3592) and
    // the one at 3702 s writes (3602).
    if (now - m_lastWrite >= m_interval)
        flushDataToPersistency();
}

void CPersistencyHandler::powerCtrClientSleepRequested()
{
    m_retryTimer->stop();
    m_checkTimer->stop();
    flushDataToPersistency();
    // Acknowledged last, because the system may go to sleep once it has the answer; the write
    // above has to be through by then.
    m_power->ackknowledgeSleep();
}

void CPersistencyHandler::persistencyHandlingTaskFinished()
{
    // Timers can only be stopped from their own thread, which this still is. With the client
    // deleted below, a later start() registers anew.
    m_retryTimer->stop();
    m_checkTimer->stop();
    flushDataToPersistency();
    delete m_client;
    m_client = nullptr;
}
