#pragma once
// The iCAN application, first slice: its start with the co-processor (software version,
// EEPROM read-backs, the co-processor's trouble codes) and the hand-over to the daemon's
// bus registration. The power-board signal map and the D-Bus face grow on this class.

#include "core/HeartbeatIds.h"
#include "core/cMemValue.h"
#include "frames/CTTYMessage.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class cM4EEPROMController;
class ciM4State;
namespace PersClient {
class iVaultClient;
}

class ciCanApplication : public QObject
{
    Q_OBJECT
public:
    static constexpr int32_t kDtcSwVersionConf = 0xD1210A;
    static constexpr int kSwVersionFailuresForDtc = 30;

    ciCanApplication(ciM4State* m4State, PersClient::iVaultClient* persistency, cM4EEPROMController* eeprom,
                     QObject* parent = nullptr);

    bool isReady2Sleep() const;
    void setReady2SleepPending();
    QString m4SwVersion() const;
    uint m4CanCommunication() const;
    // The delay of a repeated software-version request; tests shorten it.
    void setSwVersionRetryMs(int ms) { m_swVersionRetryMs = ms; }

Q_SIGNALS:
    void sendM4Message(CTTYMessage message);
    void sigiCANstartDbus();
    void sigiCANInitialized();
    void sigAckknowledgeSleep();
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);
    void triggerHeartbeat(e_iCanHeartbeatThreadId id);

public Q_SLOTS:
    void onTTYReady();
    void onTTYerror();
    void onNewNotificationFromM4(CTTYMessage message);
    void onEEPROMInitDone();
    void onPersistencyInitialized();
    void sendOemSwVersion2M4();
    void setReady2Sleep();
    // The system announces sleep: acknowledged now when ready, else once ready.
    void onSleepIndicated();

private:
    void handleText(const CTTYMessage& message);
    void handleMemRead(const CTTYMessage& message);
    void handleMemWrite(const CTTYMessage& message);
    void handleReset(const CTTYMessage& message);
    void handleSwVersion(const CTTYMessage& message);
    void handleDtc(const CTTYMessage& message);
    void storeItem(int item, const QByteArray& data);
    QString readOemSwVersion() const;

    ciM4State* m_m4State;
    PersClient::iVaultClient* m_persistency;
    QPointer<cM4EEPROMController> m_eeprom;
    mutable QMutex m_mutex;
    QString m_m4SwVersion;
    QString m_m4DbcVersion;
    quint64 m_swVersionFailures = 0;
    int m_swVersionRetryMs = 1000;
    uint m_m4CanCommunication = 0;
    bool m_ready2Sleep = false;
    bool m_ackPending = false;
};
