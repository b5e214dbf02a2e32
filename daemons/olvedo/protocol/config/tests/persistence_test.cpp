// The keys across restarts of the configuration with the real persistency daemon on a private bus.
#include "config/CChargePointConfiguration.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kPmng = QStringLiteral("de.tolvik.PMNG");

class OlvedoConfigPersistence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(stationtest::startVaultKeeper(vaultkeeper));
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("olvedo-config")));
        proxy = std::make_shared<PersistencyDbusInterface>(kPmng, QStringLiteral("/"), *bus);
        link = std::make_shared<cBusLink>(*proxy);
    }
    void TearDown() override
    {
        vaultkeeper->terminate();
    }
    // A fresh client and configuration, as after a restart of the daemon.
    std::unique_ptr<ocpp::CChargePointConfiguration> start()
    {
        client = std::make_unique<PersClient::VaultClient>(*link);
        EXPECT_TRUE(client->registerApp(QStringLiteral("OCPP")));
        auto config = std::make_unique<ocpp::CChargePointConfiguration>(client.get());
        config->LoadConfiguration(QStringLiteral("/etc/config/branding/OcppCPConfiguration.json"));
        return config;
    }

    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<PersistencyDbusInterface> proxy;
    std::shared_ptr<cBusLink> link;
    std::unique_ptr<PersClient::VaultClient> client;
};

TEST_F(OlvedoConfigPersistence, ChangedKeysSurviveARestartAndBadStoredValuesAreRefused)
{
    {
        auto config = start();
        ocpp::type::ConfigurationStatus status;
        config->ChangeConfiguration({"HeartbeatInterval", "300"}, status);
        EXPECT_EQ(status, ocpp::type::ConfigurationStatus::Accepted);
        config->ChangeConfiguration({"MeterValuesAlignedData", ""}, status);
        EXPECT_EQ(status, ocpp::type::ConfigurationStatus::Accepted);
        QString stored;
        ASSERT_TRUE(client->read(QStringLiteral("MeterValuesAlignedData"), stored, QString()));
        EXPECT_EQ(stored, R"({"key":"MeterValuesAlignedData","readonly":false})");
        ASSERT_TRUE(client->storeValue(QStringLiteral("ConnectionTimeOut"),
                                       QStringLiteral(R"({"key":"ConnectionTimeOut","readonly":false,"value":"500"})"),
                                       true, true, PersClient::SurviveFlagUnchanged));
    }
    stationtest::LogCapture log;
    auto config = start();
    EXPECT_EQ(config->GetHeartbeatInterval(), 300);
    EXPECT_TRUE(config->GetMeterValuesAlignedData().isEmpty());
    EXPECT_EQ(config->GetConnectionTimeOut(), 45);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[CChargePointConfiguration] Could not set value of key ConnectionTimeOut from persistency!")));
    QString stored;
    ASSERT_TRUE(client->read(QStringLiteral("HeartbeatInterval"), stored, QString()));
    EXPECT_EQ(stored, R"({"key":"HeartbeatInterval","readonly":false,"value":"300"})");
}

} // namespace
