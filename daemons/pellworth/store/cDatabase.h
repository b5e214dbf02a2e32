#pragma once
// The state store: every value the REST API shows, under one non-recursive mutex that is held
// only while a value is copied in or out. Readers write through setters from their threads;
// each change is announced by sigUpdatedDatabaseData after the mutex is released, so a slot
// connected directly may read the store again.
//
// A setter of a record is one call of set():
//     return set({eLogForm::B, Q_FUNC_INFO, "Charging state changed to: "}, state,
//                {UPID_ChargingStateUpdate}, eEmit::OnChange, [&] { return m_chargingState.set(state); });
// and a getter one call of get(): return get([&] { return m_chargingState; });

#include "store/IDatabase.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <vector>

class QDBusConnection;
class QThread;

class cDatabase : public QObject, public IDatabase
{
    Q_OBJECT

public:
    static constexpr int kHeartBeatIntervalMs = 10000;
    // Ids waiting for the first event-stream client.
    static constexpr int kEventQueueCapacity = 10;

    explicit cDatabase(int heartBeatIntervalMs = kHeartBeatIntervalMs);
    ~cDatabase() override;

    // Records the daemon's bus connection and starts the reader threads that start with the
    // daemon; the others are started by the setter that enables their service.
    void StartReaders(QDBusConnection* connection);
    // Empties the event queue, re-emitting each id in the order it was queued.
    virtual void ProcessQueuedEvents();
    virtual IDatabase* GetDatabaseInterface();

    // The queue of ids for the first event-stream client: at most ten, no id twice, the oldest
    // dropped when full.
    void PutQueuedEvent(IDatabase::eDatabasePropertyId id);
    QList<IDatabase::eDatabasePropertyId> GetQueuedEvents() const;

    int heartBeatIntervalMs() const { return m_heartBeat.interval(); }
    QDBusConnection* busConnection() const { return m_bus; }

Q_SIGNALS:
    void sigUpdatedDatabaseData(IDatabase::eDatabasePropertyId dataUpdateId);

public Q_SLOTS:
    void SetHeartBeat();

protected:
    // Form A goes to svc() only when its info output is on and names the operation; form B goes
    // to the default category with the compiler's full signature.
    enum class eLogForm { A, B };
    enum class eEmit { OnChange, Always, None };
    struct sSetterLog
    {
        eLogForm form;
        const char* function; // the operation's name (A) or Q_FUNC_INFO (B)
        const char* text;
    };

    // The setter contract: log, store under the mutex, emit after the unlock. store() returns
    // whether the stored value changed; so does set().
    template <typename T, typename Store>
    bool set(const sSetterLog& log, const T& value, std::initializer_list<IDatabase::eDatabasePropertyId> ids,
             eEmit mode, Store&& store)
    {
        logSetter(log, value);
        bool changed = false;
        {
            QMutexLocker lock(&m_mutex);
            changed = store();
        }
        if (mode == eEmit::Always || (mode == eEmit::OnChange && changed)) {
            for (IDatabase::eDatabasePropertyId id : ids)
                emit sigUpdatedDatabaseData(id);
        }
        return changed;
    }

    template <typename Read>
    auto get(Read&& read) const
    {
        QMutexLocker lock(&m_mutex);
        return read();
    }

    template <typename T>
    static void logSetter(const sSetterLog& log, const T& value)
    {
        const bool withValue = writesValue(log.text);
        if (log.form == eLogForm::A) {
            if (!svc().isInfoEnabled())
                return;
            QMessageLogger logger(nullptr, 0, log.function, svc().categoryName());
            QDebug line = logger.info();
            line << log.function << log.text;
            if (withValue)
                line << value;
            return;
        }
        QMessageLogger logger(nullptr, 0, log.function);
        QDebug line = logger.info();
        line << log.function << log.text;
        if (withValue)
            line << value;
    }
    // A text ending in ": ", "to " or "to: " is followed by the value; any other (a "changed"
    // one among them) is not.
    static bool writesValue(const char* text);

    // A reader and its thread, destroyed after the thread has ended.
    enum class eReaderStart { WithDaemon, OnDemand };
    QThread* addReader(std::unique_ptr<QObject> reader, eReaderStart start);

    mutable QMutex m_mutex;

private:
    struct sReader;
    QDBusConnection* m_bus = nullptr;
    std::vector<std::unique_ptr<sReader>> m_readers;
    QTimer m_heartBeat;
    QList<IDatabase::eDatabasePropertyId> m_eventQueue;
};
