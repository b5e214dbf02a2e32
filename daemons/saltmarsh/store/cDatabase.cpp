/*
 * Expands the value table into locked getters and setters and runs the readers' threads. A setter
 * emits just the update id, so a listener fetches the value through the getter and may see a newer
 * one. Starting moves the readers into their threads before these run; stopping ends them one by
 * one, and the destructor relies on it too.
 */
#include "cDatabase.h"

#include <QDBusConnection>
#include <QDebug>

// The readers get the store's address before its values, declared after them, are constructed, so
// a reader's constructor may keep the pointer but not call through it.
cDatabase::cDatabase(QObject* parent)
    : QObject(parent)
    , m_icanReader(this)
    , m_v2gReader(this)
    , m_hemsReader(this)
    , m_authReader(this)
    , m_meterReader(this)
{
}

cDatabase::~cDatabase() { stopReaderThreads(); }

// The inner block ends the lock before the emit: a directly connected slot that calls a getter
// would otherwise block on the non-recursive mutex. For example, setChargeState(3) stores 3 and
// emits 16, while setChargingHistory, with id -1, emits nothing.
#define SALTMARSH_STORE_DEFINE(name, type, initial, id)                                                                 \
    type cDatabase::get##name()                                                                                        \
    {                                                                                                                  \
        QMutexLocker lock(&m_mutex);                                                                                   \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void cDatabase::set##name(const type& value)                                                                       \
    {                                                                                                                  \
        {                                                                                                              \
            QMutexLocker lock(&m_mutex);                                                                               \
            m_##name = value;                                                                                          \
        }                                                                                                              \
        if (id >= 0)                                                                                                   \
            Q_EMIT sigUpdatedDatabaseData(id);                                                                         \
    }
SALTMARSH_STORE_VALUES(SALTMARSH_STORE_DEFINE)
#undef SALTMARSH_STORE_DEFINE

template <class Reader> void cDatabase::startReader(Reader& reader, QThread& thread, const char* name)
{
    reader.moveToThread(&thread);
    // With the reader as context object, Init runs in the reader's new thread, not in the
    // caller's.
    connect(&thread, &QThread::started, &reader, [&reader] { reader.Init(); });
    thread.setObjectName(QString::fromLatin1(name));
}

void cDatabase::startReaderThreads(QDBusConnection* connection)
{
    // Set before any thread starts, because connection() reads it without the mutex.
    m_connection = connection;
    startReader(m_icanReader, m_icanThread, "iCANHndlrThread");
    startReader(m_v2gReader, m_v2gThread, "V2GHndlrThread");
    startReader(m_hemsReader, m_hemsThread, "HEMSHndlrThread");
    startReader(m_authReader, m_authThread, "ChargeAuthThread");
    startReader(m_meterReader, m_meterThread, "EnergyMeterThread");
    for (QThread* thread : {&m_icanThread, &m_v2gThread, &m_hemsThread, &m_authThread, &m_meterThread})
        thread->start(QThread::InheritPriority);
    // Updates are emitted in whichever thread called the setter; the queued connection brings them
    // into the HEMS reader's own thread.
    connect(this, &cDatabase::sigUpdatedDatabaseData, &m_hemsReader, &cDBHEMSSync::onDatabaseUpdate,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void cDatabase::stopReaderThreads()
{
    const std::pair<cDBSync*, QThread*> readers[] = {{&m_meterReader, &m_meterThread},
                                                     {&m_authReader, &m_authThread},
                                                     {&m_hemsReader, &m_hemsThread},
                                                     {&m_v2gReader, &m_v2gThread},
                                                     {&m_icanReader, &m_icanThread}};
    for (const auto& entry : readers) {
        cDBSync* reader = entry.first;
        QThread* thread = entry.second;
        // A blocking call into a thread without a running event loop would never return, so
        // threads not started or already stopped are passed over.
        if (!thread->isRunning())
            continue;
        // Blocks until stopReading has finished in the reader's thread, so it must not be called
        // from a reader thread, which would wait for itself.
        QMetaObject::invokeMethod(reader, [reader] { reader->stopReading(); }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
    }
}
