// Signing requests read over ISO-TP: the diagnostic data source generates on its SoftHSM
// token while the tester is kept waiting with 0x78; openssl judges the request it gets.

#include "UdsRig.h"
#include "UdsTester.h"

#include "uds/cICanDiagnostic.h"

#include "CertsFixture.h"
#include "stationtest/CanBus.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QThread>

#include <gtest/gtest.h>

using stationtest::waitFor;

namespace {

// The slow parts, the station and its bus, live for the whole suite, while each test gets its own
// data source on its own thread and its own rig. A request goes from the tester over the bus to
// the rig's UDS application, which asks the data source; the answer returns the same way.
class UdsCsr : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        s_station = new certstest::CertsStation();
        // Keys are made at start on a first boot only.
        s_station->token.root().writeFile(QStringLiteral("/media/persistence/firstboot"), "1");
        // One bus for the suite: a stopped one takes its socket path with it.
        s_bus = new stationtest::CanBus(s_station->token.root());
    }
    static void TearDownTestSuite()
    {
        // The bus was built on the root directory owned by the station, so it has to go before the
        // station does.
        delete s_bus;
        s_bus = nullptr;
        delete s_station;
        s_station = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_station->token.ok());
        stationtest::ScratchRoot& root = s_station->token.root();
        root.writeFile(QStringLiteral("/etc/config/branding/CertificateSigningRequestInput.json"),
                       R"({"backend-": {"CommonName": "BE-%1", "Country": "DE"},
                           "v2g-": {"CommonName": "V2G-%1", "Country": "DE"},
                           "ocpp-": {"CommonName": "CP-%1", "Country": "DE"}})");
        ASSERT_TRUE(s_bus->started());
        cICanDiagnostic::Timings quiet;
        // One hour, far longer than the 30 s and 20 s waits of these tests.
        quiet.startMs = 3600000;
        diag = new cICanDiagnostic(nullptr, nullptr, quiet);
        diag->moveToThread(&diagThread);
        diagThread.start();
        rig = std::make_unique<UdsRig>(1000);
        // This value fills the %1 of the configured names: "BE-%1" becomes "BE-KORAM42", which the
        // first test looks for in the subject.
        rig->eeprom->setMemMapValue(EEP_DEV_SYS_KORAM_IDENTIFICATION, QByteArray("KORAM42"));
        rig->app->setDiagnostic(diag);
        ASSERT_TRUE(rig->start());
    }
    void TearDown() override
    {
        rig.reset();
        // The object belongs to diagThread, so it is deleted there, after the rig that was given
        // its pointer. The blocking call needs that thread's event loop still running, hence
        // quit() comes only afterwards.
        QMetaObject::invokeMethod(diag, [this] { delete diag; }, Qt::BlockingQueuedConnection);
        diagThread.quit();
        diagThread.wait();
    }
    // The keys of the three types, as the station's first boot makes them.
    bool keysReady() { return waitFor([this] { return diag->isPkiReady(); }, 30000); }

    static certstest::CertsStation* s_station;
    static stationtest::CanBus* s_bus;
    QThread diagThread;
    cICanDiagnostic* diag = nullptr;
    std::unique_ptr<UdsRig> rig;
};

certstest::CertsStation* UdsCsr::s_station = nullptr;
stationtest::CanBus* UdsCsr::s_bus = nullptr;

TEST_F(UdsCsr, RequestArrivesInSegmentsAfterPendingAnswersAndVerifies)
{
    ASSERT_TRUE(keysReady());
    UdsTester tester;
    if (!tester.start(s_bus->socketcandPort()))
        GTEST_SKIP() << "python3-scapy or python3-can missing (scripts/deps.sh installs them)";
    tester.send(QByteArray::fromHex("222050"));
    // The number of 0x78 answers depends on how long the work takes, so the wait is for the
    // positive answer and not for a count.
    ASSERT_TRUE(waitFor([&] { return !tester.answers().filter(QRegularExpression(QStringLiteral("^622050"))).isEmpty(); },
                        20000))
        << tester.answers().join(QLatin1Char(' ')).toStdString();
    const QStringList answers = tester.answers();
    EXPECT_EQ(answers.first(), QStringLiteral("7f2278"));
    for (const QString& a : answers.mid(0, answers.size() - 1))
        EXPECT_EQ(a, QStringLiteral("7f2278"));
    // Six hex digits are the three bytes 62 20 50, service and identifier; the PEM text follows
    // them.
    const QByteArray pem = QByteArray::fromHex(answers.last().mid(6).toLatin1());
    EXPECT_GT(pem.size(), 7 * 20);  // many consecutive frames
    const QString path = s_station->tmp.path() + QStringLiteral("/uds.csr");
    ASSERT_TRUE(certstest::CertsStation::write(path, pem));
    // -verify checks the request's signature against the public key inside it, so a truncated or
    // misassembled transfer fails here.
    const QByteArray verified = s_station->openssl(
        {QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-subject"),
         QStringLiteral("-in"), path});
    EXPECT_FALSE(verified.startsWith("openssl failed")) << verified.toStdString();
    EXPECT_TRUE(verified.contains("BE-KORAM42")) << verified.toStdString();
    EXPECT_TRUE(waitFor([this] { return rig->app->isReady(); }, 1000));
}

TEST_F(UdsCsr, MissingConfigurationIsRefusedAtOnce)
{
    // SetUp() writes this file anew for each test, so removing it does not affect the others.
    QFile::remove(s_station->file(QStringLiteral("/etc/config/branding/CertificateSigningRequestInput.json")));
    ASSERT_TRUE(keysReady());
    UdsTester tester;
    if (!tester.start(s_bus->socketcandPort()))
        GTEST_SKIP() << "python3-scapy or python3-can missing";
    tester.send(QByteArray::fromHex("222053"));
    ASSERT_TRUE(tester.waitAnswers(1));
    // Exactly one answer, negative code 0x22, with no 0x78 ahead of it.
    EXPECT_EQ(tester.answers(), QStringList{QStringLiteral("7f2222")});
}

} // namespace
