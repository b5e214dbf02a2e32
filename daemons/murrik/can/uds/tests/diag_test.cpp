// The diagnostic data source: its parsing of outside texts, its links to the stand-in and
// the peer fakes, the MAC cache and the certificate relays.
#include "uds/cICanDiagnostic.h"

#include "certs/CertificateHelper.h"

#include "KeysmithTest.h"
#include "standin/StandinClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using stationtest::waitFor;

namespace {

const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kLed = QStringLiteral("de.Velmora.sysCtrl.LEDController");
const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kEmm = QStringLiteral("de.velmorakro.emm");
const QString kNfc = QStringLiteral("de.velmorakro.nfc");

TEST(DiagDataTest, MeterTextsGiveTheirValuesOrTheFailureValue)
{
    struct Case
    {
        const char* json;
        QString serial;
        QString version;
        std::optional<QString> readSerial;  // as the meter gave it, before the length check
    };
    const Case cases[] = {
        {R"([{"serial":"1234567","swversion":"1.2"}])", QString(), QStringLiteral("1.2"), QStringLiteral("1234567")},
        {R"([{"serial":"12345678","swversion":"123456789"}])", QStringLiteral("12345678"), QString(),
         QStringLiteral("12345678")},
        {R"([{"serial":"1234567890123456"}])", QStringLiteral("1234567890123456"), QString(),
         QStringLiteral("1234567890123456")},
        {R"([{"serial":"12345678901234567"}])", QString(), QString(), QStringLiteral("12345678901234567")},
        {R"([{"swversion":"1"}])", QString(), QStringLiteral("1"), QString()},
        {R"([])", QString(), QString(), std::nullopt},
        {R"({"serial":"12345678"})", QString(), QString(), std::nullopt},
        {"not json", QString(), QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<QString> read;
        EXPECT_EQ(diagdata::meterIdentification(QString::fromUtf8(c.json), "serial", 8, 16, &read), c.serial) << c.json;
        EXPECT_EQ(read, c.readSerial) << c.json;
        EXPECT_EQ(diagdata::meterIdentification(QString::fromUtf8(c.json), "swversion", 1, 8), c.version) << c.json;
    }
    struct Energy
    {
        const char* json;
        double kWh;
    };
    const Energy energies[] = {
        {R"([{"sample":4294967999.5}])", 4294967.9995},
        {R"([{"sample":4294968000}])", -1},
        {R"([{"sample":-1}])", -1},
        {R"([{"sample":1500}])", 1.5},
        {R"([{"value":1500}])", -1},
        {R"({"sample":1500})", -1},
        {"", -1},
        {"[", -1},
    };
    for (const Energy& e : energies)
        EXPECT_DOUBLE_EQ(diagdata::meterEnergyKWh(QString::fromUtf8(e.json)), e.kWh) << e.json;
}

TEST(DiagDataTest, LightTagAndAddressTexts)
{
    EXPECT_DOUBLE_EQ(diagdata::ambientLux(QStringLiteral(R"({"LevelLux": 12.5})")), 12.5);
    for (const char* bad : {"", "[1]", "{}", "{", "null"})
        EXPECT_DOUBLE_EQ(diagdata::ambientLux(QString::fromUtf8(bad)), -1) << bad;
    EXPECT_TRUE(diagdata::nfcTagPresent(R"({"tag":{"present":true}})"));
    for (const char* absent : {R"({"tag":{"present":false}})", R"({"tag":{}})", R"({"tag":{"present":"true"}})",
                               R"({"tag":true})", "[]", "garbage"})
        EXPECT_FALSE(diagdata::nfcTagPresent(absent)) << absent;
    const QByteArray busybox = "eth0      Link encap:Ethernet  HWaddr 00:1A:2b:3C:4d:5E  \n"
                               "          inet addr:10.0.0.2  Bcast:10.0.0.255  Mask:255.255.255.0\n";
    EXPECT_EQ(diagdata::macFromIfconfig(busybox), QStringLiteral("00:1A:2b:3C:4d:5E"));
    EXPECT_TRUE(diagdata::macFromIfconfig("eth0: flags=4163<UP>  ether 00:1a:2b:3c:4d:5e").isEmpty());
    EXPECT_EQ(diagdata::macBytes(QStringLiteral("00:1A:2b:3C:4d:5E")), QByteArray::fromHex("001a2b3c4d5e"));
    EXPECT_EQ(diagdata::macBytes(QStringLiteral("zz::ff")), QByteArray::fromHex("0000ff"));
}

class DiagTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        s_token = new keysmithtest::SoftHsmToken();
        stationtest::ScratchRoot& root = s_token->root();
        for (const char* dir : {"/usr/lib", "/sbin", "/tmp", "/etc/config/branding/default-root-certs/v2g",
                                "/media/persistence/secrets/V2GPE/rootcert"})
            root.makeDir(QString::fromLatin1(dir));
        QFile::link(keysmithtest::softHsmModule(), root.file(QStringLiteral("/usr/lib/libckteec.so.0")));
        s_standin = new standin::StandinClient();
        ASSERT_TRUE(s_standin->start());
        s_fakes = new standin::StandinClient({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                             QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(s_fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete s_fakes;
        delete s_standin;
        delete s_token;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_token->ok());
        for (const QString& service : {kPower, kLed, kEmm, kNfc})
            s_standin->setServiceRegistered(service, true);
        s_fakes->setServiceRegistered(kScc, true);
        s_standin->clearCalls();
        s_fakes->clearCalls();
    }
    void TearDown() override { stop(); }

    void start()
    {
        cICanDiagnostic::Timings fast;
        fast.startMs = 10;
        fast.retryMs = 50;
        diag = new cICanDiagnostic(nullptr, nullptr, fast);
        thread.setObjectName(QStringLiteral("diagThread"));
        diag->moveToThread(&thread);
        thread.start();
    }
    void stop()
    {
        if (!diag)
            return;
        QMetaObject::invokeMethod(diag, [this] { delete diag; }, Qt::BlockingQueuedConnection);
        diag = nullptr;
        thread.quit();
        thread.wait();
    }
    QString file(const char* stationPath) { return s_token->root().file(QString::fromLatin1(stationPath)); }
    bool linked(cICanDiagnostic::Service service)
    {
        return waitFor([&] { return diag->hasLink(service) && diag->isAvailable(service); }, 5000);
    }

    static keysmithtest::SoftHsmToken* s_token;
    static standin::StandinClient* s_standin;
    static standin::StandinClient* s_fakes;
    QThread thread;
    cICanDiagnostic* diag = nullptr;
};

keysmithtest::SoftHsmToken* DiagTest::s_token = nullptr;
standin::StandinClient* DiagTest::s_standin = nullptr;
standin::StandinClient* DiagTest::s_fakes = nullptr;

TEST_F(DiagTest, PropertiesAndDefaultRootCertificates)
{
    stationtest::LogCapture log;
    start();
    // No power link exists yet when the object is made.
    EXPECT_TRUE(log.contains(QStringLiteral("Constructor Has _tarrowIf =  0x0")));
    QSignalSpy koram(diag, &cICanDiagnostic::koramChanged);
    diag->setKoram(QStringLiteral("K1"));
    diag->setKoram(QStringLiteral("K1"));
    EXPECT_EQ(koram.count(), 1);
    EXPECT_EQ(diag->jsonV2gPeHash(), QStringLiteral(R"({"hashes":[""]})"));
    EXPECT_FALSE(diag->isPkiReady());

    EXPECT_FALSE(diag->storeDefaultRootCertificate(QStringLiteral("v2g-")));
    EXPECT_FALSE(diag->storeDefaultRootCertificate(QStringLiteral("ocpp")));  // no folder
    QFile pem(file("/etc/config/branding/default-root-certs/v2g/root.pem"));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    pem.close();
    EXPECT_TRUE(diag->storeDefaultRootCertificate(QStringLiteral("v2g")));
    // The name is an item of the line, not a quoted string.
    EXPECT_TRUE(log.lines(QtInfoMsg).contains(QStringLiteral("Store root certificate state:  v2g true")))
        << qPrintable(log.dump());
    EXPECT_EQ(diag->readRootCertificate(QStringLiteral("v2g-")),
              QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));

    // Without a configuration the request answers its failure text, asynchronously too.
    QSignalSpy csr(diag, &cICanDiagnostic::csrChanged);
    EXPECT_TRUE(diag->requestCsr(QStringLiteral("ABC"), QStringLiteral("ocpp-")).isEmpty());
    ASSERT_TRUE(waitFor([&] { return csr.count() == 1; }, 5000));
    EXPECT_EQ(diag->csr(), QStringLiteral("csr generation failed due to missing config file"));
    // A new request empties the last one first.
    diag->requestCsr(QStringLiteral("ABC"), QStringLiteral("ocpp-"));
    ASSERT_TRUE(waitFor([&] { return csr.count() == 3; }, 5000));
    EXPECT_EQ(diag->csr(), QStringLiteral("csr generation failed due to missing config file"));
    QSignalSpy conf(diag, &cICanDiagnostic::sigStoreCertificateConf);
    EXPECT_FALSE(diag->storeCertificate(QStringLiteral("bogus-"), QString(), false));
    EXPECT_FALSE(diag->storeCertificate(QStringLiteral("bogus-"), QString(), true));
    ASSERT_EQ(conf.count(), 1);
    EXPECT_FALSE(conf.first().first().toBool());
}

TEST_F(DiagTest, PowerLinkFollowsTheAliasAndFactoryResetAsksFirst)
{
    s_standin->setServiceRegistered(kPower, false);
    stationtest::LogCapture log;
    start();
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(diag->hasLink(cICanDiagnostic::Power));
    EXPECT_FALSE(diag->tarrowPerformFactoryReset(2));
    EXPECT_EQ(diag->onGetCurrentDeviceBrand(), 255);
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "uint8_t cICanDiagnostic::onGetCurrentDeviceBrand()"))
        << log.dump().toStdString();

    s_standin->setServiceRegistered(kPower, true);
    ASSERT_TRUE(linked(cICanDiagnostic::Power));
    // The link is available a moment before its thread logs so.
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("cICanDiagnostic connection established to Power Controller")); },
                        5000));

    ASSERT_TRUE(s_standin->replyWith(kPower, QStringLiteral("methIsfactoryResetPossible"), {false}));
    EXPECT_FALSE(diag->tarrowPerformFactoryReset(2));
    ASSERT_TRUE(s_standin->replyWith(kPower, QStringLiteral("methIsfactoryResetPossible"), {true}));
    EXPECT_TRUE(diag->tarrowPerformFactoryReset(2));
    ASSERT_TRUE(s_standin->waitForCalls(kPower, QStringLiteral("onFactoryResetFromUser"), 1, 5000));
    EXPECT_EQ(s_standin->callCount(kPower, QStringLiteral("onFactoryResetFromUser")), 1);

    ASSERT_TRUE(s_standin->replyWith(kPower, QStringLiteral("updateWebPasswd"), {true}));
    EXPECT_EQ(diag->UpdateWebPass(QStringLiteral("admin"), QStringLiteral("pw")), 0);
    const QJsonArray calls = s_standin->calls(kPower, QStringLiteral("updateWebPasswd"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(QJsonDocument(calls.first().toObject()).toJson().contains("iCan"));
    ASSERT_TRUE(s_standin->replyWith(kPower, QStringLiteral("checkWebPasswd"), {false}));
    EXPECT_EQ(diag->WebConfig(QStringLiteral("admin"), QStringLiteral("bad")), 0x10);

    // The availability flag follows the system controller's name.
    EXPECT_TRUE(diag->setOnboarding(true));
    s_standin->setServiceRegistered(QStringLiteral("de.Velmora.systemController"), false);
    ASSERT_TRUE(waitFor([&] { return !diag->isAvailable(cICanDiagnostic::Power); }, 5000));
    EXPECT_FALSE(diag->setOnboarding(true));
    EXPECT_FALSE(diag->isOnboarding());
    s_standin->setServiceRegistered(QStringLiteral("de.Velmora.systemController"), true);
}

TEST_F(DiagTest, MaxCurrentWithinTheSeccLimitsInclusive)
{
    const QString iface = kScc;
    ASSERT_TRUE(s_fakes->setProperty(iface, QStringLiteral("propSeccIsInitialized"), false));
    start();
    ASSERT_TRUE(linked(cICanDiagnostic::Secc));
    EXPECT_EQ(diag->setMaxCurrent(10), 0x25);
    ASSERT_TRUE(s_fakes->setProperty(iface, QStringLiteral("propSeccIsInitialized"), true));
    ASSERT_TRUE(s_fakes->setProperty(iface, QStringLiteral("propHmiCurrentMinLimit"), 8u));
    ASSERT_TRUE(s_fakes->setProperty(iface, QStringLiteral("propHmiCurrentMaxLimit"), 16u));
    const std::pair<uint, int> cases[] = {{8, 0}, {16, 0}, {17, 0x13}, {7, 0x13}};
    for (const auto& c : cases)
        EXPECT_EQ(diag->setMaxCurrent(c.first), c.second) << c.first;
    int limit = 0;
    ASSERT_TRUE(diag->getHmiCurrentLimit(limit));
    EXPECT_EQ(limit, 16);
    // Unreadable limits: 6 to 32 A.
    s_fakes->failPropertyRead(iface, QStringLiteral("propHmiCurrentMaxLimit"),
                              QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no"));
    EXPECT_EQ(diag->setMaxCurrent(32), 0);
    EXPECT_EQ(diag->setMaxCurrent(33), 0x13);
}

TEST_F(DiagTest, BacklightPropertiesOfTheSecc)
{
    s_fakes->setServiceRegistered(kScc, false);
    start();
    // No link yet: the failure values, nothing sent.
    EXPECT_EQ(diag->getBacklightMaxLevel(), -1);
    EXPECT_EQ(diag->propBacklightLevel(30), -1);
    EXPECT_FALSE(diag->propAutoDimmingAllow(true));

    ASSERT_TRUE(s_fakes->setProperty(kScc, QStringLiteral("propBacklightMaxLevel"), 80));
    ASSERT_TRUE(s_fakes->setProperty(kScc, QStringLiteral("propBacklightLevel"), 40));
    ASSERT_TRUE(s_fakes->setProperty(kScc, QStringLiteral("propAutoDimmingAllow"), false));
    s_fakes->setServiceRegistered(kScc, true);
    ASSERT_TRUE(linked(cICanDiagnostic::Secc));
    EXPECT_EQ(diag->getBacklightMaxLevel(), 80);
    EXPECT_EQ(diag->getBacklightLevel(), 40);
    EXPECT_EQ(diag->propBacklightLevel(55), 55);
    EXPECT_EQ(diag->getBacklightLevel(), 55);
    EXPECT_EQ(s_fakes->property(kScc, QStringLiteral("propBacklightLevel")).toInt(), 55);
    EXPECT_TRUE(diag->propAutoDimmingAllow(true));
    EXPECT_TRUE(s_fakes->property(kScc, QStringLiteral("propAutoDimmingAllow")).toBool());

    s_fakes->failPropertyRead(kScc, QStringLiteral("propBacklightMaxLevel"),
                              QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no"));
    EXPECT_EQ(diag->getBacklightMaxLevel(), -1);
    // The SECC daemon gone: the link stays, its calls fail.
    s_fakes->setServiceRegistered(kScc, false);
    EXPECT_EQ(diag->propBacklightLevel(60), -1);
    EXPECT_FALSE(diag->propAutoDimmingAllow(false));
    s_fakes->setServiceRegistered(kScc, true);
}

TEST_F(DiagTest, MeterNfcAndLightThroughTheirLinks)
{
    ASSERT_TRUE(s_standin->setProperty(kEmm, QStringLiteral("identifications"),
                                       QStringLiteral(R"([{"serial":"SN123456","swversion":"2.1"}])")));
    ASSERT_TRUE(s_standin->setProperty(kEmm, QStringLiteral("energyImported"), QStringLiteral(R"([{"sample":2500}])")));
    ASSERT_TRUE(s_standin->setProperty(kLed, QStringLiteral("ambientLightLevelDetails"),
                                       QStringLiteral(R"({"LevelLux": 42})")));
    ASSERT_TRUE(s_standin->setProperty(kNfc, QStringLiteral("nfcTagInfo"), QStringLiteral(R"({"tag":{"present":false}})")));
    start();
    ASSERT_TRUE(linked(cICanDiagnostic::Nfc));
    ASSERT_TRUE(linked(cICanDiagnostic::Led));
    EXPECT_FALSE(diag->hasLink(cICanDiagnostic::EnergyMeter)) << "built by the first meter read";
    EXPECT_EQ(diag->getMeterSerialNumber(), QStringLiteral("SN123456"));
    EXPECT_TRUE(diag->hasLink(cICanDiagnostic::EnergyMeter));
    EXPECT_EQ(diag->getMeterSoftwareVersion(), QStringLiteral("2.1"));
    EXPECT_DOUBLE_EQ(diag->getMeterEnergyImportedKWh(), 2.5);
    EXPECT_DOUBLE_EQ(diag->ambientLightLevelDetails(), 42);
    EXPECT_FALSE(diag->writeNfcTag(QStringLiteral("data")));
    EXPECT_EQ(s_standin->callCount(kNfc, QStringLiteral("nfcTagWrite")), 0);
    // A refused tag call is logged with the error's name, type and message.
    stationtest::LogCapture log;
    ASSERT_TRUE(s_standin->setProperty(kNfc, QStringLiteral("nfcTagInfo"), QStringLiteral(R"({"tag":{"present":true}})")));
    for (const char* method : {"nfcTagWrite", "nfcTagRead"})
        ASSERT_TRUE(s_standin->replyWithError(kNfc, QLatin1String(method), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                              QStringLiteral("locked")));
    EXPECT_FALSE(diag->writeNfcTag(QStringLiteral("data")));
    EXPECT_TRUE(diag->readNfcTag().isEmpty());
    const QString refused = QStringLiteral(R"("org.freedesktop.DBus.Error.AccessDenied" QDBusError::AccessDenied "locked")");
    EXPECT_TRUE(log.contains(QStringLiteral("_nfcProxy could not write data to Tag ") + refused)) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("_nfcProxy could not read data from Tag ") + refused)) << log.dump().toStdString();
    for (const char* method : {"nfcTagWrite", "nfcTagRead"})
        ASSERT_TRUE(s_standin->replyDefault(kNfc, QLatin1String(method)));
    s_standin->setServiceRegistered(kEmm, false);
    EXPECT_DOUBLE_EQ(diag->getMeterEnergyImportedKWh(), -1);
}

bool startsALine(const stationtest::LogCapture& log, const QString& category, const QString& text)
{
    for (const stationtest::LogLine& line : log.records())
        if (line.category == category && line.type == QtWarningMsg && line.text.startsWith(text))
            return true;
    return false;
}

// A failed link read is logged with the error on the default category; only the SECC's current
// limits go to the service log.
TEST_F(DiagTest, FailedLinkReadsLogTheirErrorOnTheirCategory)
{
    ASSERT_TRUE(s_fakes->setProperty(kScc, QStringLiteral("propSeccIsInitialized"), true));
    start();
    ASSERT_TRUE(linked(cICanDiagnostic::Secc));
    ASSERT_TRUE(linked(cICanDiagnostic::Led));
    ASSERT_TRUE(linked(cICanDiagnostic::Nfc));
    ASSERT_TRUE(s_standin->setProperty(kNfc, QStringLiteral("nfcTagInfo"), QStringLiteral(R"({"tag":{"present":true}})")));
    struct Case
    {
        standin::StandinClient* peer;
        QString interface;
        const char* property;
        std::function<void()> read;
        const char* category;
        const char* text;
    };
    int limit = 0;
    const Case cases[] = {
        {s_fakes, kScc, "propSeccIsInitialized", [&] { EXPECT_EQ(diag->isSeccInitialized(), -1); }, "default",
         "_seccProxy could not read propSeccIsInitialized from Brannock"},
        {s_fakes, kScc, "propHMICurrentLimit", [&] { EXPECT_FALSE(diag->getHmiCurrentLimit(limit)); }, "default",
         "_seccProxy could not read propHMICurrentLimit from Brannock"},
        {s_standin, kLed, "ambientLightLevelDetails", [&] { EXPECT_EQ(diag->ambientLightLevelDetails(), -1); },
         "default", "_ledCtrlProxy could not read ambientLightLevelDetails from SysCtrl-Deamon"},
        {s_standin, kNfc, "nfcTagInfo", [&] { EXPECT_FALSE(diag->writeNfcTag(QStringLiteral("x"))); }, "default",
         "_nfcProxy could not get info of the tag"},
        {s_standin, kNfc, "nfcTagData", [&] { EXPECT_TRUE(diag->readNfcTag().isEmpty()); }, "default",
         "_nfcProxy could not read data property from Tag"},
        {s_fakes, kScc, "propHmiCurrentMaxLimit", [&] { EXPECT_EQ(diag->setMaxCurrent(32), 0); }, "svc",
         "_seccProxy could not read propHmiCurrentMaxLimit from Brannock"},
    };
    for (const Case& c : cases) {
        const QString property = QLatin1String(c.property);
        ASSERT_TRUE(c.peer->failPropertyRead(c.interface, property, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                             QStringLiteral("busy")));
        stationtest::LogCapture log;
        c.read();
        const QString line = QLatin1String(c.text) + QStringLiteral(R"( "org.freedesktop.DBus.Error.Failed" QDBusError::Failed )");
        EXPECT_TRUE(startsALine(log, QLatin1String(c.category), line)) << c.property << "\n" << log.dump().toStdString();
        ASSERT_TRUE(c.peer->failPropertyRead(c.interface, property, QString()));
    }
}

// The read-ahead runs at the start, also where ifconfig is missing and its exec fails. Its
// children are made by fork(), which a sanitizer's runtime prepares for: one it cannot see would
// hang in the exit after the failed exec, holding the daemon's tty and bus socket past its end.
std::atomic<int> g_forks{0};

TEST_F(DiagTest, MacAddressReadsForkTheirChildren)
{
    static const int registered = pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
    ASSERT_EQ(registered, 0);
    QFile::remove(file("/sbin/ifconfig"));
    const int before = g_forks.load();
    start();
    ASSERT_TRUE(waitFor([&] { return g_forks.load() - before >= 5; }, 5000)) << g_forks.load() - before;
    stop();
}

TEST_F(DiagTest, MacAddressesAreReadAheadAndCachedOnceRead)
{
    const QString count = file("/tmp/ifconfig.calls");
    QFile script(file("/sbin/ifconfig"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n"
                                "[ \"$1\" = eth0 ] && echo \"eth0      Link encap:Ethernet  HWaddr 02:00:00:AA:bb:01\"\n"
                                "[ \"$1\" = eth1 ] && echo \"eth1      Link encap:Ethernet\"\nexit 0\n")
                     .arg(count)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto calls = [&] {
        QFile file(count);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Read ahead at the start, every interface once; a failed read is tried again, a good one kept.
    const QByteArray ahead("wlan0\neth0\neth1\nusb0\nwlan1\n");
    stationtest::LogCapture log;
    start();
    ASSERT_TRUE(waitFor([&] { return calls() == ahead; }, 5000)) << calls().toStdString();
    EXPECT_EQ(diag->getEth0MacAddress(), QByteArray::fromHex("020000aabb01"));
    EXPECT_EQ(diag->getEth0MacAddress(), QByteArray::fromHex("020000aabb01"));
    EXPECT_TRUE(diag->getEth1MacAddress().isEmpty());
    EXPECT_TRUE(diag->getEth1MacAddress().isEmpty());
    EXPECT_EQ(calls(), ahead + "eth1\neth1\n");
    // wlan0 printed nothing at all.
    EXPECT_TRUE(log.contains("svc", QtWarningMsg,
                             "QString cICanDiagnostic::getInterfaceMacAddress(const QString&) No interfaces found."))
        << log.dump().toStdString();
}

} // namespace

namespace {

TEST_F(DiagTest, ConnectionManagerLinksAppearWhenItRegisters)
{
    const QString connman = QStringLiteral("de.Velmora.ConnectionManager");
    ASSERT_TRUE(s_standin->setServiceRegistered(connman, false));
    stationtest::LogCapture log;
    start();
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(diag->hasLink(cICanDiagnostic::ConnManager));
    EXPECT_TRUE(diag->modemStatus().isEmpty());
    ASSERT_TRUE(s_standin->setServiceRegistered(connman, true));
    for (auto service : {cICanDiagnostic::NetConfig, cICanDiagnostic::ConnManager, cICanDiagnostic::ModemStatus,
                         cICanDiagnostic::EthernetStatus})
        EXPECT_TRUE(linked(service)) << service;
    for (const char* name : {"ConnectionManager Config", "Connection Manager", "Modem Network Status"})
        EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("cICanDiagnostic connection established to ") + QLatin1String(name)); }, 2000)) << name;

    // The cable read says whether its proxy is valid: a service-log warning, or a plain critical.
    diag->isEthernetCableConnected();
    EXPECT_TRUE(log.contains("svc", QtWarningMsg, "isEthernetCableConnected EthernetStatus Interface is valid"))
        << log.dump().toStdString();
    ASSERT_TRUE(s_standin->setServiceRegistered(connman, false));
    EXPECT_TRUE(waitFor(
        [&] {
            diag->isEthernetCableConnected();
            return log.contains("default", QtCriticalMsg, "EthernetStatus Interface is not valid");
        },
        5000))
        << log.dump().toStdString();
    ASSERT_TRUE(s_standin->setServiceRegistered(connman, true));
}

TEST_F(DiagTest, LinksRebuiltUnderCallersAreNeverFreedUnderThem)
{
    ASSERT_TRUE(s_fakes->setProperty(kScc, QStringLiteral("propSeccIsInitialized"), true));
    start();
    ASSERT_TRUE(linked(cICanDiagnostic::Secc));
    std::atomic<bool> done{false};
    // The builder replaces the pair again and again in "diagThread" while this thread reads.
    std::thread rebuilder([&] {
        for (int i = 0; i < 40; ++i)
            QMetaObject::invokeMethod(diag, "connectBrannockDbus", Qt::BlockingQueuedConnection);
        done = true;
    });
    int reads = 0;
    while (!done) {
        EXPECT_EQ(diag->isSeccInitialized(), 1);
        ++reads;
    }
    rebuilder.join();
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(diag->hasLink(cICanDiagnostic::Secc));
}

} // namespace
