#pragma once
// Lasting losses of the energy manager's service become trouble codes: a heartbeat that stays
// timed out, or load control, self consumption or coordinated charging withdrawn while the
// energy manager is connected, each after a grace time that re-checks the state at its end.

#include "provider/IEEBusDataProvider.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>

class FaultwardenDbusInterface;
class QDBusServiceWatcher;

class cErrorHandler : public QObject
{
    Q_OBJECT
public:
    enum eErrorId {
        HeartbeatTimeout = 0,
        BlackoutProtectionFailed = 1,
        SelfConsumptionFailed = 2,
        CoordinatedChargingFailed = 3,
        InvalidValues = 4,
    };
    static constexpr int kFirstCode = 0x401027;
    static constexpr int kGraceMs = 300000;

    explicit cErrorHandler(IEEBusDataProvider& provider, QObject* parent = nullptr);
    ~cErrorHandler() override;

    void Init(QDBusConnection& connection);
    void setDTC(int id);
    void setDTCPassive(int id);
    // Tests shorten the grace time.
    void setGraceInterval(int ms) { m_graceMs = ms; }

signals:
    void sigNewError(int id);

public slots:
    void onFaultwardenServiceStarted(const QString& service = QString());
    void onFaultwardenServiceStopped(const QString& service = QString());
    void onHemsConnectedChanged(const QString& hems);
    void onDatabaseDataUpdated(int id);
    void onHeartbeatTimeoutTimerExpired();
    void onUseCaseLoadControlErrorTimerExpired();
    void onUseCaseSelfConsumptionErrorTimerExpired();
    void onUseCaseCoordinatedChargingErrorTimerExpired();

private:
    void useCaseStep(bool& active, bool support, const char* text, void (cErrorHandler::*expired)(), int id);
    void useCaseExpired(bool active, const char* expiredText, const char* inactiveText, int id);
    void startGraceTimer(void (cErrorHandler::*expired)());

    IEEBusDataProvider& m_provider;
    QThread m_worker;
    FaultwardenDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_hemsConnected = false;
    bool m_loadControlActive = false;
    bool m_selfConsumptionActive = false;
    bool m_coordinatedChargingActive = false;
    int m_graceMs = kGraceMs;
};
