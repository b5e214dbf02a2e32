#pragma once
// The trouble-code database: one object per configured and per reported code, moved through
// its states by reports and by the one-second tick, with freeze frames, the texts clients
// read, and the signals that feed the bus and the persistence. Lives in the main thread;
// activations collect their freeze frame on its own pool.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CCurrentValues;
class CQJsonHelper;
class QThreadPool;
class QTimer;
class WifiNetworkStatusDbusInterface;

class CTroubleCodesDB : public QObject
{
    Q_OBJECT
public:
    explicit CTroubleCodesDB(const QDBusConnection& connection, QObject* parent = nullptr);
    ~CTroubleCodesDB() override;

    // Starts the tick and the first reads of the current values.
    void start();

    // Ticks every object by the given seconds (the tick uses 1); thread-safe.
    void manageDTCs(unsigned seconds);

    // Operations acknowledged but not done yet (activations collecting a freeze frame and
    // what waits behind them on the same code).
    int pendingActivations() const;
    // Blocks until none is pending or the time is up; false when some still are.
    bool waitForActivations(int timeoutMs) const;

    const CCurrentValues& currentValues() const;

public Q_SLOTS:
    void SetDTCActive(int code, const QString& userSpecificFreezeFrameData);
    void SetDTCPassive(int code);
    void SetPWRDTC(int codeNr, int state, const QString& privateFreezeFrameData);
    void PurgeDTCs();
    void PurgeDTCsFromPWR();
    QString GetDTC(int code);
    QString GetDTCV2G(int code);
    QString GetDTCs();
    QString GetDTCsV2G(bool activeState);
    QString GetConfig();
    int GetDtcState(int code) const;

    void onTimer_ManageDTCs();
    void onPersistencyAvailable_DTCs(const QString& persistencyData);
    void onPersistencyAvailable_FreezeFrame(int code, const QString& persistencyData);
    void onDBus_ConnMgr_WiFiStateChanged(int state);

Q_SIGNALS:
    void SigUpdatedDTCs(const QString& dtclist, bool bDTCAdded);
    void SigNewActiveDTC(int dtccode);
    void updateDTCsInPersistency(const QString& dtcs_json, bool bStateChangeDetected);
    void updateFreezeFrameInPersistency(int dtc_code, const QString& freezeFrame);
    void SigUpdatePersistenceImmediately();

private:
    struct Lists;

    void activate(int code, const QString& userData);
    void passivate(int code);
    // Queues an operation behind those of the same code; runs it at once when none is
    // pending and it needs no pool thread.
    void inOrder(int code, bool onPool, std::function<void()> run);
    void drain(int code, bool onPoolThread);
    void purge(bool clearPowerBoard);
    void readInitialValues();
    void releasePoolPeers();

    QDBusConnection m_connection;
    std::unique_ptr<Lists> m_lists;
    std::shared_ptr<CCurrentValues> m_current;
    std::unique_ptr<CQJsonHelper> m_collector;
    QTimer* m_tick = nullptr;
    std::unique_ptr<WifiNetworkStatusDbusInterface> m_wifi;
    // Our own pool: its threads hold per-thread bus peers, which must go while the bus
    // library is still there, not in the exit handlers that end the global pool.
    std::unique_ptr<QThreadPool> m_pool;
};
