// The language and time-sync readers against the stand-in's "/LanguageController" and
// "/TimeSync" on the private bus, busctl as an independent client of the same peer.

#include "ReaderHarness.h"

#include "readers/cLanguageControllerReader.h"
#include "readers/cTimeSyncReader.h"

#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kSysCtrl = QStringLiteral("de.Velmora.systemController");
const QString kLanguage = QStringLiteral("de.Velmora.sysCtrl.LanguageController");
const QString kTimeSync = QStringLiteral("de.Velmora.sysCtrl.TimeSync");
const QString kCountries = QStringLiteral(R"({"countryList":[{"uniqueIsoCode":"DE","countryCode":"49"}]})");
const QString kTimeInformation = QStringLiteral(
    R"({"Time":"2026-05-01T10:00:00Z","TimeSource":2,"TimeSourceString":"NTP","IsSynchronized":true,"TimeZone":"UTC","Offset":"+00:00"})");

standin::StandinClient& outside()
{
    return sharedPeers();
}

bool setRegistered(bool on)
{
    return setServiceOnBus(outside(), kSysCtrl, on);
}

// The store's update signals, taken in the thread that emits them.
struct sUpdates
{
    explicit sUpdates(cDatabase& store)
    {
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store,
                         [this](IDatabase::eDatabasePropertyId id) {
                             QMutexLocker lock(&mutex);
                             ids << id;
                         },
                         Qt::DirectConnection);
    }
    int count(IDatabase::eDatabasePropertyId id) const
    {
        QMutexLocker lock(&mutex);
        return ids.count(id);
    }
    mutable QMutex mutex;
    QList<IDatabase::eDatabasePropertyId> ids;
};

TEST(LanguageReader, ReadsSixValuesFollowsFiveSignalsAndTheStoreKeepsWhatItAccepts)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    sUpdates updates(store);
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(sim.storeProperty(kLanguage, "selectedTemperatureUnit", QStringLiteral("fahrenheit")));
    ASSERT_TRUE(sim.storeProperty(kLanguage, "currentLanguage", QStringLiteral("de")));
    ASSERT_TRUE(sim.storeProperty(kLanguage, "currentCountry", QStringLiteral("DE")));
    ASSERT_TRUE(sim.storeProperty(kLanguage, "countryList", kCountries));
    ASSERT_TRUE(sim.storeProperty(kLanguage, "selectedDistanceUnit", QStringLiteral("miles")));
    ASSERT_TRUE(sim.storeProperty(kLanguage, "selectedSocTimeUnit", QStringLiteral("relative")));

    cReaderThread<cLanguageControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 6; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetActualDefaultTempUnit(fahrenheit)", "SetCurrentLanguage(de)",
                                          "SetSelectedCountry(DE)", "SetCountryList(" + kCountries + ")",
                                          "SetDistanceUnits(miles)", "SetSocTimeUnits(relative)"}));
    EXPECT_EQ(store.GetActualDefaultTempUnit(), "fahrenheit");
    EXPECT_EQ(store.GetDistanceUnitsJson(), (QJsonObject{{"value", "miles"}}));
    EXPECT_EQ(store.GetCountryList().size(), 1);

    // busctl changes the peer: the signals reach the store, texts as sent.
    store.clear();
    const auto set = [&](const char* property, const char* value) {
        QProcess busctl;
        busctl.start("busctl", {"--address=" + stationtest::station().bus.address(), "set-property", kSysCtrl,
                                "/LanguageController", kLanguage, property, "s", value});
        return busctl.waitForFinished(10000) && busctl.exitStatus() == QProcess::NormalExit ? busctl.exitCode() : -1;
    };
    ASSERT_EQ(set("selectedTemperatureUnit", "kelvin"), 0);
    ASSERT_EQ(set("currentLanguage", "en"), 0);
    ASSERT_EQ(set("currentCountry", "FR"), 0);
    ASSERT_EQ(set("selectedDistanceUnit", "furlong"), 0);
    ASSERT_EQ(set("selectedSocTimeUnit", "absolute"), 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 5; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetActualDefaultTempUnit(kelvin)", "SetCurrentLanguage(en)",
                                          "SetSelectedCountry(FR)", "SetDistanceUnits(furlong)",
                                          "SetSocTimeUnits(absolute)"}));
    EXPECT_TRUE(log.contains("[cLanguageControllerReader] Current country changed  \"FR\""));
    // Units outside the two known ones leave the store's unit as it was.
    EXPECT_EQ(store.GetActualDefaultTempUnit(), "fahrenheit");
    EXPECT_EQ(store.GetDistanceUnitsJson(), (QJsonObject{{"value", "miles"}}));
    EXPECT_EQ(updates.count(IDatabase::UPID_GridRegulationAvailableUpdated), 0);

    // Only Austria has grid regulations: the store tells its listeners.
    ASSERT_TRUE(sim.emitSignal(kLanguage, "currentCountryChanged", {QStringLiteral("AT")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates.count(IDatabase::UPID_GridRegulationAvailableUpdated) == 1; },
                                     5000));
    EXPECT_EQ(store.GetSelectedCountryJson(), (QJsonObject{{"countryCode", "AT"}}));

    // The country list has no signal: a new one arrives with the next service start.
    const QString newer = QStringLiteral(R"({"countryList":[{"uniqueIsoCode":"DE","countryCode":"49"},)"
                                         R"({"uniqueIsoCode":"AT","countryCode":"43"}]})");
    ASSERT_TRUE(sim.setProperty(kLanguage, "countryList", newer));
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cLanguageControllerReader] Service was stopped during runtime"); }, 5000));
    EXPECT_TRUE(store.calls("SetCountryList").isEmpty());
    EXPECT_EQ(store.GetCountryList().size(), 1);
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 6; }, 5000));
    EXPECT_EQ(store.calls("SetCountryList"), QStringList{"SetCountryList(" + newer + ")"});
    EXPECT_EQ(store.GetCountryList().size(), 2);
}

TEST(TimeSyncReader, EachTimeSignalReadsTwiceTimeSourceFirstAndTextsPassUnparsed)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(sim.storeProperty(kTimeSync, "DateFormat", QStringLiteral("dd.MM.yyyy")));
    ASSERT_TRUE(sim.storeProperty(kTimeSync, "timeInformation", kTimeInformation));

    cReaderThread<cTimeSyncReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    EXPECT_TRUE(log.contains("[cTimeSyncReader] Strating Time Reader Processing"));
    EXPECT_EQ(store.calls(), (QStringList{"SetDateFormat(dd.MM.yyyy)",
                                          "SetSystemDateTimeTimeSourcesSelected(" + kTimeInformation + ")",
                                          "SetSystemDateTimeInfo(" + kTimeInformation + ")"}));

    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    store.clear();
    // Not a record: handed on as it is; the store decides.
    ASSERT_TRUE(sim.storeProperty(kTimeSync, "timeInformation", QStringLiteral("not a record")));
    ASSERT_TRUE(sim.emitSignal(kTimeSync, "sigTimeInformationChanged"));
    ASSERT_TRUE(sim.emitSignal(kTimeSync, "sigDateFormatChanged", {QStringLiteral("yyyy-MM-dd")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemDateTimeTimeSourcesSelected(not a record)",
                                          "SetSystemDateTimeInfo(not a record)", "SetDateFormat(yyyy-MM-dd)"}));
    EXPECT_TRUE(log.contains("[cTimeSyncReader] Time information has changed"));
    EXPECT_TRUE(log.contains("[cTimeSyncReader] Date Format Changed  \"yyyy-MM-dd\""));
    const QStringList reads = monitor.arguments("Get").filter("\"timeInformation\"");
    EXPECT_EQ(reads.size(), 2) << qPrintable(monitor.text());

    // Gone: the values stay and a restart reads the three again.
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cTimeSyncReader] Service was stopped during runtime"); },
                                     5000));
    EXPECT_EQ(store.GetDateFormatJson(), (QJsonObject{{"value", "yyyy-MM-dd"}}));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    EXPECT_EQ(store.calls().size(), 3);
}

TEST(LanguageAndTimeReaders, AnInvalidProxyStoresNothingAndEachReadSaysSo)
{
    cRecordingDatabase store;
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    const QString language = "[cLanguageControllerReader] ";
    QStringList expected{language + "Got service started from sysctl but LanguageController interface is not valid"};
    for (const char* read : {"readTemperatureUnit", "readCurrentLanguage", "readCurrentCountry", "readCountryList",
                             "readDistanceUnit", "readSocTimeUnit"})
        expected << language + read + " read problem";
    EXPECT_EQ(linesOfInvalidStart<cLanguageControllerReader>(store, language), expected);
    EXPECT_EQ(linesOfInvalidStart<cTimeSyncReader>(store, "[cTimeSyncReader]"),
              (QStringList{"[cTimeSyncReader] Got service started from sysctl but TimeSync interface is not valid",
                           "[cTimeSyncReader] read DateFormat read problem",
                           "[cTimeSyncReader] timesource reading is failed", "[cTimeSyncReader] dateTime reading failed"}));
    EXPECT_EQ(store.count(), 0);
}

} // namespace
