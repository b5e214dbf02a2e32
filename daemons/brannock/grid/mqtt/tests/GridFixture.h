/*
 * Writes the brand's files, then builds the settings manager over the store and the vault, and
 * last the client over the store and that manager. The gtest fixture runs build() before a test
 * body and tearDown() after it, while code without gtest can hold a GridStation itself. Store
 * changes reach the manager through a queued signal, so Qt events have to run before it sees them.
 */
#pragma once
// The settings' MQTT link as the daemon builds it: the real store and settings manager, the
// brand's feature list in the scratch root, a vault holding revision 4 and manual timers.
// A test or benchmark points the client at its service before setting it up.

#include "MemoryVault.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "grid/core/cGridSettingsManager.h"
#include "grid/mqtt/cGridSettingsMQTT.h"

#include "clients/branding/cBranding.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace gridtest {

inline const char* const kBrokerConfig =
    R"({"MQTT_BrokerHost":"broker.test","MQTT_BrokerPort":"8883",)"
    R"("MQTT_CAFilePath":"/etc/ca.pem","MQTT_CAFolderPath":"/etc/ca/","MQTT_CertificateFilePath":"/etc/cert.pem",)"
    R"("MQTT_PrivateKey":"/etc/key.pem","MQTT_UserName":"station","MQTT_Password":"pw",)"
    R"("MQTT_PingIntervalInSeconds":30})";
inline const QString kId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// The tests set the station id AB.12.C, and its dots appear as underscores in the topics.
inline const QString kBase = QStringLiteral("wallbox/AB_12_C/gridcodesettings");

// An empty idFormat leaves the V2G_EVSE_ID_Format entry out of the list instead of adding it with
// an empty value. The broker configuration goes in as a string, so it is JSON text inside JSON.
inline bool useFeatures(const QString& idFormat, const QString& brokerConfig = kBrokerConfig)
{
    delete cBranding::instance().data();
    QJsonArray list{QJsonObject{{"feature", "MQTTClientService_Config"}, {"enabled", true}, {"value", brokerConfig}}};
    if (!idFormat.isEmpty())
        list.append(QJsonObject{{"feature", "V2G_EVSE_ID_Format"}, {"enabled", true}, {"value", idFormat}});
    const auto& root = stationtest::stationWithoutBus().root;
    return root.makeDir("/media/persistence/config/branding")
           && root.writeFile("/media/persistence/config/branding/featurelist.json", QJsonDocument(list).toJson());
}

// Text that is not a JSON object gives an empty object, so a later value() lookup is undefined and
// a comparison fails without a crash.
inline QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// The station's side, for tests and benchmarks alike.
class GridStation
{
public:
    // False when the settings manager does not come up.
    bool build(const QString& brokerConfig)
    {
        if (!useFeatures(QString(), brokerConfig))
            return false;
        const auto& root = stationtest::stationWithoutBus().root;
        root.makeDir("/etc/config/branding");
        QFile config(QStringLiteral(GRID_TEST_DATA "/GridConfigurations.json"));
        if (!config.open(QIODevice::ReadOnly))
            return false;
        root.writeFile("/etc/config/branding/GridConfigurations.json", config.readAll());
        root.writeFile("/etc/config/branding/GridDefaults.json", "{}");
        manager = std::make_unique<V2G::GridSettings::cGridSettingsManager>(
            db, vault, "/etc/config/branding/GridConfigurations.json", "/etc/config/branding/GridDefaults.json");
        // Connected before the setters below, so that their updates reach the manager. Being
        // queued, the slot runs once waitFor lets events through, not inside the setter.
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, manager.get(),
                         &V2G::GridSettings::cGridSettingsManager::onDatabaseUpdate, Qt::QueuedConnection);
        db.setFactoryResetMethodStored(2);
        db.setOnBoarding(true);
        if (!stationtest::waitFor([&] { return manager->isInitialized(); }, 5000))
            return false;
        db.setGridSettingsEnabled(true);
        // Put in after the manager's initialization, so this value stands whatever was stored
        // until then. With 4 here, the next acceptable update carries 5.
        vault.values.insert("RevisionID", QStringLiteral("4"));
        client = std::make_unique<V2G::GridSettings::cGridSettingsMQTT>(db, *manager);
        manager->setMqttClient(client.get());
        retry = qobject_cast<ManualTimer*>(client->retryTimer());
        ack = qobject_cast<ManualTimer*>(client->ackTimer());
        return true;
    }
    void tearDown()
    {
        client.reset();
        delete cBranding::instance().data();
    }
    QString revision() const { return vault.values.value("RevisionID").toString(); }

    // Before the store: the timer factory is chosen by whoever asks first.
    const bool manualTimers = (ManualTimerFactory::installed(), true);
    // The order of these members matters: destruction runs backwards, so the client goes before
    // the manager, the manager before the vault and the store, and the log capture outlives them.
    stationtest::LogCapture log;
    cDatabase db;
    MemoryVault vault;
    std::unique_ptr<V2G::GridSettings::cGridSettingsManager> manager;
    std::unique_ptr<V2G::GridSettings::cGridSettingsMQTT> client;
    ManualTimer* retry = nullptr;
    ManualTimer* ack = nullptr;
};

class GridMqttFixture : public ::testing::Test, protected GridStation
{
protected:
    // When build() fails, gtest skips the test body but still calls TearDown, which copes with a
    // client that was not created.
    void SetUp() override { ASSERT_TRUE(build(brokerConfig())); }
    void TearDown() override { tearDown(); }
    // Called from SetUp and not from a constructor, so a derived fixture's override takes effect.
    virtual QString brokerConfig() const { return kBrokerConfig; }
};

} // namespace gridtest
