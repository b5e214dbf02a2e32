// The attempts against a strict OCPP 1.6 CSMS of npm ocpp-rpc through the real gateway and
// proxy; the Plug and Charge request with OCSP data of a test CA's chain that openssl checks;
// the RFID LED events at the stand-in's LED controller.
#include "auth/CPermiraSM.h"
#include "auth/IAuthorizationRecords.h"
#include "certificates/IOcspRequestSource.h"

#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "config/CChargePointConfiguration.h"
#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "csms/CGatewayLink.h"
#include "keysmith/CCertificateParser.h"
#include "link/CWSGateway.h"
#include "link/Metatypes.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"

#include "NodePeer.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using ocpp16::COcppDatagram;
using ocpp16::ICentralSystemProxy;

// Answers the machine's questions to the store and forgets what it is given. Feature 14 follows
// the flag below and any other feature is off.
class Records : public IAuthorizationRecords
{
public:
    void SetAuthType(int) override {}
    void SetAuthIdToken(const ocpp::type::IdTokenType&) override {}
    bool IsFeatureEnabled(int feature) override { return feature == 14 && startTransactionExt; }
    // Off by default, because the token type it adds to an Authorize is a key the strict CSMS
    // refuses.
    bool startTransactionExt = false;
};

// Stands for the certificate helper of the daemon's services: the chain completed from the
// CA store, as the keysmith library reads it.
class KeysmithOcsp : public IOcspRequestSource
{
public:
    // A chain that cannot be read gives an empty list. The result of reading the store is not
    // looked at, so a missing store shows only in the hashes.
    QList<ocpp::type::OCSPRequestData> getOcspRequestData(const QByteArray& chain, const QString& caStoreFile) override
    {
        // Kept for the test, which checks the path the machine asked with.
        caStore = caStoreFile;
        std::vector<CCertificateData> records;
        std::vector<CCertificateData> store;
        if (!CCertificateParser::ParseX509Certificates(chain, records, false))
            return {};
        CCertificateParser::ParseCertificatesFromFile(caStoreFile, store, false);
        // The hash of an issuer's key needs the issuer's certificate. For the sub CA that is the
        // root, which the sent chain does not contain, so it has to come from the store.
        CCertificateData::CompleteChain(records, store);
        QList<ocpp::type::OCSPRequestData> list;
        // Keeps the order of the chain, leaf first, on which the expected request text relies.
        for (const CCertificateData& record : records) {
            list << ocpp::type::OCSPRequestData{
                ocpp::type::EnumIndex(ocpp::type::Enum::HashAlgorithm, record.hashAlgorithm),
                record.issuerNameHashHex, record.issuerKeyHashHex, record.serialNumber, record.responderUrl};
        }
        return list;
    }
    QString caStore;
};

// The charge point's part: answers and failures of the station's requests go to the machine.
class Station : public ocpp16::CChargePointStub
{
public:
    // Builds the parts in the order in which they need each other: the link takes the gateway, the
    // proxy takes the link. The connection is started last, when the signals are wired, so no
    // early message is lost.
    explicit Station(unsigned short port)
    {
        // Qt can pass an argument through a queued connection only if its type is registered, so
        // this comes before the wiring.
        ocpp16::RegisterMetatypes();
        // A plain pointer without a parent: Qt does not move an object with a parent to another
        // thread, and the destructor deletes it once that thread has ended.
        gateway = new ocpp16::CWSGateway;
        gateway->SetExclusiveTlsCheck([] { return false; });
        link = std::make_unique<ocpp16::CGatewayLink>(*gateway);
        // The proxy has a clock of its own, which the tests leave standing. Moving utc therefore
        // ages the machine's attempts but not the proxy's open requests.
        proxy = std::make_unique<ocpp16::CCentralSystemProxy>(*link, config, nullptr, [this] { return proxyMs.load(); });
        // The time comes from the members utc and monoMs, and tests move it by hand and then call
        // tick().
        sm = std::make_unique<CPermiraSM>(
            &config, &records, AuthTiming{[this] { return utc; }, [this] { return monoMs; }, false},
            [this](const leds::LedEvent& event) { events << QStringLiteral("led:") + QLatin1String(event.name); }, &ocsp);
        // Only starts, connector states and LED events are recorded here, so the expected lists
        // contain no "auth:" or "stop:" entries.
        QObject::connect(sm.get(), &CPermiraSM::sig_StartTransaction,
                         [this](const ocpp::type::AuthorizationData& data, AuthorizationType type) {
                             events << QStringLiteral("start:%1/%2").arg(data.idTag).arg(int(type));
                         });
        QObject::connect(sm.get(), &CPermiraSM::sig_UpdateConnectorState,
                         [this](int status) { events << QStringLiteral("state:%1").arg(status); });
        // The signal comes from the gateway's thread; the queued connection brings the data over,
        // so proxy and machine are used from one thread and need no lock.
        QObject::connect(gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, proxy.get(),
                         &ocpp16::CCentralSystemProxy::onWebsocketGatewayDataReceived, Qt::QueuedConnection);
        QObject::connect(proxy.get(), &ocpp16::CCentralSystemProxy::sigReceivedResponse, proxy.get(),
                         [this](qulonglong reqId, const QString& action, bool, const COcppDatagram& dgram) {
                             ChargePointStub_ProcessDatagram(reqId, dgram, action, *proxy);
                         });
        QObject::connect(proxy.get(), &ocpp16::CCentralSystemProxy::sigRequestTimedOut, proxy.get(),
                         [this](qulonglong reqId, const QString&) { sm->processFailedRequest(reqId, true); });
        // Moved and given its address before the thread starts, while nothing else can touch it.
        gateway->moveToThread(&thread);
        gateway->ConnectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/CP1").arg(port)), QString(), QString(), QString());
        thread.start();
        // Posted as events, so both slots run in the gateway's thread, and in this order.
        QMetaObject::invokeMethod(gateway, "onStartBackendConnection", Qt::QueuedConnection);
        QMetaObject::invokeMethod(gateway, "onTimer", Qt::QueuedConnection);
    }
    // The gateway's thread must have ended before its object is deleted from this one. The machine
    // goes by hand too: events is declared after sm and would otherwise be destroyed first, though
    // the LED callback writes to it.
    ~Station() override
    {
        gateway->RequestExit();
        thread.quit();
        thread.wait();
        sm.reset();
        proxy.reset();
        delete gateway;
    }

    // A CALLERROR ends the attempt with false; a request the proxy gave up on is reported with
    // true in the constructor.
    void OnCallError(ICentralSystemProxy&, const quint64& reqId, const QString&, const COcppDatagram&, const QString& code,
                     const QString&, const QJsonObject&) override
    {
        errors << code;
        sm->processFailedRequest(reqId, false);
    }
    void OnAuthorizeConf(ICentralSystemProxy&, const quint64& reqId, const COcppDatagram&,
                         const ocpp::type::IdTagInfo& info) override
    {
        // Counts late and ineffective answers too, so a test can wait for an answer that is meant
        // to change nothing.
        ++answers;
        sm->processAuthorizeResponse(reqId, info);
    }
    void OnDataTransferConf(ICentralSystemProxy&, const quint64& reqId, const COcppDatagram&,
                            const ocpp::DataTransfer_Conf& conf) override
    {
        ++answers;
        sm->processDataTransferResponse(reqId, conf);
    }
    // The direct call returns after the timer's work is done, so its result can be checked on the
    // next line.
    void tick() { QMetaObject::invokeMethod(sm.get(), "onTimer", Qt::DirectConnection); }
    bool connected() const
    {
        return gateway->connectionStatus() == ocpp16::WebsocketGatewayConnectionStatus::Connected;
    }

    QThread thread;
    ocpp16::CWSGateway* gateway = nullptr;
    ocpp::CChargePointConfiguration config{nullptr};
    std::unique_ptr<ocpp16::CGatewayLink> link;
    std::atomic<qint64> proxyMs{1000000};
    std::unique_ptr<ocpp16::CCentralSystemProxy> proxy;
    Records records;
    KeysmithOcsp ocsp;
    QDateTime utc = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    qint64 monoMs = 1000;
    std::unique_ptr<CPermiraSM> sm;
    QStringList events;
    QStringList errors;
    int answers = 0;
};

// Runs a fresh CSMS process and a fresh station for each test; both report on the connection
// before the test body begins.
class OlvedoAuthCsms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(peer.startNode("daemons/olvedo/chargepoint/auth/tests/peers/auth16.js", {}));
        // The port is known only once the peer runs, so the station comes second.
        station = std::make_unique<Station>(peer.port());
        ASSERT_FALSE(peer.waitForLine("CONNECT CP1").isEmpty());
        ASSERT_TRUE(stationtest::waitFor([this] { return station->connected(); }, 5000));
    }
    void TearDown() override
    {
        // The station is taken down before the FAIL lines are read. Any complaint of the strict
        // CSMS fails the test, unless the test has announced that it provokes one.
        station.reset();
        EXPECT_TRUE(peer.linesStartingWith("FAIL").isEmpty() || expectStrictFailure)
            << peer.linesStartingWith("FAIL").join(" | ").toStdString();
    }
    // Waits until the CSMS confirms the command's first word, so the new behaviour is in force
    // before the next request. "AUTHORIZE {...}" waits for "OK AUTHORIZE", and "HOLD", which has
    // no blank, for "OK HOLD".
    void script(const QByteArray& line)
    {
        peer.write(line);
        ASSERT_FALSE(peer.waitForLine("OK " + line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '))).isEmpty());
    }
    // The params of the next call the CSMS received.
    QJsonObject nextCall(const QString& action)
    {
        const QString line = peer.waitForLine("CALL " + action);
        // The JSON begins at the fourth field of the line; the section runs to the end, so blanks
        // inside the JSON are kept.
        return QJsonDocument::fromJson(line.section(' ', 3).toUtf8()).object();
    }
    void setKey(ocpp::ConfigurationKey key, const QString& text)
    {
        ASSERT_TRUE(station->config.SetValueFromText(int(key), text, false));
    }

    sendaltest::Peer peer;
    std::unique_ptr<Station> station;
    bool expectStrictFailure = false;
};

TEST_F(OlvedoAuthCsms, AuthorizeIsCheckedAndItsAnswerAuthorizes)
{
    script(R"(AUTHORIZE {"status":"Accepted","expiryDate":"2030-01-01T00:00:00Z","parentIdTag":"Fleet"})");
    station->sm->OnV2GStateChanged(1);
    // Drops the RFIDNeeded of the plug-in, so the list below begins with the answer's effects.
    station->events.clear();
    station->sm->AuthorizeByCSMS(*station->proxy, {"CARD1", ocpp::type::token::RFID}, false);
    EXPECT_EQ(nextCall("Authorize"), (QJsonObject{{"idTag", "CARD1"}}));
    ASSERT_TRUE(stationtest::waitFor([this] { return station->sm->authBits() == 3; }, 5000));
    EXPECT_EQ(station->events, (QStringList{"led:RFIDCheckOk", "start:CARD1/0"}));
    EXPECT_EQ(station->sm->authData().parentIdTag, "Fleet");
    EXPECT_EQ(station->sm->authData().expiryDate.toString(), "2030-01-01T00:00:00Z");

    // A card of another group asks to stop: Accepted for it, but the transaction goes on.
    script(R"(AUTHORIZE {"status":"Accepted","parentIdTag":"Others"})");
    station->sm->AuthorizeByCSMS(*station->proxy, {"CARD2", ocpp::type::token::RFID}, true);
    nextCall("Authorize");
    // Bits and events do not change for this card, so the count of answers is the one sign that it
    // has been handled.
    ASSERT_TRUE(stationtest::waitFor([this] { return station->answers == 2; }, 5000));
    EXPECT_TRUE(station->sm->attempts().empty());
    EXPECT_EQ(station->sm->authBits(), 3);

    script(R"(AUTHORIZE {"status":"Blocked"})");
    // The authorization of CARD1 still stands and would keep the next start from being sent.
    station->sm->Deauthorize(ocpp::type::Reason{4});
    station->events.clear();
    station->sm->AuthorizeByCSMS(*station->proxy, {"CARD3", ocpp::type::token::RFID}, false);
    nextCall("Authorize");
    ASSERT_TRUE(stationtest::waitFor([this] { return station->answers == 3; }, 5000));
    EXPECT_EQ(station->events, (QStringList{"led:RFIDCheckNok", "led:RFIDNeeded"}));
    EXPECT_EQ(station->sm->authBits(), 2);
}

TEST_F(OlvedoAuthCsms, ACallErrorFailsTheAttemptAtOnceWithoutFeedback)
{
    // The token type is the station's extension: a strict CSMS refuses the key.
    expectStrictFailure = true;
    station->records.startTransactionExt = true;
    station->sm->OnV2GStateChanged(1);
    station->events.clear();
    station->sm->AuthorizeByCSMS(*station->proxy, {"CARD1", ocpp::type::token::RFID}, false);
    ASSERT_EQ(station->sm->attempts().size(), 1u);
    // The station's clock does not move in this test, so the attempt cannot have ended by the
    // machine's own time-out; only the CALLERROR is left.
    ASSERT_TRUE(stationtest::waitFor([this] { return station->sm->attempts().empty(); }, 5000));
    EXPECT_EQ(station->errors.size(), 1);
    EXPECT_TRUE(station->events.isEmpty());
    EXPECT_EQ(station->sm->authBits(), 2);
    EXPECT_FALSE(peer.linesStartingWith("FAIL strict").isEmpty());
}

TEST_F(OlvedoAuthCsms, SilentCsmsFailsTheAttemptOnTheFirstTickPastTheTimeOutAndTheLateAnswerIsIgnored)
{
    station->config.SetConnectionTimeOut(15);
    script("HOLD");
    station->sm->OnV2GStateChanged(1);
    station->events.clear();
    station->sm->AuthorizeByCSMS(*station->proxy, {"CARD1", ocpp::type::token::RFID}, false);
    nextCall("Authorize");
    // Taken while the attempt exists; after the time-out it could no longer be read there.
    const quint64 id = station->sm->attempts().front()->authorizeMessageId;
    // Ages 1 to 15 are not beyond the limit of 15. The step after the loop makes it 16, which ends
    // the attempt.
    for (int second = 1; second <= 15; ++second) {
        station->utc = station->utc.addSecs(1);
        station->tick();
        ASSERT_EQ(station->sm->attempts().size(), 1u) << second;
    }
    station->utc = station->utc.addSecs(1);
    stationtest::LogCapture log;
    station->tick();
    EXPECT_TRUE(station->sm->attempts().empty());
    EXPECT_TRUE(station->events.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty()) << log.dump().toStdString();

    script("RELEASE");
    // The end of the attempt did not withdraw the request at the proxy, so the held answer is
    // still delivered and counted; the machine then finds no attempt for it.
    ASSERT_TRUE(stationtest::waitFor([this] { return station->answers == 1; }, 5000));
    EXPECT_FALSE(station->proxy->IsRequestPending(id));
    EXPECT_TRUE(station->events.isEmpty());
    EXPECT_EQ(station->sm->authBits(), 2);
}

// With this extension set the vendor is "iso15118" and the token becomes eMAID, where the other
// form of request gives PCID. No chain was handed over, so the hash list is empty, and without a
// vehicle the bits end at 1.
TEST_F(OlvedoAuthCsms, VxbPlugAndChargeIsAnsweredByIdTokenInfo)
{
    setKey(ocpp::ConfigurationKey::ISO15118PnCExtension, "iso15118");
    script(R"(TRANSFER Accepted {"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":"2030-01-01T00:00:00Z"}})");
    station->sm->AuthorizeByPnC(*station->proxy, "DEABCC1234567", QString());
    const QJsonObject params = nextCall("DataTransfer");
    EXPECT_EQ(params.value("vendorId").toString(), "iso15118");
    EXPECT_EQ(params.value("messageId").toString(), "Authorize");
    EXPECT_EQ(peer.waitForLine("DATA "),
              R"(DATA {"idToken":{"idToken":"DEABCC1234567","type":"eMAID"},"15118CertificateHashData":[]})");
    ASSERT_TRUE(stationtest::waitFor([this] { return station->sm->authBits() == 1; }, 5000));
    EXPECT_EQ(station->sm->authType(), AuthorizationType::PlugAndCharge);
    EXPECT_EQ(station->sm->authData().idTokenType, ocpp::type::token::eMAID);
    EXPECT_EQ(station->events, (QStringList{"led:RFIDCheckOk", "state:1"}));
}

// The DataTransfer itself is Accepted, but the decision lies in the data, and text that is no JSON
// decides nothing: the attempt ends with the warning, without LED or authorization.
TEST_F(OlvedoAuthCsms, UndecodableDataTransferDataFailsTheAttemptWithItsWarning)
{
    script("TRANSFER Accepted {idTokenInfo:");
    stationtest::LogCapture log;
    station->sm->AuthorizeByPnC(*station->proxy, "DEABCC1234567", QString());
    nextCall("DataTransfer");
    ASSERT_TRUE(stationtest::waitFor([this] { return station->sm->attempts().empty(); }, 5000));
    EXPECT_TRUE(log.contains("[AuthSM] DataTransfer.Conf - invalid json in data part"));
    EXPECT_EQ(station->sm->authBits(), 0);
    EXPECT_TRUE(station->events.isEmpty());
}

// A root, an intermediate and a contract leaf with an OCSP responder, made by openssl.
class TestCa
{
public:
    bool make()
    {
        const QString ext = dir.filePath("ext.cnf");
        QFile file(ext);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Only the leaf's section names a responder, which is why the expected request has a
        // responderURL for the leaf and none for the sub CA.
        file.write("[ca]\nbasicConstraints=critical,CA:true\nkeyUsage=keyCertSign,cRLSign\n"
                   "[leaf]\nbasicConstraints=CA:false\nauthorityInfoAccess=OCSP;URI:http://ocsp.test/status\n");
        file.close();
        // Each step needs the files of the one before: the root signs the sub CA and the sub CA
        // signs the leaf. The chain of && stops at the first failure. The serial numbers are
        // decimal: 4660 is hex 1234, and 74565 is hex 12345, whose odd number of digits also tests
        // the leading zero.
        return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    path("root.key"), "-out", path("root.pem"), "-subj", "/CN=Test V2G Root", "-days", "30",
                    "-addext", "basicConstraints=critical,CA:true"})
            && request("sub", "/CN=Test Sub CA") && sign("sub", "root", "ca", "4660")
            && request("leaf", "/CN=DEABCC1234567") && sign("leaf", "sub", "leaf", "74565");
    }
    // Issuer name hash, issuer key hash and serial number of the certificate's OCSP CertID.
    QStringList certId(const QString& name, const QString& issuer)
    {
        // The order of the options matters to openssl: the issuer and the digest apply to the
        // -cert that follows them. With -sha256 behind it, the id would be made with the default
        // digest.
        if (!run({"ocsp", "-issuer", path(issuer + ".pem"), "-sha256", "-cert", path(name + ".pem"), "-no_nonce",
                  "-reqout", path(name + ".req")}))
            return {};
        QProcess openssl;
        openssl.start("openssl", {"ocsp", "-reqin", path(name + ".req"), "-req_text"});
        openssl.waitForFinished(10000);
        const QString text = QString::fromUtf8(openssl.readAllStandardOutput());
        QStringList values;
        for (const char* field : {"Issuer Name Hash", "Issuer Key Hash", "Serial Number"}) {
            // openssl prints the values in capital hex digits. A field that is not found leaves an
            // empty text in its place, so the list still has three entries.
            const auto match = QRegularExpression(QStringLiteral("%1: ([0-9A-F]+)").arg(field)).match(text);
            values << match.captured(1);
        }
        return values;
    }
    QByteArray pem(const QString& name)
    {
        QFile file(path(name + ".pem"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString path(const QString& name) const { return dir.filePath(name); }

private:
    // Leaves a key and a signing request under the name; sign() turns the request into the
    // certificate.
    bool request(const QString& name, const QString& subject)
    {
        return run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    path(name + ".key"), "-out", path(name + ".csr"), "-subj", subject});
    }
    // The section chooses the extensions from ext.cnf and so decides whether a CA or a leaf comes
    // out.
    bool sign(const QString& name, const QString& issuer, const QString& section, const QString& serial)
    {
        return run({"x509", "-req", "-in", path(name + ".csr"), "-CA", path(issuer + ".pem"), "-CAkey",
                    path(issuer + ".key"), "-set_serial", serial, "-days", "30", "-extfile", path("ext.cnf"),
                    "-extensions", section, "-out", path(name + ".pem")});
    }
    // True only if openssl started, ended by itself within 20 s and returned 0.
    bool run(const QStringList& arguments)
    {
        QProcess openssl;
        openssl.start("openssl", arguments);
        return openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }
    // Removed together with the object, so the files can be used only while the TestCa lives.
    QTemporaryDir dir;
};

// Lets Qt do the escaping: the text is written as an array with one element and the two brackets
// are cut off. The quotes stay, and each line break of a PEM text becomes a backslash and an n.
QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

TEST_F(OlvedoAuthCsms, OpenPlugAndChargeCarriesTheChainAndTheCertIdsOpensslComputes)
{
    TestCa ca;
    ASSERT_TRUE(ca.make());
    const QString store = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem"));
    QDir().mkpath(QFileInfo(store).path());
    // QFile::copy does not overwrite, so a store left by an earlier run would make it fail.
    QFile::remove(store);
    ASSERT_TRUE(QFile::copy(ca.path("root.pem"), store));
    const QStringList leaf = ca.certId("leaf", "sub");
    const QStringList sub = ca.certId("sub", "root");
    ASSERT_EQ(leaf.size(), 3);
    ASSERT_FALSE(sub.contains(QString()));
    // Leaf first, then its issuer. The root is left out and has to be found in the store.
    const QString chain = QString::fromUtf8(ca.pem("leaf") + ca.pem("sub"));

    // The inner status is written in small letters on purpose of the check: the authorization
    // below shows that its case does not matter.
    script(R"(TRANSFER Accepted {"idTokenInfo":{"status":"accepted"},"certificateStatus":"Accepted"})");
    station->sm->OnV2GStateChanged(1);
    station->events.clear();
    station->sm->AuthorizeByPnC(*station->proxy, "DEABCC1234567", chain);
    EXPECT_EQ(station->ocsp.caStore, store);
    EXPECT_EQ(nextCall("DataTransfer").value("vendorId").toString(), "org.openchargealliance.iso15118pnc");
    // Compared as text, so the order of the keys counts as well. The hashes are expected in small
    // letters, the serial number just as openssl prints it. The arguments are put in by one call,
    // which replaces them in a single pass and does not search the inserted chain for place
    // markers.
    const QString expected =
        QStringLiteral(R"(DATA {"certificate":%1,"idToken":"DEABCC1234567","iso15118CertificateHashData":[)"
                       R"({"hashAlgorithm":"SHA256","issuerNameHash":"%2","issuerKeyHash":"%3","serialNumber":"%4",)"
                       R"("responderURL":"http://ocsp.test/status"},)"
                       R"({"hashAlgorithm":"SHA256","issuerNameHash":"%5","issuerKeyHash":"%6","serialNumber":"%7"}]})")
            .arg(jsonString(chain), leaf.at(0).toLower(), leaf.at(1).toLower(), leaf.at(2), sub.at(0).toLower(),
                 sub.at(1).toLower(), sub.at(2));
    EXPECT_EQ(peer.waitForLine("DATA "), expected);
    ASSERT_TRUE(stationtest::waitFor([this] { return station->sm->authBits() == 3; }, 5000));
    EXPECT_EQ(station->events, (QStringList{"led:RFIDCheckOk", "start:DEABCC1234567/4"}));
}

// Follows an event from the shared LED queue over D-Bus to the simulated controller and reads back
// the ids that arrived there.
class OlvedoAuthLeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(sim.start());
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("olvedo-auth-leds")));
        led = std::make_unique<CLEDControllerDBusInterface>(QStringLiteral("de.Velmora.systemController"),
                                                             QStringLiteral("/LEDController"), *bus);
        // One instance for the whole process, which outlives the fixture.
        queue = &leds::CRFIDLedInterface::instance();
        // The charge point's relay of the queue to the system controller.
        relay = QObject::connect(queue, &leds::CAbstractLedInterface::sigSendLedEvent, queue,
                                 [this](int id, const QString&) { led->newLEDEvent(uint(id), QString()); });
    }
    // The relay's function holds a pointer to this fixture; left connected, the queue would call
    // it after the fixture is gone.
    void TearDown() override { QObject::disconnect(relay); }
    // The LED events the controller received, waiting for count of them; the queue's holds
    // are cut short, as their length is the queue's own business.
    QList<uint> received(int count)
    {
        // The queue's timer is not reachable by name, so it is taken as a child of type QTimer; if
        // there is none, the loop just waits.
        QTimer* hold = queue->findChild<QTimer*>();
        stationtest::waitFor(
            [&] {
                if (hold && hold->isActive()) {
                    // Stops the running hold and calls its end at once, so the next event leaves
                    // the queue without the wait.
                    hold->stop();
                    QMetaObject::invokeMethod(queue, "onTimeout", Qt::DirectConnection);
                }
                return sim.callCount("de.Velmora.sysCtrl.LEDController", "newLEDEvent") >= count;
            },
            10000);
        // Collects all calls, not just the first count of them, so an event too many that has
        // already arrived fails the comparison.
        QList<uint> ids;
        for (const QJsonValue& call : sim.calls("de.Velmora.sysCtrl.LEDController", "newLEDEvent"))
            ids << uint(call.toObject().value("args").toArray().at(0).toDouble());
        return ids;
    }

    standin::StandinClient sim;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<CLEDControllerDBusInterface> led;
    leds::CAbstractLedInterface* queue = nullptr;
    QMetaObject::Connection relay;
};

TEST_F(OlvedoAuthLeds, TheControllerSeesTheEventsInTheirOrder)
{
    ocpp::CChargePointConfiguration config(nullptr);
    config.SetValueFromText(int(ocpp::ConfigurationKey::AccessMode), "3", false);
    Records records;
    // No LED callback is passed, unlike in Station, so the machine's events take their default way
    // into the shared queue.
    CPermiraSM sm(&config, &records, AuthTiming{{}, {}, false});
    ocpp::type::AuthorizationData card;
    card.idTag = "CARD1";
    card.status = 0;
    sm.OnV2GStateChanged(1);                 // RFIDNeeded
    sm.AuthorizeByCache(card, false, false); // RFIDCheckOk
    sm.Deauthorize(ocpp::type::Reason{4});   // RFIDCheckOk, RFIDNeeded
    sm.signalTagRejected();                  // RFIDCheckNok, RFIDNeeded
    sm.OnV2GStateChanged(0);                 // RFIDNotNeeded
    // RFIDNeeded is 7, RFIDCheckOk 9, RFIDCheckNok 10 and RFIDNotNeeded 26. The 9 appears twice in
    // a row, once for the authorization and once for the stop, so equal neighbours must not be
    // merged on the way.
    EXPECT_EQ(received(7), (QList<uint>{7, 9, 9, 7, 10, 7, 26}));
}

} // namespace
