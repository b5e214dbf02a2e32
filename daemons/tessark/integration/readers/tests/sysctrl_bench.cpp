// The system controller's start read against bare Qt doing as many round trips, in one run,
// taking turns in short batches:
//   the start read (five proxies, their signals, five presence checks, fifteen property
//       reads, the hub's values)  vs  twenty bare Properties.Get round trips          (1.4x)

#include "core/CDatabase.h"
#include "readers/CDBSysCtrlSync.h"
#include "setup/CBaseConfiguration.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <benchmark/benchmark.h>

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
constexpr int kStartReadRoundTrips = 20; // five presence checks and fifteen reads

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient standin;
    if (!standin.start())
        return 1;
    const QString config = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
    standin.storeProperty(config, "completeProfileList",
                          R"([{"id":0,"profile":{"ServerUrl":"wss://csms.example/ocpp","CpId":"CP1","port":443}}])");
    standin.storeProperty("de.Velmora.sysCtrl.LanguageController", "timeZonesList", R"(["Europe/Berlin","UTC"])");

    const QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    struct Read
    {
        const char* path;
        const char* interface;
        const char* property;
    };
    // The reads the reader makes, in its order; the five presence checks read a property too.
    const Read reads[] = {
        {"/UpdateController", "UpdateController", "isUpdateOngoing"},
        {"/PowerController", "PowerController", "powerSaving"},
        {"/LanguageController", "LanguageController", "currentCountry"},
        {"/TimeSync", "TimeSync", "DateFormat"},
        {"/ConfigController", "ConfigController", "ocppEnabled"},
        {"/ConfigController", "ConfigController", "networkConfigurationPriorityForSync"},
        {"/LanguageController", "LanguageController", "timeZonesList"},
        {"/UpdateController", "UpdateController", "isUpdateOngoing"},
        {"/UpdateController", "UpdateController", "updateState"},
        {"/UpdateController", "UpdateController", "lastUpdate"},
        {"/UpdateController", "UpdateController", "lastUpdate"},
        {"/PowerController", "PowerController", "powerSaving"},
        {"/LanguageController", "LanguageController", "currentCountry"},
        {"/LanguageController", "LanguageController", "currentLanguage"},
        {"/LanguageController", "LanguageController", "timeZoneId"},
        {"/LanguageController", "LanguageController", "selectedTemperatureUnit"},
        {"/TimeSync", "TimeSync", "DateFormat"},
        {"/ConfigController", "ConfigController", "completeProfileList"},
        {"/ConfigController", "ConfigController", "currentOcppProfileId"},
        {"/ConfigController", "ConfigController", "ocppConnectionSettings"}};
    static_assert(sizeof(reads) / sizeof(reads[0]) == kStartReadRoundTrips);
    std::vector<stationtest::BareRead> bareReads;
    for (const Read& read : reads)
        bareReads.push_back({kService, QString::fromLatin1(read.path),
                             QStringLiteral("de.Velmora.sysCtrl.") + QLatin1String(read.interface),
                             QString::fromLatin1(read.property)});
    CProductSetup setup{QPointer<cBranding>()};
    CDatabase hub(setup);
    CDBSysCtrlSync reader(hub);
    // The start and its baseline take turns in short batches, so that the bus's and the
    // machine's swings fall on both. The start drops its proxies for deletion: they go with it.
    const stationtest::AlternatedPair pair(
        "reader_sysctrl_start_read", "bare_sysctrl_round_trips",
        [&] {
            reader.onSysCtrlServiceStarted();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !hub.GetNetworkConnectionProfiles().isEmpty() && hub.GetTimeZonesList().size() == 2;
        },
        [&] { return stationtest::bareReadsOnce(bareBus, bareReads); });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report("", 1.4) ? 0 : 1;
}
