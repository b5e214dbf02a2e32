// The main interface on "/" as other daemons see it: busctl reads and writes it on the private
// bus, dbus-monitor witnesses its signals, the user settings land in the real persistency
// daemon. The server core is not started: "/" answers from its construction on.
#include "ShipTestSupport.h"

#include "core/cEEBusServer.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include "station/runtime.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace shiptest;
using namespace zez_datagram;
namespace names = jsonkeys_HEMS_Mgr::json_useCaseInfo;

namespace {

const QString kInterface = QStringLiteral("de.tolvik.HEMS_Mgr");

class DbusTest : public VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        server = std::make_unique<cEEBusServer>(bus, bus, vault->client());
    }
    void TearDown() override
    {
        server.reset();
        bus.unregisterObject(QStringLiteral("/"));
    }
    CDatabase& db() { return server->database(); }

    // busctl's output while this thread keeps serving "/".
    QString busctl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") +
                                                            QString::fromLocal8Bit(qgetenv("STATION_BUS_ADDRESS"))} +
                                                    arguments);
        stationtest::waitForEvents([&] { return process.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // A property's value as busctl's JSON gives it.
    QJsonValue property(const QString& name)
    {
        const QString out =
            busctl({QStringLiteral("--json=short"), QStringLiteral("get-property"), bus.baseService(), "/", kInterface, name});
        return QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("data"));
    }
    QJsonValue jsonProperty(const QString& name)
    {
        const QJsonDocument document = QJsonDocument::fromJson(property(name).toString().toUtf8());
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-dbus"));
    std::unique_ptr<cEEBusServer> server;
    stationtest::LogCapture log;
};

TEST_F(DbusTest, IntrospectionHasOneMethodFourteenPropertiesElevenSignals)
{
    const QStringList lines = busctl({"introspect", bus.baseService(), "/", kInterface}).split('\n');
    QMap<QString, QStringList> members;
    for (const QString& line : lines) {
        const QStringList columns = line.simplified().split(' ');
        if (columns.size() >= 2 && columns[0].startsWith('.'))
            members[columns[1]] << columns[0].mid(1);
    }
    EXPECT_EQ(members.value("method"), QStringList{"startStopSimulationMode"});
    EXPECT_EQ(members.value("property").size(), 14) << members.value("property").join(' ').toStdString();
    EXPECT_EQ(members.value("signal").size(), 11) << members.value("signal").join(' ').toStdString();
    // Declared although nothing sends them.
    EXPECT_TRUE(members.value("signal").contains("sigErrorCertificateError"));
    EXPECT_TRUE(members.value("signal").contains("json_useCaseInfoChanged"));
}

TEST_F(DbusTest, PropertiesAnswerFromTheProviderAndTheUserSettingsAsCompactJson)
{
    cConfigurationHandler::buildDefaultSettings(server->configuration().m_currentUserSettings);
    server->configuration().m_currentUserSettings.Set(cConfigurationHandler::Setting_SelfConsumptionAvailable, false);
    db().SetLoadControlHemsSupport(true);
    db().SetBillingHemsSupport(true);
    db().SetHemsHeartbeatTimeout(true);
    db().SetGridElectricPercentage(2000);
    db().SetSelfProducedEnergyPercentage(1000.5);
    db().IncrementBillDataChangedId();
    db().IncrementBillDataChangedId();
    const QJsonObject bills{{"Value", 12.5}, {"Cost", 3.25}, {"Currency", "EUR"}};
    db().SetBillListData(bills);

    EXPECT_EQ(property("version"), QJsonValue("2.2.2.0"));
    const QJsonArray useCases = jsonProperty("json_useCaseInfo").toArray();
    ASSERT_EQ(useCases.size(), 3);
    const QString order[] = {names::useCaseNameLoadControl, names::useCaseNameSelfConsumption,
                             names::useCaseNameCoordinatedCharging};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(useCases[i].toObject().value(names::jsonkey_useCaseName).toString(), order[i]);
        EXPECT_EQ(useCases[i].toObject().value(names::jsonkey_isRunning), QJsonValue(false));
    }
    EXPECT_EQ(useCases[0].toObject().value(names::jsonkey_isAvailable), QJsonValue(server->loadControlAvailable()));
    EXPECT_EQ(useCases[1].toObject().value(names::jsonkey_isAvailable), QJsonValue(false));
    EXPECT_EQ(property("selfConsumptionAvailable"), QJsonValue(false));
    EXPECT_FALSE(property("json_useCaseInfo").toString().contains(' '));

    const QJsonObject support = jsonProperty("propJsonHemsUseCaseInfo").toObject();
    EXPECT_EQ(support, (QJsonObject{{names::useCaseNameLoadControl, true},
                                    {names::useCaseNameSelfConsumption, false},
                                    {names::useCaseNameCoordinatedCharging, false},
                                    {names::useCaseNameFinalEVCharging, true}}));
    EXPECT_EQ(property("propHeartbeatTimeout"), QJsonValue(true));
    EXPECT_EQ(property("propGridProducedEnergyPercentage"), QJsonValue(2000));
    EXPECT_EQ(property("propSelfProducedEnergyPercentage"), QJsonValue(1000.5));
    EXPECT_EQ(property("propBillDataChangedId"), QJsonValue(2));
    EXPECT_EQ(jsonProperty("propBillingSummary").toObject(), bills);
    EXPECT_EQ(property("propGridProducedPowerFromBill"), QJsonValue(0));
}

BillPosition position(std::optional<double> wattHours, std::optional<double> cost)
{
    BillPosition total;
    TimePeriod period;
    period.setStartTime("2026-12-18T10:00:00Z");
    period.setEndTime("2026-12-18T11:30:00Z");
    total.setTimePeriod(period);
    if (wattHours) {
        BillValue value;
        value.setValue(ZezScaledNumber::fromDouble(*wattHours, 3).toScaledNumber());
        total.setValue({value});
    }
    if (cost) {
        BillCost entry;
        entry.setCost(ZezScaledNumber::fromDouble(*cost, 3).toScaledNumber());
        total.setCost({entry});
    }
    return total;
}

struct SummaryCase
{
    const char* name;
    BillType::Value type;
    std::optional<double> wattHours;
    std::optional<double> cost;
    const char* expected;
    const char* warning;
};

TEST_F(DbusTest, ChargingSummaryLeavesOutWhatTheBillLacks)
{
    const SummaryCase cases[] = {
        {"complete", BillType::chargingSummary, 7250.5, 2.125,
         R"({"EndTime":"2026-12-18T11:30:00Z","StartTime":"2026-12-18T10:00:00Z","ValueCost":2.125,"ValueWH":7250.5})",
         nullptr},
        {"no value", BillType::chargingSummary, std::nullopt, 2.125,
         R"({"EndTime":"2026-12-18T11:30:00Z","StartTime":"2026-12-18T10:00:00Z","ValueCost":2.125})",
         "Did not get a value for WH"},
        {"no cost", BillType::chargingSummary, 7250.5, std::nullopt,
         R"({"EndTime":"2026-12-18T11:30:00Z","StartTime":"2026-12-18T10:00:00Z","ValueWH":7250.5})",
         "Did not get a value for Cost"},
        {"other type", BillType::chargingSession, 7250.5, 2.125, "{}", nullptr},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        BillData bill;
        bill.setBillId(1);
        bill.setBillType(BillType(c.type));
        bill.setTotal(position(c.wattHours, c.cost));
        db().SetChargingSummaryData(bill);
        EXPECT_EQ(property("billChargingSummary").toString(), QString::fromLatin1(c.expected));
        if (c.warning)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning)));
    }
}

TEST_F(DbusTest, AvailabilitySettersStoreOnlyAChange)
{
    auto& configuration = server->configuration();
    cConfigurationHandler::buildDefaultSettings(configuration.m_currentUserSettings);
    configuration.m_connectedSki = QStringLiteral("5a1b");
    const QString key = QStringLiteral("ski_5a1b");
    vault->client().deleteRecord(key);
    QSignalSpy descriptor(&configuration, &cConfigurationHandler::updateDeviceDescriptor);

    struct Case
    {
        const char* property;
        const char* setting;
        const char* text;
    } const cases[] = {{"loadControlAvailable", "AvailLC", "load control"},
                       {"selfConsumptionAvailable", "AvailSC", "self consumption"},
                       {"coordinatedChargingAvailable", "AvailCC", "coordinated charging"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        const bool current = property(c.property).toBool();
        // The same value: the log line, nothing stored.
        busctl({"set-property", bus.baseService(), "/", kInterface, c.property, "b", current ? "true" : "false"});
        EXPECT_TRUE(vault->readFromOutside(key).second.isEmpty());
        EXPECT_EQ(descriptor.size(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Set %1 availability %2")
                                     .arg(QString::fromLatin1(c.text), current ? "true" : "false")));

        busctl({"set-property", bus.baseService(), "/", kInterface, c.property, "b", current ? "false" : "true"});
        EXPECT_EQ(property(c.property), QJsonValue(!current));
        const auto stored = vault->readFromOutside(key);
        const QJsonObject settings = QJsonDocument::fromJson(stored.second.toUtf8()).object();
        EXPECT_EQ(cConfigurationHandler::CUserSettings(settings).GetBoolValue(QString::fromLatin1(c.setting)), !current)
            << stored.second.toStdString();
        EXPECT_EQ(descriptor.size(), 1);
        descriptor.clear();
        vault->client().deleteRecord(key);
    }

    // A setting the energy manager's record lacks reads false: false again stores nothing.
    configuration.m_currentUserSettings =
        cConfigurationHandler::CUserSettings(QJsonObject{{QStringLiteral("AvailLC"), QStringLiteral("1")}});
    busctl({"set-property", bus.baseService(), "/", kInterface, "selfConsumptionAvailable", "b", "false"});
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Set self consumption availability false")));
    EXPECT_TRUE(vault->readFromOutside(key).second.isEmpty());
    EXPECT_EQ(descriptor.size(), 0);
    EXPECT_FALSE(configuration.m_currentUserSettings.HasSetting(QStringLiteral("AvailSC")));
}

TEST_F(DbusTest, SimulationSwitchesOnceEachWay)
{
    for (const char* start : {"true", "true"})
        busctl({"call", bus.baseService(), "/", kInterface, "startStopSimulationMode", "b", start});
    EXPECT_TRUE(server->simulationRunning());
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Run simulation mode")), 1);
    // The fake demand and the load-control simulation go with it.
    EXPECT_EQ(log.count(QStringLiteral("[SimCoordChargUseCase] Trigger fake energy single demand")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[LoadControl Sim] Start Simulation")), 1);
    for (const char* start : {"false", "false"})
        busctl({"call", bus.baseService(), "/", kInterface, "startStopSimulationMode", "b", start});
    EXPECT_FALSE(server->simulationRunning());
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Stop simulation mode")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[LoadControl Sim] Stop Simulation")), 1);
}

TEST_F(DbusTest, UpdatesAndErrorCodesBecomeSignalsOnTheBusAndNothingElse)
{
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    db().SetGridElectricPercentage(2000);
    db().SetSelfProducedEnergyPercentage(1000);
    db().SetBillListData(QJsonObject{{"Value", 4}});
    // Not the core's: nothing.
    for (int id : {87686, 87704, 87661})
        server->onDatabaseDataUpdated(id);
    for (int code : {5, -1})
        server->onErrorHandlerError(code);
    for (int id : {87682, 87687, 87688, 87689, 87692})
        server->onDatabaseDataUpdated(id);
    for (int code : {0, 1, 2, 3, 4})
        server->onErrorHandlerError(code);
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigErrorInvalidValues")));

    EXPECT_EQ(monitor.arguments(QStringLiteral("sigJsonHemsUseCaseInfoChanged")).size(), 2);
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigGridProducedEnergyPercentage")), QStringList{"2000"});
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigSelfProducedEnergyPercentage")), QStringList{"1000"});
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigBillingSummary")), QStringList{R"("{"Value":4}")"});
    for (const char* name : {"sigErrorHeartbeatTimeout", "sigErrorBlackoutProtectionFailed",
                             "sigErrorSelfConsumptionFailed", "sigErrorCoordinatedChargingFailed",
                             "sigErrorInvalidValues"})
        EXPECT_EQ(monitor.arguments(QString::fromLatin1(name)).size(), 1) << name;
    for (const char* name : {"PropertiesChanged", "sigErrorCertificateError", "json_useCaseInfoChanged"})
        EXPECT_TRUE(monitor.arguments(QString::fromLatin1(name)).isEmpty()) << name;
}

TEST_F(DbusTest, HeartbeatAndRemovedDevicesResetTheLoadLimits)
{
    const auto active = [&] { return db().GetOSCEVPowerLimit().active; };
    const auto arm = [&] {
        EEBus::Data::ActiveStateValue limit;
        limit.active = true;
        db().SetOSCEVPowerLimit(limit);
    };
    arm();
    db().SetHeartbeatRunning(true);
    server->onDatabaseDataUpdated(87690);
    EXPECT_TRUE(active());
    db().SetHeartbeatRunning(false);
    server->onDatabaseDataUpdated(87690);
    EXPECT_FALSE(active());

    arm();
    server->onRemovedDevices({});
    EXPECT_FALSE(active());

    // Without a SHIP controller there is no connection to close.
    QSignalSpy close(server.get(), &cEEBusServer::sigCloseCurrentConnection);
    server->onHeartbeatTimeout(QStringLiteral("key"));
    EXPECT_TRUE(db().GetHemsHeartbeatTimeout());
    EXPECT_EQ(close.size(), 0);
}

TEST_F(DbusTest, RunWithoutConfigurationStaysWithoutDeviceAndConnectsTheUpdatesOnce)
{
    QSignalSpy useCases(server.get(), &cEEBusServer::sigJsonHemsUseCaseInfoChanged);
    server->run();
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Waiting for the important data - please standby")));
    db().SetImportantDataInitialized();
    ASSERT_TRUE(stationtest::waitForEvents(
        [&] { return log.contains(QStringLiteral("[EEBus Server] Could not load config - exiting")); }, 5000));
    server->run();
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Could not load config - exiting")), 2);
    EXPECT_EQ(server->device(), nullptr);
    EXPECT_EQ(server->shipControl(), nullptr);
    EXPECT_FALSE(server->shipThread().isRunning());

    db().SetLoadControlHemsSupport(!db().GetLoadControlHemsSupport());
    EXPECT_EQ(useCases.size(), 1);
}

} // namespace
