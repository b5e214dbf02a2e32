#include "store/cDatabase.h"

#include <QDBusConnection>
#include <QThread>

#include <cstring>

struct cDatabase::sReader
{
    std::unique_ptr<QObject> reader;
    std::unique_ptr<QThread> thread;
    eReaderStart start;
    QString name;
};

cDatabase::cDatabase(int heartBeatIntervalMs, const tReaderTable& readers)
{
    for (const sReaderEntry& entry : readers) {
        if (entry.make)
            addReader(entry.make(*this), entry.startedByStartReaders ? eReaderStart::WithDaemon : eReaderStart::OnDemand,
                      QString::fromLatin1(entry.threadName));
    }
    static const int registered = qRegisterMetaType<IDatabase::eDatabasePropertyId>("IDatabase::eDatabasePropertyId");
    Q_UNUSED(registered)
    connect(&m_heartBeat, &QTimer::timeout, this, &cDatabase::SetHeartBeat);
    m_heartBeat.start(heartBeatIntervalMs);
}

cDatabase::~cDatabase()
{
    m_heartBeat.stop();
    // No reader may go while its thread still runs its slots.
    for (const auto& slot : m_readers) {
        slot->thread->quit();
        slot->thread->wait();
    }
    m_readers.clear();
}

QThread* cDatabase::addReader(std::unique_ptr<QObject> reader, eReaderStart start, const QString& threadName)
{
    auto slot = std::make_unique<sReader>();
    slot->reader = std::move(reader);
    slot->thread = std::make_unique<QThread>();
    slot->start = start;
    slot->name = threadName;
    QThread* thread = slot->thread.get();
    m_readers.push_back(std::move(slot));
    return thread;
}

void cDatabase::StartReaders(QDBusConnection* connection)
{
    m_bus = connection;
    for (const auto& slot : m_readers) {
        slot->reader->moveToThread(slot->thread.get());
        if (slot->reader->metaObject()->indexOfSlot("Init()") >= 0)
            connect(slot->thread.get(), SIGNAL(started()), slot->reader.get(), SLOT(Init()));
        slot->thread->setObjectName(slot->name);
        if (slot->start == eReaderStart::WithDaemon)
            slot->thread->start(QThread::InheritPriority);
    }
}

void cDatabase::startReaderThread(const char* threadName)
{
    for (const auto& slot : m_readers) {
        if (slot->name == QLatin1String(threadName)) {
            // A start of a running thread does nothing.
            slot->thread->start(QThread::InheritPriority);
            return;
        }
    }
}

void cDatabase::SetHeartBeat() { emit sigUpdatedDatabaseData(UPID_HeartBeat); }

void cDatabase::PutQueuedEvent(IDatabase::eDatabasePropertyId id)
{
    int size = 0;
    bool dropped = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_eventQueue.size() > kEventQueueCapacity - 1) {
            m_eventQueue.removeFirst();
            dropped = true;
        }
        if (m_eventQueue.contains(id)) {
            size = -1;
        } else {
            m_eventQueue.append(id);
            size = m_eventQueue.size();
        }
    }
    if (dropped)
        qInfo() << "Queue was full. Removed the oldest event.";
    if (size < 0)
        return;
    qInfo() << "Stored event:" << id;
    qInfo() << "Current queue size:" << size;
}

QList<IDatabase::eDatabasePropertyId> cDatabase::GetQueuedEvents() const
{
    return get([this] { return m_eventQueue; });
}

void cDatabase::ProcessQueuedEvents()
{
    for (;;) {
        IDatabase::eDatabasePropertyId id;
        {
            QMutexLocker lock(&m_mutex);
            if (m_eventQueue.isEmpty())
                return;
            id = m_eventQueue.takeFirst();
        }
        qInfo() << "Processing event:" << id;
        emit sigUpdatedDatabaseData(id);
    }
}

IDatabase* cDatabase::GetDatabaseInterface() { return this; }

bool cDatabase::writesValue(const char* text)
{
    const std::size_t length = std::strlen(text);
    const auto endsWith = [&](const char* tail) {
        const std::size_t n = std::strlen(tail);
        return length >= n && std::strcmp(text + length - n, tail) == 0;
    };
    return endsWith(": ") || endsWith("to ");
}
