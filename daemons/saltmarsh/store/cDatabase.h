#pragma once
// The value store: the peers' last values and the published records under one mutex. A
// setter assigns without comparing and announces its update id after the unlock. The
// store owns the five readers, each in a thread of its own.

#include "iDatabase.h"
#include "cDBChargeAuthSync.h"
#include "cDBEnergyMeterSync.h"
#include "cDBHEMSSync.h"
#include "cDBICanSync.h"
#include "cDBV2GSync.h"

#include <QMutex>
#include <QThread>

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

    // Names the reader threads, moves each reader there and starts them; the HEMS reader
    // follows the charge state.
    void startReaderThreads(QDBusConnection* connection);
    QDBusConnection* connection() const { return m_connection; }
    // Each reader ends its work in its thread, then the threads are joined (newest first).
    void stopReaderThreads();

    cDBICanSync& icanReader() { return m_icanReader; }
    cDBV2GSync& v2gReader() { return m_v2gReader; }
    cDBHEMSSync& hemsReader() { return m_hemsReader; }

Q_SIGNALS:
    void sigUpdatedDatabaseData(int dataUpdateId);

private:
    template <class Reader> void startReader(Reader& reader, QThread& thread, const char* name);

    QMutex m_mutex;
    QDBusConnection* m_connection = nullptr;
    cDBICanSync m_icanReader;
    QThread m_icanThread;
    cDBV2GSync m_v2gReader;
    QThread m_v2gThread;
    cDBHEMSSync m_hemsReader;
    QThread m_hemsThread;
    cDBChargeAuthSync m_authReader;
    QThread m_authThread;
    cDBEnergyMeterSync m_meterReader;
    QThread m_meterThread;

#define SALTMARSH_STORE_MEMBER(name, type, initial, id) type m_##name = initial;
    SALTMARSH_STORE_VALUES(SALTMARSH_STORE_MEMBER)
#undef SALTMARSH_STORE_MEMBER
};
