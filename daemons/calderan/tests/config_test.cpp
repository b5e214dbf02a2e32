// The configuration handler against the co-processor of the peer fakes (off at first), the
// real persistency daemon and branding files in the scratch root.
#include "config/cConfigurationHandler.h"
#include "daemon/DBusHelpers.h"

#include "buslink/cBusLink.h"
#include "clients/branding/cBranding.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/Station.h"
#include "stationtest/ThreadObjects.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <zez/zez_default_ship_transport.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

using Settings = cConfigurationHandler::CUserSettings;
// The first two say whose property a test sets or makes unreadable. The third is the service name
// that tests withdraw and register again to play a co-processor that is away or back.
const QString kEeprom = QStringLiteral("de.Velmora.RPMsg.EEPController");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");

// The brand is kept as written, since useBranding needs both forms: "B" goes unchanged into
// FullName, and lower-cased into the Brand entry and the directory name, brands/b.
struct Branding
{
    QString brand;
    QJsonArray features;
};

// The branding files of one brand; the branding object reads them anew.
void useBranding(const Branding& branding)
{
    // The directory has to exist before the feature list is written, because that file is written
    // through the link and lands in the brand's own directory.
    auto& root = stationtest::station().root;
    const QString brands = QStringLiteral("/media/persistence/config/brands/") + branding.brand.toLower();
    root.makeDir(brands);
    const QString link = root.file(QStringLiteral("/media/persistence/config/branding"));
    // QFile::link does not replace an existing entry, so the link of the previous brand goes
    // first. The result is ignored because there may be no link yet.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(root.file(brands), link));
    root.writeFile(QStringLiteral("/media/persistence/config/branding/featurelist.json"),
                   QJsonDocument(branding.features).toJson());
    const QJsonArray list{QJsonObject{{"Id", 3}, {"Brand", branding.brand.toLower()}, {"FullName", branding.brand}}};
    root.writeFile(QStringLiteral("/etc/config/default/etc/config/brands.json"), QJsonDocument(list).toJson());
    // Goes last, when both files are in place, so that a branding object made from here on finds
    // the new content.
    delete cBranding::instance().data();
}

// The value is a text even where it holds a number: feature("IANAPen", true, "48213") gives
// {"feature":"IANAPen","enabled":true,"value":"48213"}.
QJsonObject feature(const char* name, bool enabled, const char* value)
{
    return QJsonObject{{"feature", name}, {"enabled", enabled}, {"value", value}};
}

// The suite builds one chain of clients, and each test puts its own cConfigurationHandler on top
// of the shared vault and bus. Properties set in the fakes and records written to the vault
// outlive a test, so a test sets or deletes whatever its expectations rest on.
class Configuration : public ::testing::Test
{
protected:
    // The order follows the dependencies: the persistency daemon runs before the proxy to it is
    // made, the link is built on the proxy, and the vault client on the link. The application is
    // registered last, before any test reads or writes a record.
    static void SetUpTestSuite()
    {
        stationtest::station();
        QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
        ASSERT_TRUE(stationtest::startVaultKeeper(vaultKeeper));
        // The fakes start without the co-processor's service; SetUp registers it before each test,
        // and the tests of the wait withdraw it again.
        fakes = new standin::StandinClient({QStringLiteral("--without"), kCoprocessor},
                                           QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(fakes->start());
        bus = new QDBusConnection(createDBusConnection());
        proxy = new PersistencyDbusInterface(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), *bus);
        link = new cBusLink(*proxy);
        vault = new PersClient::VaultClient(*link);
        ASSERT_TRUE(vault->registerApp(QStringLiteral("Calderan")));
    }
    // Reverse order of the set-up, since the vault client refers to the link and the link to the
    // proxy. The daemon is stopped last, so it still runs while its clients are taken down.
    static void TearDownTestSuite()
    {
        delete vault;
        delete link;
        delete proxy;
        delete bus;
        delete fakes;
        vaultKeeper.reset();
    }
    // Undoes what an earlier test may have left: a withdrawn service, and read failures on these
    // two properties, which an empty error name clears. A test that makes another property
    // unreadable has to clear it itself.
    void SetUp() override
    {
        ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, true));
        for (const char* property : {"propEepSysSerialNumberDeprecated", "propEepSysKoramIdentification"})
            fakes->failPropertyRead(kEeprom, QString::fromLatin1(property), QString());
    }

    QString stored(const QString& key)
    {
        QString value;
        vault->read(key, value, QStringLiteral("<none>"));
        return value;
    }

    // Static because SetUpTestSuite makes them once for all tests of the fixture. The raw pointers
    // own their objects until TearDownTestSuite deletes them.
    static std::unique_ptr<stationtest::DaemonRunner> vaultKeeper;
    static standin::StandinClient* fakes;
    static QDBusConnection* bus;
    static PersistencyDbusInterface* proxy;
    static cBusLink* link;
    static PersClient::VaultClient* vault;
};

std::unique_ptr<stationtest::DaemonRunner> Configuration::vaultKeeper;
standin::StandinClient* Configuration::fakes = nullptr;
QDBusConnection* Configuration::bus = nullptr;
PersistencyDbusInterface* Configuration::proxy = nullptr;
cBusLink* Configuration::link = nullptr;
PersClient::VaultClient* Configuration::vault = nullptr;

TEST_F(Configuration, WaitsForTheCoprocessorThenBuildsTheIdentity)
{
    useBranding({QStringLiteral("B"),
                 {feature("IANAPen", true, "48213"), feature("Calderan_Type", true, "Wallbox"),
                  feature("Calderan_DeviceName", true, "")}});
    // The two identifiers differ on purpose, so the expectations can tell which one went where: A1
    // ends the device address, K9 ends the SHIP ID.
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepSysSerialNumberDeprecated"), QStringLiteral("A1")));
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepSysKoramIdentification"), QStringLiteral("K9")));
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepCustomerPartNumber"), QStringLiteral("5318827")));
    ASSERT_TRUE(fakes->setProperty(kICan, QStringLiteral("oemSWVersion"), QStringLiteral("7.3.1")));
    // Withdrawn before the handler exists, so its first look at the co-processor must fail and the
    // wait is really entered.
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, false));

    stationtest::LogCapture log;
    cConfigurationHandler handler(*vault, *bus);
    int initialized = 0;
    QObject::connect(&handler, &cConfigurationHandler::configurationInitialized, [&] { ++initialized; });
    // The timer lives in this thread, so it can fire only if initialize() processes events while
    // it waits. A wait that blocked the thread would never see the service come back.
    QTimer::singleShot(1200, [] { fakes->setServiceRegistered(kCoprocessor, true); });
    ASSERT_TRUE(handler.initialize());

    // A lower bound, as the exact number of retries within the 1200 ms depends on timing.
    EXPECT_GE(log.count(QStringLiteral("[cConfigurationHandler] iCan or EEPROM not yet available - wait and retry")), 2);
    EXPECT_EQ(initialized, 1);
    // Put together from "d:_i:", the IANAPen feature 48213, the brand B and the serial number A1.
    EXPECT_EQ(handler.m_deviceAddress, QStringLiteral("d:_i:48213_B-A1"));
    // Brand, Calderan_Type and KORAM, joined by dashes.
    EXPECT_EQ(handler.m_shipId, QStringLiteral("B-Wallbox-K9"));
    EXPECT_EQ(handler.m_shipIdCopy, handler.m_shipId);
    // Despite its name this member holds the KORAM K9, not the EEPROM's serial number A1.
    EXPECT_EQ(handler.m_serialNumber, QStringLiteral("K9"));
    EXPECT_EQ(handler.m_model, QStringLiteral("Charging Station 410-BRN5-M11E"));
    EXPECT_EQ(handler.m_swVersion, QStringLiteral("7.3.1"));
    EXPECT_EQ(handler.getIanaPenString(), QStringLiteral("48213"));
    EXPECT_TRUE(log.contains(QStringLiteral("[HEMS config] Setup configuration for EEBus Connection for: B Wallbox "
                                            "Charging Station 410-BRN5-M11E B-Wallbox-K9 d:_i:48213_B-A1")))
        << log.dump().toStdString();
    // The thread names itself once it runs, which the reads above need not wait for.
    EXPECT_TRUE(stationtest::waitFor(
        [] { return stationtest::threadNames(getpid()).contains(QStringLiteral("EEPROMConfigHan")); }, 5000));

    // The identity fields repeat what initialize() built, while the directories are checked
    // through station::path, which puts them under the scratch root. The PIN is the default, the
    // one the handler also gives for a second factor it does not accept.
    const auto config = handler.toZezTransportConfig();
    EXPECT_EQ(config->listenAddress, "0.0.0.0");
    EXPECT_EQ(config->port, 4711u);
    EXPECT_EQ(config->certificateDirectory, station::path("/tmp"));
    EXPECT_EQ(config->workingDirectory, station::path("/media/persistence/eebus"));
    EXPECT_EQ(config->trustStoreFile, "server.truststore.json");
    EXPECT_EQ(config->shipId, "B-Wallbox-K9");
    EXPECT_EQ(config->pin, "7096");
    EXPECT_EQ(config->networkInterface, "");
    EXPECT_EQ(config->maxConnections, 1);
    EXPECT_EQ(config->brand, "B");
    EXPECT_EQ(config->deviceType, "Wallbox");
    EXPECT_EQ(config->model, "Charging Station 410-BRN5-M11E");
    EXPECT_EQ(config->serviceInstanceLabel, "B-Wallbox-K9");
    EXPECT_TRUE(config->allowedInterfaces.empty());
    EXPECT_TRUE(config->tls.cipherList.empty() && config->tls.curves.empty() && config->tls.signatureAlgorithms.empty());
    // The capture began before the handler was made, so this covers both initialize() and the
    // conversion to the transport configuration: neither may write the PIN to the log.
    EXPECT_FALSE(log.contains(QStringLiteral("7096")));

    // Cleared so that the comparison below can demand exactly one line. A second initialize()
    // succeeds at once and does not emit configurationInitialized again.
    log.clear();
    ASSERT_TRUE(handler.initialize());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[HEMS config] Already Initialized")});
    EXPECT_EQ(initialized, 1);
}

// Each value is missing in its own way: no features at all, an empty serial number, a KORAM whose
// read fails, a part number that is no number and an empty version. None of these makes
// initialize() fail.
TEST_F(Configuration, MissingBrandingAndUnreadableValuesGiveTheDefaults)
{
    useBranding({QStringLiteral("B"), {}});
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepSysSerialNumberDeprecated"), QString()));
    ASSERT_TRUE(fakes->failPropertyRead(kEeprom, QStringLiteral("propEepSysKoramIdentification"),
                                        QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("broken")));
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepCustomerPartNumber"), QStringLiteral("abc")));
    ASSERT_TRUE(fakes->setProperty(kICan, QStringLiteral("oemSWVersion"), QString()));

    stationtest::LogCapture log;
    // Made before the handler, so it sees every link the handler creates. The thread's name is
    // given in full here, while the first test looks for "EEPROMConfigHan", because Linux keeps
    // only 15 characters of it.
    stationtest::ForeignDestructions foreign({QStringLiteral("EEPROMConfigHandle")});
    cConfigurationHandler handler(*vault, *bus);
    ASSERT_TRUE(handler.initialize());
    // With no IANAPen feature nothing stands between "d:_i:" and "_B".
    EXPECT_EQ(handler.m_deviceAddress, QStringLiteral("d:_i:_B-12345678"));
    // The empty device type leaves its two dashes side by side: "B-", nothing, "-12345678".
    EXPECT_EQ(handler.m_shipId, QStringLiteral("B--12345678"));
    EXPECT_EQ(handler.m_model, QStringLiteral("Charging Station 410-BRN5-S11E"));
    EXPECT_EQ(handler.m_koramIdentification, QStringLiteral("12345678"));
    // Unlike the serial number and the KORAM, the version gets no substitute and stays empty.
    EXPECT_TRUE(handler.m_swVersion.isEmpty());
    for (const char* line : {"[HEMS config] Could not set serial number - using 12345678",
                             "[HEMS config] Could not read KORAM - using 12345678",
                             "[HEMS config] Could not set SW Version - using "})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line << "\n" << log.dump().toStdString();

    // Initialized again after the co-processor was away: new proxies, new links.
    handler.uninitialize();
    // The service goes away only after uninitialize(), and the new values are set before the timer
    // brings it back, so the second initialize() has to wait once more and then reads S2 and
    // 5318517. The KORAM read still fails here, as nothing has cleared it.
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, false));
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepCustomerPartNumber"), QStringLiteral("5318517")));
    ASSERT_TRUE(fakes->setProperty(kEeprom, QStringLiteral("propEepSysSerialNumberDeprecated"), QStringLiteral("S2")));
    QTimer::singleShot(700, [] { fakes->setServiceRegistered(kCoprocessor, true); });
    ASSERT_TRUE(handler.initialize());
    EXPECT_EQ(handler.m_model, QStringLiteral("Charging Station 410-BRN5-S22E"));
    EXPECT_EQ(handler.m_deviceAddress, QStringLiteral("d:_i:_B-S2"));
    // The first EEPROM link's watcher went in its thread, while that still ran.
    EXPECT_GE(foreign.seen(), 1);
    // An empty list alone would also come from watching nothing; the count of at least one seen
    // destruction above gives it meaning.
    EXPECT_TRUE(foreign.found().isEmpty()) << foreign.found().join(QLatin1Char('\n')).toStdString();
}

// The handlers are not initialized, as the PIN does not depend on the co-processor. Each row gets
// a new handler, so nothing read for the row before can carry over.
TEST_F(Configuration, SecondFactorComesFromTheSettingWhenItIsFourDigits)
{
    auto& root = stationtest::station().root;
    const struct
    {
        // The trailing newline of "1234\n" is dropped before the check. The other rows fail it by
        // a letter, by a fifth digit and by being empty, and get the default.
        const char* content;
        std::string pin;
    } cases[] = {{"1234\n", "1234"}, {"12a4", "7096"}, {"12345", "7096"}, {"", "7096"}};
    root.makeDir(QStringLiteral("/etc/calderan"));
    for (const auto& c : cases) {
        root.writeFile(QStringLiteral("/etc/calderan/second-factor"), c.content);
        cConfigurationHandler handler(*vault, *bus);
        EXPECT_EQ(handler.toZezTransportConfig()->pin, c.pin) << c.content;
    }
    // The scratch root is shared with the other tests, so the file must not stay behind.
    QFile::remove(root.file(QStringLiteral("/etc/calderan/second-factor")));
}

// Uses no fixture, since the settings object needs neither bus nor daemon.
TEST(UserSettings, TextsReadAsFlagsAndNumbers)
{
    const struct
    {
        // "true" counts in any letter case; otherwise the leading integer decides, and any value
        // but 0 is true. So "1abc" reads as 1 and gives true, "0x1" stops at the x, reads as 0 and
        // gives false, and "x" has no digits and gives false.
        const char* text;
        bool flag;
    } cases[] = {{"TRUE", true}, {"10", true}, {"0", false}, {"False", false}, {"2", true},
                 {"x", false}, {"", false}, {"-3", true}, {"1abc", true}, {"0x1", false}};
    for (const auto& c : cases) {
        Settings settings;
        settings.Set(QStringLiteral("k"), QString::fromLatin1(c.text));
        EXPECT_EQ(settings.GetBoolValue(QStringLiteral("k")), c.flag) << c.text;
    }
    Settings settings;
    EXPECT_FALSE(settings.GetBoolValue(QStringLiteral("absent")));
    EXPECT_EQ(settings.GetIntValue(QStringLiteral("absent")), 0);
    // Whatever type goes in, a text is kept: true becomes "1", false "0" and -42 "-42", as the
    // JSON below shows.
    settings.Set(QStringLiteral("on"), true);
    settings.Set(QStringLiteral("off"), false);
    settings.Set(QStringLiteral("n"), -42);
    settings.Set(QStringLiteral("t"), QStringLiteral("abc"));
    EXPECT_TRUE(settings.GetBoolValue(QStringLiteral("on")));
    EXPECT_FALSE(settings.GetBoolValue(QStringLiteral("off")));
    EXPECT_EQ(settings.GetIntValue(QStringLiteral("n")), -42);
    EXPECT_EQ(settings.GetIntValue(QStringLiteral("t")), 0);
    EXPECT_EQ(settings.ToJson(),
              (QJsonObject{{"n", "-42"}, {"off", "0"}, {"on", "1"}, {"t", "abc"}}));

    // A JSON value that is no string keeps its key but loses its content, so b exists and reads as
    // empty. That is why it equals the settings built with "b": "" below.
    const Settings fromJson(QJsonObject{{"a", "1"}, {"b", 5}});
    EXPECT_EQ(fromJson.GetStringValue(QStringLiteral("b")), QString());
    EXPECT_TRUE(fromJson.HasSetting(QStringLiteral("b")));
    Settings same(QJsonObject{{"a", "1"}, {"b", ""}});
    EXPECT_FALSE(fromJson != same);
    same.Set(QStringLiteral("b"), QStringLiteral("x"));
    EXPECT_TRUE(fromJson != same);
    EXPECT_TRUE(Settings() != fromJson);
}

// The handler is never initialized here: the settings need only the vault. Records lie under
// "ski_" followed by the lower-case SKI, and the second argument of setConnectedHEMS is the user's
// choice as JSON text, empty if there is none.
TEST_F(Configuration, SettingsFollowTheConnectedEnergyManager)
{
    cConfigurationHandler handler(*vault, *bus);
    // Reads the handler's settings anew at each call, always in the order coordinated charging,
    // load control, self consumption.
    const auto flags = [&] {
        const Settings& s = handler.m_currentUserSettings;
        return std::make_tuple(s.GetBoolValue(cConfigurationHandler::Setting_CoordinatedChargingAvailable),
                               s.GetBoolValue(cConfigurationHandler::Setting_LoadControlAvailable),
                               s.GetBoolValue(cConfigurationHandler::Setting_SelfConsumptionAvailable));
    };
    // The store may still hold this record from an earlier run of the test, and the defaults
    // appear only without one.
    vault->deleteRecord(QStringLiteral("ski_abcd"));

    // Nothing stored: the defaults, not written.
    handler.setConnectedHEMS(QStringLiteral("ABCD"), QString());
    EXPECT_EQ(handler.m_connectedSki, QStringLiteral("abcd"));
    EXPECT_EQ(flags(), std::make_tuple(true, true, true));
    EXPECT_EQ(stored(QStringLiteral("ski_abcd")), QStringLiteral("<none>"));

    // The user's choice is used and saved under the lower-case key.
    handler.setConnectedHEMS(QStringLiteral("ABCD"), QStringLiteral(R"({"AvailCC":"0","AvailLC":"1"})"));
    // The user's object replaces the defaults as a whole: AvailSC is not in it and so reads as
    // false, not as its default true.
    EXPECT_EQ(flags(), std::make_tuple(false, true, false));
    const QJsonDocument saved = QJsonDocument::fromJson(stored(QStringLiteral("ski_abcd")).toUtf8());
    EXPECT_EQ(saved.object(), (QJsonObject{{"AvailCC", "0"}, {"AvailLC", "1"}}));
    // The text passed in had no line break, so the record was written anew from the settings, in
    // indented form.
    EXPECT_TRUE(stored(QStringLiteral("ski_abcd")).contains(QLatin1Char('\n')));

    // Cleared, then read back from the store by another handler.
    handler.setConnectedHEMS(QString(), QString());
    EXPECT_TRUE(handler.m_currentUserSettings.ToJson().isEmpty());
    // A new handler has nothing in memory, so the "0" it reports can only come from the store.
    cConfigurationHandler again(*vault, *bus);
    again.setConnectedHEMS(QStringLiteral("abcd"), QString());
    EXPECT_EQ(again.m_currentUserSettings.GetStringValue(QStringLiteral("AvailCC")), QStringLiteral("0"));

    // A user text that is no object: the defaults, the stored record untouched.
    again.setConnectedHEMS(QStringLiteral("abcd"), QStringLiteral("[1,2]"));
    // "[1,2]" is valid JSON but an array, and is treated like no choice at all.
    EXPECT_EQ(again.m_currentUserSettings.GetStringValue(QStringLiteral("AvailCC")), QStringLiteral("1"));
    EXPECT_EQ(QJsonDocument::fromJson(stored(QStringLiteral("ski_abcd")).toUtf8()).object(), saved.object());

    // Stored by an upper-case SKI, found by the connected one; a stored text that is no JSON.
    handler.storeUserSettings(QStringLiteral("ABCD"), QStringLiteral(R"({"AvailSC":"0"})"));
    handler.setConnectedHEMS(QStringLiteral("abcd"), QString());
    // The new record replaced the old one rather than being merged into it: AvailLC was "1" before
    // and now reads as false because the key is gone.
    EXPECT_EQ(flags(), std::make_tuple(false, false, false));
    handler.storeUserSettings(QStringLiteral("abcd"), QStringLiteral("not json"));
    handler.setConnectedHEMS(QStringLiteral("abcd"), QString());
    // An unusable record gives the defaults, all true, whereas a valid object that lacks a key
    // gives false for that key.
    EXPECT_EQ(flags(), std::make_tuple(true, true, true));

    // An empty text deletes; an empty SKI does nothing.
    handler.storeUserSettings(QStringLiteral("ABCD"), QString());
    EXPECT_EQ(stored(QStringLiteral("ski_abcd")), QStringLiteral("<none>"));
    handler.storeUserSettings(QString(), QStringLiteral(R"({"AvailSC":"0"})"));
    // "ski_" is the key an empty SKI would lead to.
    EXPECT_EQ(stored(QStringLiteral("ski_")), QStringLiteral("<none>"));
}

TEST_F(Configuration, InterfaceCheckNamesTheMissingService)
{
    stationtest::LogCapture log;
    PersistencyDbusInterface absent(QStringLiteral("de.tolvik.Nobody"), QStringLiteral("/"), *bus);
    EXPECT_FALSE(isDBusInterfaceInitialized(&absent));
    EXPECT_FALSE(isDBusInterfaceInitialized(nullptr));
    // A copy taken before the last call of the test, so only the two failing checks count. The
    // size is asserted because the lines are indexed below.
    const QStringList lines = log.lines(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 2) << log.dump().toStdString();
    // The message starts with the function's full signature, so a change to its name or parameters
    // changes this expectation too.
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("bool isDBusInterfaceInitialized(QDBusAbstractInterface*)")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("Interface is a nullptr.")));
    EXPECT_TRUE(isDBusInterfaceInitialized(proxy));
}

// Last: it quits the application, which ends the wait for the co-processor.
TEST_F(Configuration, QuittingEndsTheWaitForTheCoprocessor)
{
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, false));
    cConfigurationHandler handler(*vault, *bus);
    int initialized = 0;
    QObject::connect(&handler, &cConfigurationHandler::configurationInitialized, [&] { ++initialized; });
    // Starts as true, so that false below proves initialize() did return, and returned false.
    bool result = true;
    // Started from the event loop, so initialize() waits in a call nested in exec(). The quit at
    // 700 ms must end that inner wait first, as exec() cannot return before it; only then are
    // result and the counter read.
    QTimer::singleShot(0, [&] { result = handler.initialize(); });
    QTimer::singleShot(700, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(result);
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_EQ(initialized, 0);
}

} // namespace
