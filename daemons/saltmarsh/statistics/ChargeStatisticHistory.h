#pragma once
// The charge statistics: follows the charge state in the store, records the running session
// (published every 10 s and kept in persistency), writes each finished session to the history
// file, publishes the newest three as the history and keeps the lifetime totals. Lives in the
// main thread; store updates arrive queued.

#include "CSVDataCollector.h"
#include "ChargeSessionData.h"

#include "buslink/tBusLink.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QTimer>

#include <optional>

class CDBusApplication;
class iDatabase;
namespace PersClient {
class iVaultClient;
}

class ChargeStatisticHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
    Q_PROPERTY(QString pcid READ pcid WRITE setPcid NOTIFY pcidChanged)
    Q_PROPERTY(QString vehicleBrand READ vehicleBrand WRITE setVehicleBrand NOTIFY vehicleBrandChanged)
    Q_PROPERTY(QString vehicleModel READ vehicleModel WRITE setVehicleModel NOTIFY vehicleModelChanged)
    Q_PROPERTY(QString vehicleName READ vehicleName WRITE setVehicleName NOTIFY vehicleNameChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QDateTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QDateTime endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(QString clockSrc READ clockSrc WRITE setClockSrc NOTIFY clockSrcChanged)
    Q_PROPERTY(double energySumKwh READ energySumKwh WRITE setEnergySumKwh NOTIFY energySumKwhChanged)
    Q_PROPERTY(double selfEnergy READ selfEnergy WRITE setSelfEnergy NOTIFY selfEnergyChanged)
    Q_PROPERTY(int startSoC READ startSoC WRITE setStartSoC NOTIFY startSoCChanged)
    Q_PROPERTY(int endSoC READ endSoC WRITE setEndSoC NOTIFY endSoCChanged)
    Q_PROPERTY(double costs READ costs WRITE setCosts NOTIFY costsChanged)
    Q_PROPERTY(QString charginType READ charginType WRITE setCharginType NOTIFY charginTypeChanged)
public:
    ChargeStatisticHistory(PersClient::iVaultClient& persistency, CDBusApplication& application, iDatabase& store,
                           tBusLink<CTimeSyncDBusInterface>& timeSync, QObject* parent = nullptr);
    ~ChargeStatisticHistory() override;

    // Shorter periods for tests; the station's are 1000 and 10000 ms.
    void setIntervals(int secondsMs, int sessionMs);

    qint64 sessionId() const { return m_sessionId; }
    QString pcid() const { return m_pcid; }
    QString vehicleBrand() const { return m_vehicleBrand; }
    QString vehicleModel() const { return m_vehicleModel; }
    QString vehicleName() const { return m_vehicleName; }
    QString account() const { return m_account; }
    QDateTime startTime() const { return m_startTime; }
    QDateTime endTime() const { return m_endTime; }
    int duration() const { return m_duration; }
    QString clockSrc() const { return m_clockSrc; }
    double energySumKwh() const { return m_energySumKwh; }
    double selfEnergy() const { return m_selfEnergy; }
    int startSoC() const { return m_startSoC; }
    int endSoC() const { return m_endSoC; }
    double costs() const { return m_costs; }
    QString charginType() const { return m_charginType; }

    bool collecting() const { return m_secondsTimer.isActive(); }
    // A running session kept from before the start whose fate waits for the SECC's first read.
    bool awaitingSecc() const { return m_interrupted.has_value(); }
    // Reads the newest sessions of the file and publishes them as the history.
    void publishHistory();
    const ChargeSessionData& record() const { return m_data; }
    CSVDataCollector& collector() { return m_collector; }

    // "HH:MM:SS" of whole seconds, at least two digits each.
    static QString hms(qint64 seconds);
    // Equal within 1e-12 of the smaller magnitude.
    static bool sameDouble(double a, double b);

Q_SIGNALS:
    void sessionIdChanged(qint64 sessionId);
    void pcidChanged(const QString& pcid);
    void vehicleBrandChanged(const QString& vehicleBrand);
    void vehicleModelChanged(const QString& vehicleModel);
    void vehicleNameChanged(const QString& vehicleName);
    void accountChanged(const QString& account);
    void startTimeChanged(const QDateTime& startTime);
    void endTimeChanged(const QDateTime& endTime);
    void durationChanged(int duration);
    void clockSrcChanged(const QString& clockSrc);
    void energySumKwhChanged(double energySumKwh);
    void selfEnergyChanged(double selfEnergy);
    void startSoCChanged(int startSoC);
    void endSoCChanged(int endSoC);
    void costsChanged(double costs);
    void charginTypeChanged(const QString& charginType);
    void timeSyncAcquired();

public Q_SLOTS:
    void onDatabaseUpdate(int dataUpdateId);
    void onChargingState();
    void onVASChanged(bool changed);
    void onClearHistory();
    void onCurrentSessionTimeout();
    void onSecondTimeout();
    void onPowerStatusEVChanged();
    void hemsDeviceChanged();
    void hemsBillingSummary();
    void setSessionId(qint64 sessionId);
    void setPcid(const QString& pcid);
    void setVehicleBrand(const QString& vehicleBrand);
    void setVehicleModel(const QString& vehicleModel);
    void setVehicleName(const QString& vehicleName);
    void setAccount(const QString& account);
    void setStartTime(const QDateTime& startTime);
    void setEndTime(const QDateTime& endTime);
    void setDuration(int duration);
    void setClockSrc(const QString& clockSrc);
    void setEnergySumKwh(double energySumKwh);
    void setSelfEnergy(double selfEnergy);
    void setStartSoC(int startSoC);
    void setEndSoC(int endSoC);
    void setCosts(double costs);
    void setCharginType(const QString& charginType);
    void initDefaultValues();
    void onFactoryReset();
    void onDemoModeChanged(bool demoMode);

private:
    // A session the SECC has charged for some seconds already and counted energy of.
    void _startChargeDataCollection(int chargedBefore = 0, double energyBefore = 0);
    void _resumeChargeDataCollection(const ChargeSessionData& kept);
    void collectSession(bool fresh, double energyBefore = 0);
    void keepRunningSession();
    void onSeccLeft();
    bool settleInterrupted(bool now = false);
    void endKeptSession(ChargeSessionData& kept);
    double energyBeforeActive();
    void lowerMeterStart();
    void startOnStartup();
    void _stopChargeDataCollection();
    void _resetChargeDataCollection();
    void _resetVasDataCollection();
    void readCost();
    void applyConnectedCar();
    void readAuthorization();
    QString clockSource();
    void publishSnapshot();
    void storeLifetimeTotals();
    void followMeterTotal();
    double meterTotalKWh();
    void takeMeterRegister();
    bool learnLifetimeEnergy();

    PersClient::iVaultClient& m_persistency;
    CDBusApplication& m_application;
    iDatabase& m_store;
    tBusLink<CTimeSyncDBusInterface>& m_timeSync;
    CSVDataCollector m_collector;
    ChargeSessionData m_data;
    QTimer m_sessionTimer;
    QTimer m_secondsTimer;

    qint64 m_sessionId = -1;
    QString m_pcid;
    QString m_vehicleBrand;
    QString m_vehicleModel;
    QString m_vehicleName;
    QString m_account = QStringLiteral("PRIVATE");
    QDateTime m_startTime;
    QDateTime m_endTime;
    int m_duration = 0;
    QString m_clockSrc = QStringLiteral("INVALID");
    double m_energySumKwh = 0;
    double m_selfEnergy = 0;
    int m_startSoC = 0;
    int m_endSoC = 0;
    double m_costs = 0;
    QString m_charginType = QStringLiteral("AC");

    bool m_demoMode = false;
    bool m_hemsAvailable = false;
    bool m_vasActive = false;
    int m_remainingSeconds = 0;
    int m_lifetimeTime = 0;
    double m_lifetimeEnergy = 0;
    bool m_energyKnown = false;
    // The running session's meter start waits for the meter's first reading.
    bool m_meterStartPending = false;
    // The SECC's run (the store's SeccRun) the session began in, and whether that SECC has left.
    int m_seccRun = 0;
    bool m_seccLeft = false;
    // The session was resumed from persistency: its card is the kept one until the
    // authorization daemon tells one again.
    bool m_resumed = false;
    // The meter's register (Wh) when the SECC said Connecting for the coming session; -1: not seen.
    double m_registerAtPlug = -1;
    // A fresh session whose meter start may still be lowered by the SECC's figures of it.
    bool m_startBeforeActiveOpen = false;
    QJsonArray m_history;
    // The running session persistency kept from before the start, until the SECC says whether
    // it still runs.
    std::optional<ChargeSessionData> m_interrupted;
};
