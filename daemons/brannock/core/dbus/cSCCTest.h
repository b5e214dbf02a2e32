#pragma once
// The laboratory's stand-in for the daemon's peers: a fake energy manager, backend and OCPP
// daemon and parts of the vehicle session, served as de.tolvik.SCC.TestInterface at
// "/TestInterface". Every method writes the store through the setters the readers use, so the
// rest of the daemon reacts as it does to the real peers. Lives in the main thread; the
// adaptor CDBusTestInterface forwards to it by name. Bad input is logged and keeps the
// previous state; no member answers with a bus error.

#include <QDBusConnection>
#include <QJsonArray>
#include <QObject>
#include <QString>

#include <memory>

class iDatabase;
class SccDBusApp;
class CDBusTestInterface;
namespace libCommon {
class ITimeProvider;
}

class cSCCTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool propFakeHemsRunning READ propFakeHemsRunning)
    Q_PROPERTY(bool propFakeOCPPRunning READ propFakeOCPPRunning)
    Q_PROPERTY(bool propFakeOwnCurrentAvail READ propFakeOwnCurrentAvail WRITE setPropFakeOwnCurrentAvail)
    Q_PROPERTY(bool propFakeHemsSendTables READ propFakeHemsSendTables WRITE setPropFakeHemsSendTables)
    Q_PROPERTY(bool propFakeBackendRunning READ propFakeBackendRunning)

public:
    // clock: the present time of backend tariffs; the process's own clock when none is given.
    cSCCTest(const QDBusConnection& connection, iDatabase& database, SccDBusApp& application,
             const libCommon::ITimeProvider* clock = nullptr, QObject* parent = nullptr);
    ~cSCCTest() override;

    // Serves the interface at "/TestInterface" (once); false leaves the daemon without it.
    bool registerDBusObject();

    bool propFakeHemsRunning() const { return m_hemsRunning; }
    bool propFakeOCPPRunning() const { return m_ocppRunning; }
    bool propFakeOwnCurrentAvail() const { return m_ownCurrentAvail; }
    void setPropFakeOwnCurrentAvail(bool available);
    bool propFakeHemsSendTables() const { return m_sendTables; }
    void setPropFakeHemsSendTables(bool send) { m_sendTables = send; }
    bool propFakeBackendRunning() const { return m_backendRunning; }

    const QJsonArray& fakePowerTable() const { return m_powerTable; }
    const QJsonArray& fakeTariffTable() const { return m_tariffTable; }

public slots:
    // The interface's methods, in the order of its description.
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

    // Answers the daemon's tariff requests with the fake tables while the fake HEMS runs.
    void onDatabaseUpdate(int dataUpdateId);

private:
    void sendFakeTables();

    QDBusConnection m_connection;
    iDatabase& m_database;
    SccDBusApp& m_application;
    std::unique_ptr<libCommon::ITimeProvider> m_ownClock;
    const libCommon::ITimeProvider& m_clock;
    CDBusTestInterface* m_adaptor = nullptr;
    QJsonArray m_powerTable;
    QJsonArray m_tariffTable;
    bool m_hemsRunning = false;
    bool m_backendRunning = false;
    bool m_sendTables = true;
    bool m_ownCurrentAvail = false;
    bool m_ocppRunning = false;
};
