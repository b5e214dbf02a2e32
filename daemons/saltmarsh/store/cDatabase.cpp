#include "cDatabase.h"

#include <QDBusConnection>
#include <QDebug>

cDatabase::cDatabase(QObject* parent) : QObject(parent) {}

cDatabase::~cDatabase() { stopReaderThreads(); }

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

void cDatabase::startReaderThreads(QDBusConnection* connection)
{
    m_connection = connection;
    for (Reader& reader : m_readers) {
        reader.object->moveToThread(reader.thread.get());
        QObject* object = reader.object.get();
        const char* slot = reader.startSlot;
        connect(reader.thread.get(), &QThread::started, object,
                [object, slot] { QMetaObject::invokeMethod(object, slot, Qt::DirectConnection); });
        reader.thread->setObjectName(QString::fromLatin1(reader.threadName));
    }
    for (Reader& reader : m_readers)
        reader.thread->start(QThread::InheritPriority);
}

void cDatabase::stopReaderThreads()
{
    for (auto it = m_readers.rbegin(); it != m_readers.rend(); ++it) {
        it->thread->quit();
        it->thread->wait();
    }
}
