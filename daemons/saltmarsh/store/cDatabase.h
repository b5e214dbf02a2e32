#pragma once
// The value store: the peers' last values and the published records under one mutex. A
// setter assigns without comparing and announces its update id after the unlock. The
// store owns the five readers, each in a thread of its own.

#include "iDatabase.h"

#include <QMutex>
#include <QThread>

#include <memory>
#include <vector>

class QDBusConnection;

class cDatabase : public QObject, public iDatabase
{
    Q_OBJECT
    Q_INTERFACES(iDatabase)
public:
    explicit cDatabase(QObject* parent = nullptr);
    // Quits and joins the reader threads: a running QThread must not be destroyed.
    ~cDatabase() override;

#define SALTMARSH_STORE_OVERRIDE(name, type, initial, id)                                                               \
    type get##name() override;                                                                                         \
    void set##name(const type& value) override;
    SALTMARSH_STORE_VALUES(SALTMARSH_STORE_OVERRIDE)
#undef SALTMARSH_STORE_OVERRIDE

    // Names the reader threads, moves each reader there and starts them.
    void startReaderThreads(QDBusConnection* connection);
    QDBusConnection* connection() const { return m_connection; }
    void stopReaderThreads();

Q_SIGNALS:
    void sigUpdatedDatabaseData(int dataUpdateId);

private:
    struct Reader
    {
        std::unique_ptr<QObject> object;
        std::unique_ptr<QThread> thread;
        const char* threadName;
        const char* startSlot;
    };

    QMutex m_mutex;
    QDBusConnection* m_connection = nullptr;
    std::vector<Reader> m_readers;

#define SALTMARSH_STORE_MEMBER(name, type, initial, id) type m_##name = initial;
    SALTMARSH_STORE_VALUES(SALTMARSH_STORE_MEMBER)
#undef SALTMARSH_STORE_MEMBER
};
