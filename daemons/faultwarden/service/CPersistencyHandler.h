#pragma once
// Keeps the trouble codes and their freeze frames in the persistency service, from its own
// thread "PersHandlThread": registers (retrying), restores at start, writes at once when the
// database asks for it and otherwise debounced, and writes before sleep and before exit.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CTroubleCodesDB;
class PersistencyDbusInterface;
class PowerControlClient;
class QThread;
class QTimer;
class cBusLink;

namespace PersClient {
class VaultClient;
}

class CPersistencyHandler : public QObject
{
    Q_OBJECT
public:
    CPersistencyHandler(const QDBusConnection& connection, CTroubleCodesDB* database, int intervalSeconds,
                        QObject* parent = nullptr);
    ~CPersistencyHandler() override;

    void setInterval(int seconds) { m_interval = seconds; }
    int interval() const { return m_interval; }

    // Starts the thread with the caller's priority; false when it already runs.
    bool start();
    // Ends the thread after what was queued to it, writing what is pending; waits at most
    // timeoutMs. True when the thread ended.
    bool stop(int timeoutMs);

    QThread* thread() const { return m_thread.get(); }

    // The clock of the debounce in whole seconds since construction; replaceable for tests.
    void setClock(std::function<qint64()> clock) { m_clockOverride = std::move(clock); }

    static constexpr int kRetryMs = 4000;
    static constexpr int kCheckMs = 10000;
    static constexpr qint64 kFirstWriteAfterS = 30;

public Q_SLOTS:
    void connectToPersistency();
    void updateDTCs(const QString& dtcs_json, bool bStateChangeDetected);
    void updateFreezeFrame(int dtc_code, const QString& freezeFrame);
    void flushDataToPersistency();
    void checkWriteCondition();
    void persistencyHandlingTaskFinished();
    void powerCtrClientSleepRequested();
    bool isPersistencyOk() const;

Q_SIGNALS:
    void DTCs_Available(const QString& persistencyData);
    void FreezeFrame_Available(int dtcCode, const QString& persistencyData);

private:
    qint64 nowSeconds() const;
    static QString frameKey(int code);

    QDBusConnection m_connection;
    CTroubleCodesDB* const m_database;
    int m_interval;
    std::unique_ptr<QThread> m_thread;
    PersClient::VaultClient* m_client = nullptr;
    QTimer* m_retryTimer = nullptr;
    QTimer* m_checkTimer = nullptr;
    QString m_storedDtcs;
    QMap<int, QString> m_storedFrames;
    QString m_pendingDtcs;
    QMap<int, QString> m_pendingFrames;
    bool m_pendingChange = false;
    qint64 m_lastWrite = 0;
    QElapsedTimer m_clock;
    std::function<qint64()> m_clockOverride;
    PersistencyDbusInterface* m_proxy = nullptr;
    cBusLink* m_link = nullptr;
    PowerControlClient* m_power = nullptr;
};
