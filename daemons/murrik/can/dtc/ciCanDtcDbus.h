#pragma once
// The bridge between the iCAN error bits of both boards and the trouble-code daemon: power-board
// errors become trouble codes (bus-off only after its confirmation window), own codes reach the
// daemon, codes are filed while it is away and replayed when it is back, and the daemon's lists
// are mirrored onto this board's error messages. Lives in the thread "iCanDtcCtrl"; every
// inbound connection is queued.

#include "bus/ciCanTables.h"
#include "core/HeartbeatIds.h"
#include "dtc/cDtcEntry.h"
#include "dtc/ciCanDtcBitMgr.h"
#include "frames/CTTYMessage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class FaultwardenDbusInterface;
class QDBusConnection;
class QDBusServiceWatcher;
class QTimer;
class cMessageHandler;

// The bus-off code inside its confirmation window.
struct cDtcMonitorBit : cDtcBit
{
    cDtcMonitorBit(int code, int dbcVer, int activeSignal, int passiveSignal)
        : cDtcBit(code, dbcVer, activeSignal, passiveSignal)
    {
    }
    bool monitorFlag = false;
    bool confirmedFlag = false;
};

class ciCanDtcDbus : public QObject
{
    Q_OBJECT
public:
    // The intervals are the daemon's; tests shorten them.
    explicit ciCanDtcDbus(int heartbeatMs = 3200, int checkerMs = 3000);
    ~ciCanDtcDbus() override;

    void registerExternal(QDBusConnection* connection, cMessageHandler* handler);
    void sendDTCToHandler(qint32 dtc, const QString& txt, qint32 state, bool isPwr);
    QByteArray callGetDTCs(bool apply);

    ciCanDtcBitMgr& bits() { return *m_bits; }
    const QList<cDtcEntry>& internalDtcList() const { return m_internalDtcList; }
    const std::map<qint32, cDtcEntry>& ownCodeRecords() const { return m_records; }
    bool isConnected() const { return m_connected; }

signals:
    void sendM4Message(CTTYMessage message);
    void sigDtcChangeLed(bool red);
    void sigInitializeFaultwarden();
    void triggerHeartbeat(e_iCanHeartbeatThreadId id);
    void sigSendingToICAN(ICAN_SIGNAME_TYP SignalName, quint64 SignalValue, bool isMessageReadyToSend = true);

public slots:
    void dbusServiceStateConnectedFaultwarden();
    void dbusServiceStateDisconnectedFaultwarden();
    void checkAndMoveInternalDTClistToFaultwarden();
    void changedDtcList(const QString& dtclist, bool bDTCAdded);
    void callPurgeDTCs();
    void icanErrSignalChanged(ICAN_SIGNAME_TYP errSignal, bool isPwr, bool isActive, bool flag);
    void onICanErrSignalChanged(ICAN_SIGNAME_TYP errSignal, bool isPwr, bool isActive, bool flag);
    void onUpdateDbcVersion(quint32 dbcVer, bool isMatch);
    void initDone();
    void onFactoryResetOrShutdown();
    void onSetDTC(qint32 errcode, bool activeFlag, QString txt, bool bIsPWR);
    void onHeartbeatTriggerTimeout();

private slots:
    void onTimerCheckerTimeout();

private:
    void closeWindow();
    // The first code class in [first, end) that knows the code, -1 for none.
    static int codeClassIndex(qint32 code, int first, int end = 6);
    // The key of the first code class in [first, end) that knows the code (its index in
    // classIndex, -1 for none); empty if none.
    static QString codeClassText(qint32 code, int first, int* classIndex, int end = 6);

    FaultwardenDbusInterface* m_proxy = nullptr;
    bool m_connected = false;
    QList<cDtcEntry> m_internalDtcList;
    bool m_redLed = false;
    QString m_codeClass;
    std::map<qint32, cDtcEntry> m_records;
    ciCanDtcBitMgr* m_bits;
    bool m_initDone = false;
    cMessageHandler* m_msgHandler = nullptr;
    bool m_stop = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer* m_heartbeat;
    std::map<qint32, std::unique_ptr<cDtcMonitorBit>> m_monitor;
    QTimer* m_checker;
};
