// The iCAN interface's certificate relays over the bus: late replies from the worker keep
// the application answering, the hash change signals carry the new property values.
#include "ican/ciCanApplication.h"
#include "uds/cICanDiagnostic.h"

#include "certs/CertificateHelper.h"
#include "ciCANAdaptorInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"

#include "CertsFixture.h"
#include "station/runtime.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using stationtest::waitFor;

namespace {

// Three threads take part: the test thread with the client proxy, appThread with the application
// and its adaptor, and diagThread with the diagnostic object. Server and client use separate
// private connections, so each call really travels over the bus.
class RelayTest : public ::testing::Test
{
protected:
    // One token per process: the module keeps the configuration it was loaded with.
    static void SetUpTestSuite()
    {
        stationtest::station();
        s_station = new certstest::CertsStation();
    }
    static void TearDownTestSuite()
    {
        delete s_station;
        s_station = nullptr;
    }
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at this point, before the threads and bus connections
        // exist.
        ASSERT_TRUE(s_station->token.ok());
        stationtest::ScratchRoot& root = s_station->token.root();
        root.makeDir(QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert"));
        // The %1 takes the name given to the signing request: ABC becomes the common name CP-ABC,
        // which a test below looks for.
        root.writeFile(QStringLiteral("/etc/config/branding/CertificateSigningRequestInput.json"),
                       R"({"ocpp-": {"CommonName": "CP-%1", "Country": "DE"}})");

        cICanDiagnostic::Timings fast;
        fast.startMs = 3600000;
        diag = new cICanDiagnostic(nullptr, nullptr, fast);
        CertificateHelper::Timings slow;
        // With three tries, 700 ms each make a refused store last about 2100 ms. The tests use
        // that time to keep the certificate worker busy.
        slow.consistencySleepMs = 700;
        diag->certificates()->setTimings(slow);
        diag->moveToThread(&diagThread);
        diagThread.start();
        // Created without a parent, as moveToThread() refuses an object that has one.
        application = new ciCanApplication(nullptr, nullptr, nullptr);
        new ciCANAdaptorInterface(application);
        // Done while the application still belongs to this thread and before it is on the bus, so
        // no call can find it without its data source.
        application->setDiagnostic(diag);
        application->moveToThread(&appThread);
        appThread.start();

        server = station::connectPrivateBus(QStringLiteral("relay-server"));
        ASSERT_TRUE(server.registerObject(QStringLiteral("/iCanController"), application, QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(server.registerService(QStringLiteral("de.Velmora.RPMessage")));
        client = station::connectPrivateBus(QStringLiteral("relay-client"));
        // The proxy reaches the application by service name and object path, so it is made after
        // both are registered on the server side.
        proxy = std::make_unique<iCanDbusInterface>(QStringLiteral("de.Velmora.RPMessage"),
                                                    QStringLiteral("/iCanController"), client);
        proxy->setTimeout(20000);
    }
    void TearDown() override
    {
        // The order matters. The proxy goes before its connection, and the object leaves the bus
        // before it is deleted, so no new call can arrive. The application goes before the
        // diagnostic object, whose plain pointer it holds and whose functions its worker may still
        // be running.
        proxy.reset();
        server.unregisterService(QStringLiteral("de.Velmora.RPMessage"));
        server.unregisterObject(QStringLiteral("/iCanController"));
        QDBusConnection::disconnectFromBus(QStringLiteral("relay-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("relay-client"));
        // Deleted in its own thread, because its timers can be stopped only there. The blocking
        // call returns after the delete, so the thread can then be ended.
        QMetaObject::invokeMethod(application, [this] { delete application; }, Qt::BlockingQueuedConnection);
        appThread.quit();
        appThread.wait();
        QMetaObject::invokeMethod(diag, [this] { delete diag; }, Qt::BlockingQueuedConnection);
        diagThread.quit();
        diagThread.wait();
    }
    QString file(const char* stationPath) { return s_station->file(QString::fromLatin1(stationPath)); }

    // Shared by the tests of this suite: created in SetUpTestSuite and deleted in
    // TearDownTestSuite, not per test.
    static certstest::CertsStation* s_station;
    QThread diagThread;
    QThread appThread;
    cICanDiagnostic* diag = nullptr;
    ciCanApplication* application = nullptr;
    // QDBusConnection has no default constructor, so both members start without a bus and get
    // their real connection in SetUp.
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
    std::unique_ptr<iCanDbusInterface> proxy;
};

certstest::CertsStation* RelayTest::s_station = nullptr;

TEST_F(RelayTest, PropertiesStayAnsweredWhileAStoreRuns)
{
    QSignalSpy confirmations(diag, &cICanDiagnostic::sigStoreCertificateConf);
    QElapsedTimer clock;
    clock.start();
    QDBusPendingReply<bool> store = proxy->storeCertificate(QStringLiteral("v2g-"), QStringLiteral("not a certificate"));
    // Three tries of 700 ms each: the store takes about 2 s, a property read far less.
    QDBusPendingReply<bool> other = proxy->storeCertificate(QStringLiteral("bogus-"), QString());
    // The condition is never met, so this simply lets 200 ms pass. By then the first store has
    // reached the worker and the read below falls into its running time.
    waitFor([] { return false; }, 200);
    QElapsedTimer read;
    read.start();
    // With no certificate stored the list still holds one entry, an empty string.
    EXPECT_EQ(proxy->v2gPrivateHashes(), QStringLiteral(R"({"hashes":[""]})"));
    EXPECT_LT(read.elapsed(), 1000);
    store.waitForFinished();
    ASSERT_FALSE(store.isError()) << store.error().message().toStdString();
    EXPECT_FALSE(store.value());
    // The lower bound fits three tries of 700 ms, 2100 ms in all. It proves that the store was
    // still running during the property read 200 ms after the start.
    EXPECT_GE(clock.elapsed(), 2000);
    other.waitForFinished();
    EXPECT_FALSE(other.value());
    // The store over the bus passes false for the confirmation, so the signal must stay silent.
    EXPECT_EQ(confirmations.count(), 0);
}

// Certificate calls answer in the order they were sent: a read behind a store sees the store.
TEST_F(RelayTest, ReadsAnswerAfterTheStoresSentBeforeThem)
{
    s_station->token.root().makeDir(QStringLiteral("/media/persistence/secrets/ocpp/rootcert"));
    const QString ca = QString::fromLatin1(certstest::CertsStation::read(s_station->ca));
    // A refused store of about 2 s keeps the worker busy while the rest is sent.
    QDBusPendingReply<bool> slow = proxy->storeCertificate(QStringLiteral("v2g-"), QStringLiteral("not a certificate"));
    QDBusPendingReply<bool> root = proxy->storeRootCertificate(QStringLiteral("ocpp-"), ca);
    QDBusPendingReply<QString> readRoot = proxy->readRootCertificate(QStringLiteral("ocpp-"));
    QDBusPendingReply<QString> readLeaf = proxy->readLeafCertificate(QStringLiteral("ocpp-"));
    // The calls are already under way; the list only pairs each one with a name for the order
    // check.
    const std::vector<std::pair<QDBusPendingCall*, QString>> calls{
        {&slow, QStringLiteral("store")}, {&root, QStringLiteral("root")},
        {&readRoot, QStringLiteral("readRoot")}, {&readLeaf, QStringLiteral("readLeaf")}};
    QStringList order;
    for (const auto& [call, name] : calls) {
        auto* watcher = new QDBusPendingCallWatcher(*call, proxy.get());
        // The name is copied through an initializer because C++17 does not let a lambda capture a
        // structured binding directly. The finished signals arrive in this thread, so the list
        // needs no lock.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&order, name = name] { order << name; });
    }
    // The watchers report through the event loop, so the wait has to keep it running. On a timeout
    // the message shows which answers did come.
    ASSERT_TRUE(waitFor([&] { return order.size() == 4; }, 15000)) << order.join(',').toStdString();
    EXPECT_EQ(order, (QStringList{"store", "root", "readRoot", "readLeaf"}));
    EXPECT_FALSE(slow.value());
    EXPECT_TRUE(root.value());
    // The read was sent before the store had answered, yet it returns the stored text unchanged:
    // it waited behind the store.
    EXPECT_EQ(readRoot.value(), ca);
    EXPECT_FALSE(readLeaf.isError());
}

TEST_F(RelayTest, SigningRequestAndRootHashOverTheBus)
{
    QDBusPendingReply<QString> csr = proxy->generateCSR(QStringLiteral("ABC"), QStringLiteral("ocpp-"), true);
    csr.waitForFinished();
    ASSERT_FALSE(csr.isError()) << csr.error().message().toStdString();
    const QString pem = csr.value();
    ASSERT_TRUE(pem.startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----"))) << pem.toStdString();
    QFile request(file("/tmp/check.csr"));
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.write(pem.toUtf8());
    request.close();
    QByteArray out;
    // openssl checks the request's signature against the public key inside it, so exit code 0
    // shows that key and signature belong together.
    EXPECT_EQ(keysmithtest::run(QStringLiteral("openssl"),
                                {QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"),
                                 QStringLiteral("-subject"), QStringLiteral("-in"), request.fileName()},
                                &out),
              0);
    EXPECT_TRUE(out.contains("CN = CP-ABC")) << out.constData();

    // The mobility root: its hash goes out with the property's new value.
    QSignalSpy changed(proxy.get(), &iCanDbusInterface::v2gPublicHashesChanged);
    // Back to the default timings, as this test does not need the slow store set up by the
    // fixture.
    diag->certificates()->setTimings(CertificateHelper::Timings());
    ASSERT_TRUE(s_station->write(file("/media/persistence/secrets/V2GPUB/v2g_x509.encr"),
                                 s_station->foreignCertificate(QStringLiteral("mo"))));
    const QString ca = QString::fromLatin1(certstest::CertsStation::read(s_station->ca));
    QDBusPendingReply<bool> root = proxy->storeRootCertificate(QStringLiteral("v2g-pub-"), ca);
    root.waitForFinished();
    EXPECT_TRUE(root.value());
    // The change passes through a queued connection and a bus signal of its own, so it may arrive
    // after the store's answer and has to be waited for.
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }, 5000));
    const QString expected = QStringLiteral(R"({"hashes":["%1"]})").arg(s_station->caFingerprint());
    EXPECT_EQ(changed.first().first().toString(), expected);
    EXPECT_EQ(proxy->v2gPublicHashes(), expected);
    EXPECT_EQ(proxy->readRootCertificate(QStringLiteral("v2g-pub-")).value(), ca);
    // The root was stored under "v2g-pub-" only; the similar type "v2g-pub-20-" has to stay empty.
    EXPECT_EQ(proxy->readRootCertificate(QStringLiteral("v2g-pub-20-")).value(), QString());
}

// The co-processor's read-back of the identification item is what the data source shows.
TEST_F(RelayTest, IdentificationReadBackReachesTheDataSource)
{
    cMemReadConf conf;
    // The item is sent as 8 characters plus 4 zero bytes. The check below expects the text without
    // that padding.
    conf.init(48, 0, QByteArray("K0415-77") + QByteArray(4, '\0'));
    const CTTYMessage message(MEM_READ_CONF, 2, 1, 4, conf.toByteArray(), 9);
    // The blocking call runs the handler in the application's thread and returns when it is done,
    // so the value can be read at once and the captured message stays valid.
    QMetaObject::invokeMethod(application, [&] { application->onNewNotificationFromM4(message); },
                              Qt::BlockingQueuedConnection);
    EXPECT_EQ(diag->koram(), QStringLiteral("K0415-77"));
}

} // namespace
