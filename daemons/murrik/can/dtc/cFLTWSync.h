#pragma once
// Debounce and confirmation of the two trouble codes that flap when a link is briefly
// disturbed (iCAN no communication, co-processor link): a request is held for the debounce
// time and dropped with the request that reverses it; once forwarded it is confirmed against
// the trouble-code daemon and sent again until the daemon holds the requested state. Every
// other request passes straight through. Lives in the thread "iCanDtcCtrl".

#include "dtc/cDtcEntry.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>

#include <map>
#include <memory>

class FaultwardenDbusInterface;
class QDBusServiceWatcher;
class QTimer;

class cFLTWSync : public QObject
{
    Q_OBJECT
public:
    // The intervals are the daemon's; tests shorten them.
    cFLTWSync(const QDBusConnection& connection, QObject* parent = nullptr, int debounceMs = 10000,
              int feedbackMs = 2000);
    ~cFLTWSync() override;

    const std::map<qint32, QList<std::shared_ptr<cDtcEntry>>>& pending() const { return m_pending; }
    bool isFeedbackRunning() const;

signals:
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);

public slots:
    void onSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);
    void onFeedbackTimerTimeout();
    void onDTCServiceStarted();
    void onDTCServiceStopped();
    void onDebounceTimerTimeout();

private:
    bool hasPendingEntries() const;
    // 1 when the daemon holds the code active, 2 otherwise (also on a failed call), 0 without proxy.
    int queryDTCState(qint32 code);

    QDBusConnection m_connection;
    QDBusServiceWatcher* m_watcher;
    FaultwardenDbusInterface* m_proxy = nullptr;
    std::map<qint32, QList<std::shared_ptr<cDtcEntry>>> m_pending;
    QTimer* m_debounce;
    QTimer* m_feedback;
};
