#include "CTroubleCodesDB.h"

#include "CCurrentValues.h"
#include "CDtcEntry.h"
#include "CQJsonHelper.h"
#include "DtcConfig.h"
#include "DtcTexts.h"
#include "ServiceTable.h"
#include "SystemFiles.h"

#include "logwell/DLT_Logs.h"

#include "clients/connman/WifiNetworkStatusDbusInterface.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

using namespace FaultwardenPeers;

// The trouble-code list and the power-board list share one mutex, never held across a
// D-Bus call. Changes are published under a second one, so that the texts reach the
// persistence and the clients in the order the list changed (the later activation wins
// there too) and signals of one object are never emitted from two threads at once.
struct CTroubleCodesDB::Lists
{
    QMutex mutex;
    QMutex publish;
    DtcTexts::Entries entries;
    DtcTexts::PowerBoardCodes powerBoard;
    SystemFiles::CpuSample previousCpu{}; // main thread only

    // Operations on one code take effect in the order they were acknowledged: each code has
    // a queue whose front is the operation running (or handed to the pool). Activations run
    // on the pool, since they collect a freeze frame; the others run at once when nothing
    // of their code is pending.
    struct Operation
    {
        std::function<void()> run;
        bool onPool;
    };
    QMutex orderMutex;
    QWaitCondition idle;
    std::map<int, std::deque<Operation>> queues;
    int pending = 0;
    bool closing = false;

    CDtcEntry* first(int64_t code)
    {
        for (CDtcEntry& entry : entries) {
            if (entry.code == code)
                return &entry;
        }
        return nullptr;
    }

    void removePowerBoard(int code)
    {
        const auto it = std::find(powerBoard.begin(), powerBoard.end(), code);
        if (it != powerBoard.end())
            powerBoard.erase(it);
    }
};

namespace {
const int kMaxPoolThreads = 5;
const int kTickMs = 1000;

QString hex(int code)
{
    return QString::number(uint(code), 16).toUpper();
}
} // namespace

CTroubleCodesDB::CTroubleCodesDB(const QDBusConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_lists(new Lists)
    , m_current(new CCurrentValues)
    , m_collector(new CQJsonHelper(*m_current))
    , m_tick(new QTimer(this))
    , m_pool(new QThreadPool)
{
    m_lists->entries.reserve(DtcConfig::size() + 16);
    for (const DtcConfigEntry* it = DtcConfig::begin(); it != DtcConfig::end(); ++it)
        m_lists->entries.emplace_back(*it);

    m_tick->setInterval(kTickMs);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &CTroubleCodesDB::onTimer_ManageDTCs);

    m_wifi = proxyOf<WifiNetworkStatusDbusInterface>(m_connection, CQJsonHelper::kReadTimeoutMs);
    connect(m_wifi.get(), &WifiNetworkStatusDbusInterface::wifi_connection_state_changed, this,
            &CTroubleCodesDB::onDBus_ConnMgr_WiFiStateChanged);
    m_pool->setMaxThreadCount(kMaxPoolThreads);
    // Threads stay: each keeps its bus peers for the next job, and none ends on its own.
    m_pool->setExpiryTimeout(-1);
}

CTroubleCodesDB::~CTroubleCodesDB()
{
    // Jobs refer to this object: operations not started are dropped, the running ones are
    // awaited for as long as a freeze frame can take with every peer hanging.
    {
        QMutexLocker lock(&m_lists->orderMutex);
        m_lists->closing = true;
    }
    if (!waitForActivations(CQJsonHelper::kCollectBoundMs + 1000))
        qCritical("[CTroubleCodesDB] Activations still running at the end");
    // The other pool jobs (initial values, power-board clear) talk D-Bus: they must end
    // before the application and its connections go, or the process crashes on its way out.
    releasePoolPeers();
    m_pool.reset();
}

// Ending the pool ends its threads, and a thread's own objects die only after whoever waited
// for it has gone on: so first one job on each thread drops that thread's bus peers, while
// the bus library is there. Each job holds its thread until all have started, so no two share
// one; they start once the jobs before them are done.
void CTroubleCodesDB::releasePoolPeers()
{
    const int threads = m_pool->maxThreadCount();
    QSemaphore started;
    QSemaphore go;
    for (int i = 0; i < threads; ++i) {
        m_pool->start(QRunnable::create([&started, &go]() {
            started.release();
            go.acquire();
            CQJsonHelper::releaseThreadPeers();
        }));
    }
    if (!started.tryAcquire(threads, CQJsonHelper::kCollectBoundMs + 1000))
        qCritical("[CTroubleCodesDB] Pool jobs still running at the end");
    go.release(threads);
    m_pool->waitForDone(); // the jobs refer to the semaphores
}

void CTroubleCodesDB::inOrder(int code, bool onPool, std::function<void()> run)
{
    bool start = false;
    {
        QMutexLocker lock(&m_lists->orderMutex);
        if (m_lists->closing)
            return;
        auto& queue = m_lists->queues[code];
        start = queue.empty();
        queue.push_back({std::move(run), onPool});
        ++m_lists->pending;
    }
    if (start)
        drain(code, false);
}

void CTroubleCodesDB::drain(int code, bool onPoolThread)
{
    for (;;) {
        std::function<void()> run;
        {
            QMutexLocker lock(&m_lists->orderMutex);
            auto& queue = m_lists->queues[code];
            if (m_lists->closing) {
                m_lists->pending -= int(queue.size());
                queue.clear();
            }
            if (queue.empty()) {
                m_lists->queues.erase(code);
                if (m_lists->pending == 0)
                    m_lists->idle.wakeAll();
                return;
            }
            if (queue.front().onPool && !onPoolThread) {
                lock.unlock();
                m_pool->start(QRunnable::create([this, code]() { drain(code, true); }));
                return;
            }
            run = queue.front().run;
        }
        run();
        QMutexLocker lock(&m_lists->orderMutex);
        m_lists->queues[code].pop_front();
        --m_lists->pending;
    }
}

const CCurrentValues& CTroubleCodesDB::currentValues() const
{
    return *m_current;
}

void CTroubleCodesDB::start()
{
    m_tick->start();
    readInitialValues();
}

// Wi-Fi state and MAC once at start, on the pool: the main thread never waits on a slow
// peer. The job keeps the values it fills alive by itself.
void CTroubleCodesDB::readInitialValues()
{
    m_pool->start(
        QRunnable::create([current = m_current]() { CQJsonHelper::readInitialValues(*current); }));
}

void CTroubleCodesDB::onDBus_ConnMgr_WiFiStateChanged(int state)
{
    m_current->setWifiStatus(state);
}

void CTroubleCodesDB::onTimer_ManageDTCs()
{
    const SystemFiles::CpuSample sample = SystemFiles::readCpuSample();
    m_current->setCpuLoad(SystemFiles::cpuLoad(m_lists->previousCpu, sample));
    m_lists->previousCpu = sample;
    manageDTCs(1);
}

void CTroubleCodesDB::manageDTCs(unsigned seconds)
{
    bool changed = false;
    QString persistency;
    QString lists;
    QMutexLocker publish(&m_lists->publish);
    {
        QMutexLocker lock(&m_lists->mutex);
        for (CDtcEntry& entry : m_lists->entries)
            changed |= entry.tick(seconds);
        persistency = DtcTexts::persistencyText(m_lists->entries);
        if (changed)
            lists = DtcTexts::listsText(m_lists->entries, m_lists->powerBoard);
    }
    Q_EMIT updateDTCsInPersistency(persistency, changed);
    if (changed)
        Q_EMIT SigUpdatedDTCs(lists, false);
}

int CTroubleCodesDB::pendingActivations() const
{
    QMutexLocker lock(&m_lists->orderMutex);
    return m_lists->pending;
}

bool CTroubleCodesDB::waitForActivations(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_lists->orderMutex);
    while (m_lists->pending > 0) {
        if (!m_lists->idle.wait(&m_lists->orderMutex, deadline))
            return m_lists->pending == 0;
    }
    return true;
}

void CTroubleCodesDB::SetDTCActive(int code, const QString& userSpecificFreezeFrameData)
{
    // Cut here, so that an oversized text is neither queued nor stored.
    const QString userData = CFreezeFrame::boundedUserData(userSpecificFreezeFrameData, code);
    inOrder(code, true, [this, code, userData]() { activate(code, userData); });
}

// Runs on a pool thread.
void CTroubleCodesDB::activate(int code, const QString& userData)
{
    if (!DtcConfig::isValidCode(code)) {
        qCritical("[CTroubleCodesDB] Cannot set invalid dtc 0x%X to active", uint(code));
    } else {
        CFreezeFrame frame = m_collector->collect();
        frame.userData = userData;
        QString freezeFrameText;
        QString persistency;
        QString lists;
        int now = DTC_STATE_INIT;
        QMutexLocker publish(&m_lists->publish);
        const int before = GetDtcState(code);
        {
            QMutexLocker lock(&m_lists->mutex);
            CDtcEntry* entry = m_lists->first(code);
            if (entry)
                entry->setActive(frame);
            else
                m_lists->entries.emplace_back(uint32_t(code), DTC_STATE_ACTIVE, frame);
            entry = m_lists->first(code);
            now = entry->state;
            freezeFrameText = entry->freezeFrame.toPersistencyJson();
            persistency = DtcTexts::persistencyText(m_lists->entries);
            if (before != now)
                lists = DtcTexts::listsText(m_lists->entries, m_lists->powerBoard);
        }
        Q_EMIT updateFreezeFrameInPersistency(code, freezeFrameText);
        Q_EMIT updateDTCsInPersistency(persistency, before != now);
        if (before == DTC_STATE_CLEARED)
            Q_EMIT SigUpdatePersistenceImmediately();
        if (before != now) {
            qCInfo(svc).noquote() << QStringLiteral("[CTroubleCodesDB] Set DTC 0x") + hex(code) << "ACTIVE";
            Q_EMIT SigNewActiveDTC(code);
            Q_EMIT SigUpdatedDTCs(lists, true);
        }
    }
    QMutexLocker lock(&m_lists->mutex);
    m_lists->removePowerBoard(code);
}

void CTroubleCodesDB::SetDTCPassive(int code)
{
    inOrder(code, false, [this, code]() { passivate(code); });
}

void CTroubleCodesDB::passivate(int code)
{
    if (!DtcConfig::isValidCode(code)) {
        qCritical("[CTroubleCodesDB] Cannot set invalid dtc 0x%X to passive", uint(code));
        return;
    }
    bool changed = false;
    QString persistency;
    QString lists;
    QMutexLocker publish(&m_lists->publish);
    {
        QMutexLocker lock(&m_lists->mutex);
        CDtcEntry* entry = m_lists->first(code);
        if (!entry) {
            lock.unlock();
            qWarning("[CTroubleCodesDB] Attempt to set unknown DTC 0x%X to PASSIVE", uint(code));
            return;
        }
        if (entry->state == DTC_STATE_ACTIVE) {
            entry->setPassive();
            changed = entry->state != DTC_STATE_ACTIVE;
        }
        persistency = DtcTexts::persistencyText(m_lists->entries);
        if (changed)
            lists = DtcTexts::listsText(m_lists->entries, m_lists->powerBoard);
    }
    Q_EMIT updateDTCsInPersistency(persistency, changed);
    if (changed) {
        qCInfo(svc).noquote() << QStringLiteral("[CTroubleCodesDB] Set DTC 0x") + hex(code) << "PASSIVE";
        Q_EMIT SigUpdatedDTCs(lists, false);
    }
}

void CTroubleCodesDB::SetPWRDTC(int codeNr, int state, const QString& privateFreezeFrameData)
{
    if (state > 0) {
        SetDTCActive(codeNr, privateFreezeFrameData);
        return;
    }
    inOrder(codeNr, false, [this, codeNr, state]() {
        if (state < 0)
            passivate(codeNr);
        QMutexLocker lock(&m_lists->mutex);
        m_lists->removePowerBoard(codeNr);
        if (state < 0)
            m_lists->powerBoard.push_back(codeNr);
    });
}

void CTroubleCodesDB::PurgeDTCs()
{
    purge(true);
}

void CTroubleCodesDB::PurgeDTCsFromPWR()
{
    purge(false);
}

void CTroubleCodesDB::purge(bool clearPowerBoard)
{
    bool changed = false;
    std::vector<int> cleared;
    QString persistency;
    QString lists;
    QMutexLocker publish(&m_lists->publish);
    {
        QMutexLocker lock(&m_lists->mutex);
        for (CDtcEntry& entry : m_lists->entries) {
            changed |= entry.clear();
            if (entry.state == DTC_STATE_CLEARED)
                cleared.push_back(int(entry.code));
        }
        m_lists->powerBoard.clear();
        persistency = DtcTexts::persistencyText(m_lists->entries);
        if (changed)
            lists = DtcTexts::listsText(m_lists->entries, m_lists->powerBoard);
    }
    for (int code : cleared)
        Q_EMIT updateFreezeFrameInPersistency(code, QString());
    Q_EMIT updateDTCsInPersistency(persistency, changed);
    Q_EMIT SigUpdatePersistenceImmediately();
    if (clearPowerBoard) {
        // On the pool: the main thread never waits on the co-processor.
        m_pool->start(QRunnable::create(&CQJsonHelper::clearPowerBoardCodes));
    }
    if (changed)
        Q_EMIT SigUpdatedDTCs(lists, false);
}

QString CTroubleCodesDB::GetDTC(int code)
{
    QMutexLocker lock(&m_lists->mutex);
    return QString::fromStdString(DtcTexts::dtcObject(m_lists->entries, m_lists->powerBoard, code, false).dump());
}

QString CTroubleCodesDB::GetDTCV2G(int code)
{
    nlohmann::json dtc;
    {
        QMutexLocker lock(&m_lists->mutex);
        const CDtcEntry* entry = m_lists->first(code);
        const bool stored = entry && (entry->state == DTC_STATE_ACTIVE || entry->state == DTC_STATE_PASSIVE);
        const bool powerBoard = std::find(m_lists->powerBoard.begin(), m_lists->powerBoard.end(), code) !=
                                m_lists->powerBoard.end();
        if (!stored && !powerBoard)
            return QStringLiteral("{\"dtccode\":-1}");
        dtc = DtcTexts::dtcObject(m_lists->entries, m_lists->powerBoard, code, true);
    }
    DtcTexts::removeInitialValues(dtc);
    return QString::fromStdString(dtc.dump());
}

QString CTroubleCodesDB::GetDTCs()
{
    QMutexLocker lock(&m_lists->mutex);
    return DtcTexts::listsText(m_lists->entries, m_lists->powerBoard);
}

QString CTroubleCodesDB::GetDTCsV2G(bool activeState)
{
    QMutexLocker lock(&m_lists->mutex);
    return DtcTexts::v2gListsText(m_lists->entries, m_lists->powerBoard, activeState);
}

QString CTroubleCodesDB::GetConfig()
{
    return DtcConfig::configJson();
}

int CTroubleCodesDB::GetDtcState(int code) const
{
    QMutexLocker lock(&m_lists->mutex);
    const CDtcEntry* entry = m_lists->first(code);
    return entry ? int(entry->state) : int(DTC_STATE_INIT);
}

void CTroubleCodesDB::onPersistencyAvailable_DTCs(const QString& persistencyData)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(persistencyData.toUtf8(), &error);
    QMutexLocker lock(&m_lists->mutex);
    if (error.error != QJsonParseError::NoError) {
        qWarning("[CTroubleCodesDB] Received invalid DTC persistency!");
    } else if (!document.isObject()) {
        qWarning("[CTroubleCodesDB] Received unexpected DTC persistency.");
    } else if (!document.object().value(QStringLiteral("DTCs")).isArray()) {
        qWarning("[CTroubleCodesDB] Wrong format of DTC persistency");
    } else {
        const QJsonArray dtcs = document.object().value(QStringLiteral("DTCs")).toArray();
        for (int idx = 0; idx < dtcs.size(); ++idx) {
            const QJsonValue element = dtcs.at(idx);
            if (!element.isArray()) {
                qWarning("[CTroubleCodesDB] Unexpected value of type 0x%02X in persistency inside DTCs array at idx %d",
                         uint(element.type()), idx);
                continue;
            }
            const QJsonArray values = element.toArray();
            if (values.size() != 3) {
                qWarning("[CTroubleCodesDB] Found DTC with wrong format in persistency at idx %d: %d", idx,
                         int(values.size()));
                continue;
            }
            const int code = values.at(0).toInt(0);
            int state = values.at(1).toInt(1);
            const int elapsed = values.at(2).toInt(0);
            if (state == DTC_STATE_ACTIVE)
                state = DTC_STATE_PASSIVE;
            if (state != DTC_STATE_PASSIVE || !DtcConfig::isValidCode(code)) {
                qWarning("[CTroubleCodesDB] Invalid DTC 0x%X in persistency at idx %d (state %d, elapsed %d)",
                         uint(code), idx, state, elapsed);
                continue;
            }
            if (CDtcEntry* entry = m_lists->first(code)) {
                // A negative count is damage, not a reason to drop the stored code.
                entry->restore(uint32_t(std::max(elapsed, 0)));
            } else {
                qInfo("[CTroubleCodesDB] Persistency contains DTC 0x%X, which is not in the configuration", uint(code));
                m_lists->entries.emplace_back(uint32_t(code), DTC_STATE_PASSIVE, CFreezeFrame());
            }
        }
    }
    for (CDtcEntry& entry : m_lists->entries)
        entry.persistencyAvailable();
}

void CTroubleCodesDB::onPersistencyAvailable_FreezeFrame(int code, const QString& persistencyData)
{
    QMutexLocker lock(&m_lists->mutex);
    CDtcEntry* entry = m_lists->first(code);
    if (entry && (entry->state == DTC_STATE_ACTIVE || entry->state == DTC_STATE_PASSIVE)) {
        entry->freezeFrame.fromPersistencyJson(persistencyData);
        // A record stored before the bound existed is cut as it is read.
        entry->freezeFrame.userData = CFreezeFrame::boundedUserData(entry->freezeFrame.userData, code);
    }
}
