#pragma once
// The laboratory side of the served SECC interface ("/TestInterface"): a test tool stands in
// for the energy manager, the backend, the OCPP daemon and parts of the vehicle session, and
// its values go into the store through the setters the readers use. Main thread only.

#include <QDBusConnection>
#include <QJsonArray>
#include <QObject>

class iDatabase;
class SccDBusApp;
class CDBusTestInterface;

class cSCCTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool propFakeHemsRunning READ propFakeHemsRunning)
    Q_PROPERTY(bool propFakeOCPPRunning READ propFakeOCPPRunning)
    Q_PROPERTY(bool propFakeOwnCurrentAvail READ propFakeOwnCurrentAvail WRITE setPropFakeOwnCurrentAvail)
    Q_PROPERTY(bool propFakeHemsSendTables READ propFakeHemsSendTables WRITE setPropFakeHemsSendTables)
    Q_PROPERTY(bool propFakeBackendRunning READ propFakeBackendRunning)

public:
    cSCCTest(const QDBusConnection& connection, iDatabase& database, SccDBusApp& app, QObject* parent = nullptr);
    ~cSCCTest() override;

    // Once, at the end of the daemon's start-up; the daemon runs on without it on failure.
    bool registerDBusObject();

    bool propFakeHemsRunning() const { return m_hemsRunning; }
    bool propFakeOCPPRunning() const { return m_ocppRunning; }
    bool propFakeOwnCurrentAvail() const { return m_ownCurrentAvail; }
    void setPropFakeOwnCurrentAvail(bool available);
    bool propFakeHemsSendTables() const { return m_sendTables; }
    void setPropFakeHemsSendTables(bool send) { m_sendTables = send; }
    bool propFakeBackendRunning() const { return m_backendRunning; }

    // Raises the value scale of every "absoluteCost" price by 5.
    static QJsonArray scaleAbsoluteCosts(QJsonArray tariffTable);
    // The ten HEMS limit records in the order of the arguments.
    static QJsonArray hemsLimitRecords(const double (&limits)[10]);
    static QJsonArray dummyPowerPlan();

public slots:
    void startFakeHEMS();
    void stopFakeHEMS();
    void startFakeBackend();
    void powerButtonPress();
    void stopFakeBackend();
    void triggerRenegotiation();
    void setFakeMBBTariff(const QString& TariffTable);
    void setFakeHEMSBill(const QString& Bill);
    void setFakeTables(const QString& PowerTable, const QString& TariffTable);
    void setHEMSLimits(double LimitL1, double LimitL2, double LimitL3, double LimitL4, double LimitL5, double LimitL6,
                       double LimitL7, double LimitL8, double LimitL9, double PowerLimit);
    void setFakeLimitCommands(int RCVal, int R1Val, int HWFPLimit);
    void setFakeCarTime(const QString& Time);
    void methSendDummyPowerDeliveryRequest();
    void methSendDummySingleDemand();
    void setPVMode(int value);
    void setDSOLimit(double value, bool active);
    void startFakeOCPP();
    void stopFakeOCPP();
    void setOCPPType(int type);
    void setOCPP16MaxCurrent(const QString& chargingCurrent);
    void setOCPP2LimitInA(double currentLimit);
    void setOCPP2LimitInW(double powerLimit);
    void setOCPP2ScheduleStack(const QString& ChargingScheduleStack);

    void onDatabaseUpdate(int dataUpdateId);

private:
    void sendFakeTables();

    CDBusTestInterface* m_adaptor = nullptr;
    QDBusConnection m_connection;
    iDatabase& m_database;
    SccDBusApp& m_app;
    QJsonArray m_fakePowerTable;
    QJsonArray m_fakeTariffTable;
    bool m_hemsRunning = false;
    bool m_backendRunning = false;
    bool m_sendTables = true;
    bool m_ownCurrentAvail = false;
    bool m_ocppRunning = false;
};
