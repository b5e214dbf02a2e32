// The data store with the real configuration keys over the real persistency daemon: setter
// families and their notices, the values kept in or mirrored into the configuration, merged
// current limits, key paths, and the reader threads it starts and stops.

#include "ServicesFixture.h"

#include "config/CChargePointConfiguration.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/ThreadObjects.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace olvtest;

namespace {

class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configuration = std::make_unique<ocpp::CChargePointConfiguration>(persistency().client.get());
        store = std::make_unique<CDatabase>(&setup, configuration.get(), persistency().client.get());
        QObject::connect(store.get(), &CDatabase::sigUpdate, store.get(), [this](DatabaseId id) {
            QMutexLocker lock(&mutex);
            notices.append(id);
        }, Qt::DirectConnection);
    }
    int count(DatabaseId id)
    {
        QMutexLocker lock(&mutex);
        return notices.count(id);
    }
    QString stored(const QString& key)
    {
        QString value;
        persistency().client->read(key, value, QString());
        return value;
    }

    CProductSetup setup;
    std::unique_ptr<ocpp::CChargePointConfiguration> configuration;
    std::unique_ptr<CDatabase> store;
    QMutex mutex;
    QList<DatabaseId> notices;
};

TEST_F(Store, StartsFromItsInitialValues)
{
    EXPECT_TRUE(store->GetCarCableState());
    EXPECT_EQ(store->GetUpdateDownloadProgress(), -1);
    EXPECT_EQ(store->GetAuthType(), 3);
    EXPECT_EQ(store->GetMeterAvailability(), MeterAvailability::SimpleMeter);
    EXPECT_EQ(store->GetIdentification().identificationType, -1);
    EXPECT_EQ(store->GetNetworkConnectionProfile().ocppVersion, -1);
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("Root_CAFile")), 91);
    EXPECT_EQ(store->GetLastUpdate().ID, -1);
    EXPECT_EQ(store->GetMaxCurrentLimitsJson().trimmed(), QStringLiteral("{\n}"));
    EXPECT_TRUE(store->GetSupportedMeasurands().isEmpty());
    EXPECT_FALSE(store->HasServiceStatus());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(Store, OnChangeValuesNoticeOnceAndEveryCallValuesEachTime)
{
    store->SetOcppConnected(true);
    store->SetOcppConnected(true);
    store->SetAccessMode(0); // equal to the initial value
    store->SetAccessMode(2);
    store->SetConnectorEvseIds(QStringLiteral("DE*1"));
    store->SetConnectorEvseIds(QStringLiteral("DE*1"));
    store->SetSocketOutletLockState(0);
    store->SetSocketOutletLockState(1);
    store->SetCarCableState(true);
    store->SetCarCableState(false);
    EXPECT_EQ(count(eOcppConnected), 1);
    EXPECT_EQ(count(eAccessMode), 1);
    EXPECT_EQ(count(eConnectorEvseIds), 1);
    EXPECT_EQ(count(eSocketOutletLockState), 1);
    EXPECT_EQ(count(eChargingStatus), 1);

    for (int i = 0; i < 2; ++i) {
        store->SetDischargeMode(4);
        store->SetNetworkConnectionProfile({});
        store->SetOcppConnectionDetails({});
        store->SetMaxCurrentLimits({});
    }
    store->SetDischargeMode(0); // ignored
    EXPECT_EQ(store->GetDischargeMode(), 4);
    EXPECT_EQ(count(eDischargeMode), 2);
    EXPECT_EQ(count(eNetworkConnectionProfile), 2);
    EXPECT_EQ(count(eOcppConnectionDetails), 2);
    EXPECT_EQ(count(eMaxCurrentLimits), 2);
}

TEST_F(Store, V2GStatusIgnoresHmiAndPlcAloneAndTinyEnergySteps)
{
    V2GStatus status;
    status.ChargeState = 2;
    status.SessionEnergy = 100.0;
    store->SetV2GStatus(status);
    ASSERT_EQ(count(eChargingStatus), 1);

    V2GStatus same = status;
    same.HMICurrentLimit = 16;
    same.PLCEnabled = true;
    same.SessionEnergy += 0.000001;
    store->SetV2GStatus(same);
    EXPECT_EQ(count(eChargingStatus), 1);
    EXPECT_EQ(store->GetV2GStatus().HMICurrentLimit, 0); // nothing stored

    V2GStatus changed = status;
    changed.PowerLimitL1 = 10;
    store->SetV2GStatus(changed);
    EXPECT_EQ(count(eChargingStatus), 2);
    EXPECT_EQ(store->GetPowerLimitL1(), 10);
}

TEST_F(Store, ConnectedCarIsNeverReadHalfReplaced)
{
    const auto car = [](const QString& text) {
        scc::data::CConnectedCarDetails details;
        details.brand = details.model = details.OEMId = details.pcid = details.CertificateSignature = text;
        details.EVCCID = details.certificate = details.subcommonname = details.UserDefinedName = text;
        return details;
    };
    const scc::data::CConnectedCarDetails first = car(QStringLiteral("first car brand")),
                                          second = car(QStringLiteral("second car brand"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; ++i)
            store->SetConnectedCarDetails(i % 2 ? first : second);
    });
    int torn = 0;
    for (int i = 0; i < 200000 && torn == 0; ++i) {
        const scc::data::CConnectedCarDetails read = store->GetConnectedCarDetails();
        if (!(read == first) && !(read == second) && !(read == scc::data::CConnectedCarDetails()))
            ++torn;
    }
    done = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(Store, ChargingNotAllowedAlwaysAsksTheSeccReaderToStop)
{
    Recorder<> stops(store.get(), &CDatabase::sigStopCharging);
    EXPECT_FALSE(store->SetChargingAllowed(false));
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(count(eChargingAllowed), 0);
    EXPECT_TRUE(store->SetChargingAllowed(true));
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(store->SetChargingAllowed(false));
    EXPECT_EQ(stops.count(), 2);
    EXPECT_EQ(count(eChargingAllowed), 2);
}

TEST_F(Store, VehicleConnectionTimeoutTakes15To180AndSavesKey5)
{
    for (unsigned int seconds : {14u, 181u})
        store->SetVehicleConnectionTimeout(seconds);
    EXPECT_EQ(count(eVehicleConnectionTimeout), 0);
    for (unsigned int seconds : {15u, 180u}) {
        store->SetVehicleConnectionTimeout(seconds);
        EXPECT_EQ(store->GetVehicleConnectionTimeout(), seconds);
        EXPECT_TRUE(stored(QStringLiteral("ConnectionTimeOut")).contains(QString::number(seconds)))
            << qPrintable(stored(QStringLiteral("ConnectionTimeOut")));
    }
    EXPECT_EQ(count(eVehicleConnectionTimeout), 2);

    store->SetRemoteChargingEnabled(!store->IsRemoteChargingEnabled());
    EXPECT_EQ(count(eRemoteChargingEnabled), 1);
    const bool now = store->IsRemoteChargingEnabled();
    EXPECT_TRUE(stored(QStringLiteral("AuthorizeRemoteTxRequests")).contains(now ? "true" : "false"));
}

// A value the configuration took but could not save is in force all the same: announced.
TEST_F(Store, ConfigurationBackedValueTakenButNotSavedIsStillAnnounced)
{
    ocpp::CChargePointConfiguration unsaved(nullptr);
    CDatabase lonely(&setup, &unsaved, persistency().client.get());
    QList<DatabaseId> heard;
    QObject::connect(&lonely, &CDatabase::sigUpdate, &lonely, [&heard](DatabaseId id) { heard.append(id); },
                     Qt::DirectConnection);
    stationtest::LogCapture log;
    lonely.SetVehicleConnectionTimeout(42);
    lonely.SetRemoteChargingEnabled(!lonely.IsRemoteChargingEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("could not persist charge point config key ConnectionTimeOut")))
        << qPrintable(log.dump());
    EXPECT_EQ(lonely.GetVehicleConnectionTimeout(), 42u);
    EXPECT_EQ(heard.count(eVehicleConnectionTimeout), 1);
    EXPECT_EQ(heard.count(eRemoteChargingEnabled), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] Updated vehicleConnectionTimeout")));
}

struct CauseCase
{
    const char* text;
    int stored;
    const char* line;
};

TEST_F(Store, AuthCauseTakesOneToFiveFromAJsonObject)
{
    const CauseCase cases[] = {{R"({"Cause": 3})", 3, "[CDatabase] auth cause is 3"},
                               {R"({"Cause": 7})", 0, "[CDatabase] auth cause is 7"},
                               {R"({"Cause": "2"})", 0, "[CDatabase] auth cause is 0"},
                               {R"([3])", 0, "[CDatabase] QJsonDocument is null or no object!"},
                               {"nonsense", 0, "[CDatabase] QJsonDocument is null or no object!"}};
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.text);
        stationtest::LogCapture log;
        store->SetAuthCause(QString::fromLatin1(c.text));
        EXPECT_EQ(store->GetAuthCause(), c.stored);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << qPrintable(log.dump());
    }
}

TEST_F(Store, FakeFvkSwitchesTheSetupsMeterFlags)
{
    const struct { int fvk; bool eichrecht; bool external; } cases[] = {{2, false, true}, {3, true, true}, {1, false, false}};
    for (const auto& c : cases) {
        store->SetFakeFvk(c.fvk);
        EXPECT_EQ(setup.getRequireEichrechtEM(), c.eichrecht) << c.fvk;
        EXPECT_EQ(setup.getUseExternalEM(), c.external) << c.fvk;
    }
    setup.setUseExternalEM(true);
    stationtest::LogCapture log;
    store->SetFakeFvk(4);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] given fvk not valid!")));
    EXPECT_TRUE(setup.getUseExternalEM());
}

TEST_F(Store, MergeTakesTheSmallerLimitPerPhaseAndAlwaysPublishes)
{
    ASSERT_TRUE(store->SetAllCurrentLimits(QJsonObject{{QStringLiteral("limitL1"), 16}}));
    ASSERT_TRUE(store->SetChargingCurrentLimit(QJsonObject{{QStringLiteral("limitL1"), 10}, {QStringLiteral("limitL2"), 20}}));
    store->MergeCurrentLimits();
    const QJsonObject merged = QJsonDocument::fromJson(store->GetMaxCurrentLimitsJson().toUtf8()).object();
    EXPECT_EQ(merged, (QJsonObject{{QStringLiteral("limitL1"), 10}, {QStringLiteral("limitL2"), 20}}));
    EXPECT_EQ(store->GetMaxCurrentLimit(), std::optional<double>(20.0));

    store->ResetChargingCurrentLimit();
    store->ResetProfileCurrentLimit(); // both empty now: still published, as an empty object
    EXPECT_EQ(count(eMaxCurrentLimits), 3);
    EXPECT_EQ(store->GetMaxCurrentLimit(), std::optional<double>(0.0));

    store->SetMaxCurrentLimits(QJsonObject{{QStringLiteral("limitL2"), 13}});
    EXPECT_EQ(store->GetMaxCurrentLimit(), std::optional<double>(13.0));
}

TEST_F(Store, RefusedChargingLimitLeavesTheOneInForce)
{
    const QJsonObject accepted{{QStringLiteral("limitL1"), 10}, {QStringLiteral("limitL2"), 20}};
    ASSERT_TRUE(store->SetChargingCurrentLimit(accepted));
    const QJsonObject refused[] = {
        {{QStringLiteral("limitL2"), 12}},                                    // no limitL1
        {{QStringLiteral("limitL1"), 8}, {QStringLiteral("limitL2"), -4}},    // L2 against L1's sign
        {{QStringLiteral("limitL1"), 8}, {QStringLiteral("limitL3"), -4}},    // L3 against L1's sign
    };
    for (const QJsonObject& limit : refused) {
        EXPECT_FALSE(store->SetChargingCurrentLimit(limit)) << QJsonDocument(limit).toJson().constData();
        // A later merge (a profile reset, say) must not apply what the CSMS was told was rejected.
        store->MergeCurrentLimits();
        EXPECT_EQ(QJsonDocument::fromJson(store->GetMaxCurrentLimitsJson().toUtf8()).object(), accepted)
            << QJsonDocument(limit).toJson().constData();
    }
}

TEST_F(Store, KeyPathsFollowTheCurrentProfile)
{
    Recorder<int, int> paths(store.get(), &CDatabase::sigUpdatePaths);
    store->SetCurrentOcppProfileId(1);
    store->UpdateSecureKeyPaths();
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("Private_Key")), 100);
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("X509_Certificate")), 101);
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("Root_CAFile")), 102);
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("anything")), 102);
    store->SetCurrentOcppProfileId(0);
    store->UpdateSecureKeyPaths();
    store->UpdateSecureKeyPaths(); // emitted every time
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("Private_Key")), 89);
    ASSERT_EQ(paths.count(), 3);
    EXPECT_EQ(paths.at(0), (QVariantList{101, 100}));
    EXPECT_EQ(paths.at(2), (QVariantList{90, 89}));
    EXPECT_EQ(count(eCurrentOcppProfileId), 2);
}

TEST_F(Store, WriteThroughValuesMirrorIntoTheConfiguration)
{
    Recorder<QString> country(configuration.get(), &ocpp::CChargePointConfiguration::sigSeccLeafSubjectCountryChanged);
    store->SetSeccLeafSubjectCountry(QStringLiteral("DE"));
    EXPECT_EQ(store->GetSeccLeafSubjectCountry(), QStringLiteral("DE"));
    EXPECT_EQ(configuration->GetSeccLeafSubjectCountry(), QStringLiteral("DE"));
    EXPECT_EQ(country.count(), 1);
    store->SetSeccLeafSubjectOrganization(QStringLiteral("Org"));
    EXPECT_EQ(configuration->GetSeccLeafSubjectOrganization(), QStringLiteral("Org"));

    store->SetSocketLockConfig(1);
    EXPECT_EQ(configuration->GetSocketLockConfig(), 1u);
    store->SetSocketLockConfig(1);
    EXPECT_EQ(count(eSocketLockConfig), 1);

    const bool download = !store->IsAutoDownloadEnabled();
    store->SetAutoDownloadEnabled(download);
    EXPECT_EQ(configuration->GetAutoDownloadEnabled(), download);
    store->SetAutoUpdateEnabled(!store->IsAutoUpdateEnabled());
    EXPECT_EQ(configuration->GetAutoUpdateEnabled(), store->IsAutoUpdateEnabled());
    EXPECT_EQ(count(eAutoDownloadEnabled), 1);
    EXPECT_EQ(count(eAutoUpdateEnabled), 1);
}

TEST_F(Store, ElectricalMeasurandReplacesThePhasesOfAConfiguredMeasurandOnly)
{
    configuration->SetMeterValuesSampledData({{ocpp::type::Measurand::CurrentImport, {}},
                                              {ocpp::type::Measurand::Voltage, {}}});
    store->SetElectricalMeasurand({21, {4, 5, 6}});
    const QList<ocpp::type::SampledDataItem> items = configuration->GetMeterValuesSampledData();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1).phases, (QList<ocpp::type::Phase>{ocpp::type::Phase::L1_N, ocpp::type::Phase::L2_N,
                                                            ocpp::type::Phase::L3_N}));
    stationtest::LogCapture log;
    store->SetElectricalMeasurand({2, {0}});
    EXPECT_TRUE(log.contains(QStringLiteral("Unsupported Measurand Current.Offered"))) << qPrintable(log.dump());
    EXPECT_EQ(configuration->GetMeterValuesSampledData(), items);
}

TEST_F(Store, ARearrangedPriorityIsWrittenToKey66AndComesBackAsTheStoresList)
{
    QMetaObject::invokeMethod(store.get(), "SetRearangedNetworkProfilePriorityList", Q_ARG(QList<int>, (QList<int>{3, 1, 2})));
    EXPECT_EQ(configuration->GetNetworkConfigurationPriority(), (QList<int>{3, 1, 2}));
    EXPECT_TRUE(stored(QStringLiteral("NetworkConfigurationPriority")).contains(QStringLiteral("3, 1, 2")))
        << qPrintable(stored(QStringLiteral("NetworkConfigurationPriority")));
}

TEST_F(Store, ThreadsRunNamedAndStopInOrder)
{
    store->StartSyncThreads();
    const QList<MeasurandPhases> measurands = store->GetSupportedMeasurands();
    ASSERT_EQ(measurands.size(), 2);
    EXPECT_EQ(measurands.at(0), (MeasurandPhases{13, {}}));
    EXPECT_EQ(measurands.at(1), (MeasurandPhases{12, {}}));
    // The kernel keeps 15 characters of a name.
    const QStringList names{QStringLiteral("IcanProcessingThread"), QStringLiteral("V2GProcessingThread"),
                            QStringLiteral("SysCtrlProcessingThread"), QStringLiteral("ZURovuProcessingThread"),
                            QStringLiteral("ChargeAuthProcessingThread"), QStringLiteral("SaltmarshThread")};
    ASSERT_TRUE(waitFor([&] {
        const QStringList threads = stationtest::threadNames(getpid());
        return std::all_of(names.begin(), names.end(), [&](const QString& n) { return threads.contains(n.left(15)); });
    })) << qPrintable(stationtest::threadNames(getpid()).join(QLatin1Char(',')));

    // A stop request reaches the SECC reader queued, in its thread.
    store->SetChargingAllowed(false);
    store->StopSyncThreads();
    EXPECT_TRUE(waitFor([&] {
        const QStringList threads = stationtest::threadNames(getpid());
        return !threads.contains(QStringLiteral("IcanProcessingT")) && !threads.contains(QStringLiteral("ChargeAuthProce"));
    }));
}

TEST_F(Store, EveryReaderEndsInItsOwnThread)
{
    // Qt's D-Bus thread may post to a reader's proxies and watcher until they are destroyed, and
    // wake the thread they live in: so they go while that thread still runs.
    const QStringList names{QStringLiteral("IcanProcessingThread"), QStringLiteral("V2GProcessingThread"),
                            QStringLiteral("SysCtrlProcessingThread"), QStringLiteral("ZURovuProcessingThread"),
                            QStringLiteral("ChargeAuthProcessingThread"), QStringLiteral("SaltmarshThread")};
    stationtest::ForeignDestructions foreign(names);
    stationtest::LogCapture log;
    store->StartSyncThreads();
    for (const char* line : {"[CDBICanSync] Starting ICAN Processing - this may block",
                             "[CDBPermiraSync] Starting charge authorization processing",
                             "[CDBSaltmarshSync] Starting Saltmarsh Processing",
                             "void CDBZURovuSync::Init() initializing..."})
        ASSERT_TRUE(waitFor([&] { return log.contains(QString::fromLatin1(line)); })) << line;
    store.reset();
    EXPECT_GE(foreign.seen(), 6);
    const QStringList faults = foreign.found() + foreign.alive();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
