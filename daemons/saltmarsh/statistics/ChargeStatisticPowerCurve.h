#pragma once
// The power curve of a charging session: while the vehicle charges, one point per sampling
// interval of the phases' power and limits with their reasons, the energy cost and the
// self-generated power on offer. The whole curve goes into the store, the newest 240 points
// onto the bus; the end adds a zero point. Lives in the main thread.

#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QTimer>

class CDBusApplication;
class ChargeStatisticHistory;
class iDatabase;
namespace PersClient {
class iVaultClient;
}

class ChargeStatisticPowerCurve : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double AvailSelfGenPower READ getAvailSelfGenPower)
    Q_PROPERTY(double CurrentEnergyCost READ getCurrentEnergyCost)
    Q_PROPERTY(double powerL1 READ getPowerL1)
    Q_PROPERTY(double powerL2 READ getPowerL2)
    Q_PROPERTY(double powerL3 READ getPowerL3)
    Q_PROPERTY(double powerLimitL1 READ getPowerLimitL1)
    Q_PROPERTY(double powerLimitL2 READ getPowerLimitL2)
    Q_PROPERTY(double powerLimitL3 READ getPowerLimitL3)
    Q_PROPERTY(QString powerLimitReasonL1 READ getPowerLimitReasonL1)
    Q_PROPERTY(QString powerLimitReasonL2 READ getPowerLimitReasonL2)
    Q_PROPERTY(QString powerLimitReasonL3 READ getPowerLimitReasonL3)
    Q_PROPERTY(QString startTime READ getStartTime)
    Q_PROPERTY(qint64 sessionID READ getSessionID)
    Q_PROPERTY(QString timeStamp READ getTimeStamp)
public:
    // The sampling interval in seconds: the application object's unless given. With persistency
    // the curve is kept there at every change and served again from there after a restart.
    ChargeStatisticPowerCurve(ChargeStatisticHistory* history, CDBusApplication* application, iDatabase* store,
                              QObject* parent = nullptr, int intervalSeconds = 0,
                              PersClient::iVaultClient* persistency = nullptr);
    ~ChargeStatisticPowerCurve() override;

    void onChargingState();
    bool recording() const { return m_updateTimer.isActive(); }
    int samplingInterval() const { return m_interval; }
    // A factory reset drops the kept curve with the history.
    static void forgetKept(PersClient::iVaultClient& persistency);
    // The most recent points the bus signal carries.
    static constexpr int kRecentPoints = 240;
    // The reason text of a limit reason code.
    static QString reasonText(int code);

Q_SIGNALS:
    void startPowerCurveUpload();
    void stopPowerCurveUpload();

public Q_SLOTS:
    void initDefaultValues();
    void onDatabaseUpdate(int dataUpdateId);
    double getAvailSelfGenPower();
    double getCurrentEnergyCost();
    double getPowerL1();
    double getPowerL2();
    double getPowerL3();
    double getPowerLimitL1();
    double getPowerLimitL2();
    double getPowerLimitL3();
    QString getPowerLimitReasonL1();
    QString getPowerLimitReasonL2();
    QString getPowerLimitReasonL3();
    QString getStartTime();
    qint64 getSessionID();
    QString getTimeStamp();

private Q_SLOTS:
    void onUpdateTimer();
    void onMeasurementTimeChanged(int intervalTime);
    void onTimeSyncAcquired();

private:
    struct Sample
    {
        double availableSelfPower = 0;
        double energyCost = 0;
        double power[3] = {0, 0, 0};
        double limit[3] = {0, 0, 0};
        QString reason[3];
    };

    void startRecording();
    void endRecording();
    // The curve kept before the start: served again, and continued by the recording of the
    // session it belongs to.
    void restoreKept();
    void keep(bool recording);
    void restamp();
    // Appends the point of the current values to both lists and publishes the curve.
    void appendAndPublish();
    QJsonObject point() const;
    QJsonObject curve(const QJsonArray& points) const;
    template <typename T> T locked(const T& member);

    ChargeStatisticHistory* m_history;
    CDBusApplication* m_application;
    iDatabase* m_store;
    PersClient::iVaultClient* m_persistency;
    // The kept curve's session while it was still being recorded at the restart; -1 otherwise.
    qint64 m_keptRecording = -1;
    // The lists hold a curve kept from before the start that no recording of this run touched.
    bool m_restored = false;
    QTimer m_updateTimer;
    bool m_resyncNeeded = false;
    QMutex m_mutex; // the sample, the texts and the session id below
    Sample m_sample;
    QString m_startTime;
    qint64 m_sessionId = 0;
    QString m_timeStamp;
    int m_interval;
    QJsonArray m_allPoints;
    QJsonArray m_recentPoints;
};
