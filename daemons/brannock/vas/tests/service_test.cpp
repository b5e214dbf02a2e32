// The service object in its own thread with the V2G key on a SoftHSM token: TLS on the
// powerline address only, plain HTTP on loopback, start and stop with their warnings, the
// trouble code when the key is missing, and a request that outlives a stop. Fixed ports: the
// binary runs in a network namespace of its own.
#include "vas/http/cILFHttpServer.h"
#include "vas/service/cILFServices.h"

#include "KeysmithTest.h"
#include "core/store/cDatabase.h"

#include "clients/branding/cBranding.h"
#include "keysmith/CSecureStorage.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// SetUpTestSuite() puts this address on the loopback interface, the service gets it as its
// powerline address, and the clients connect to it. A connection that arrives at another local
// address, such as ::1, is refused in TLS mode.
const char* const kPowerline = "fd00::5";
// Path as the station knows it. It goes through station::qpath() before a file is touched, as does
// the certificate's path below.
const QString kKey = QStringLiteral("/media/persistence/secrets/V2GPE/v2g_privatekey.encr");
const QString kCertificate = QStringLiteral("/media/persistence/secrets/V2GPE/v2g_x509.encr");

// What a finished program left behind. The exit code is -1 unless the program ended normally, so a
// crash cannot pass for a 0.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
};

Outcome run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Ends the program's standard input once the data is written. curl with "@-" reads until that
    // end and would otherwise wait for more.
    process.closeWriteChannel();
    EXPECT_TRUE(stationtest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

class Service : public ::testing::Test
{
protected:
    // Runs once for all tests of the suite. The order counts: the token and its scratch root come
    // first, then the directories and the module link, and only then the key and the certificate
    // that is signed with it.
    static void SetUpTestSuite()
    {
        stationtest::station();
        token = new keysmithtest::SoftHsmToken();
        stationtest::ScratchRoot& root = token->root();
        ASSERT_TRUE(token->ok());
        root.makeDir(QStringLiteral("/usr/lib"));
        root.makeDir(QStringLiteral("/media/persistence/secrets/V2GPE"));
        // Code that looks for the OP-TEE PKCS#11 library under the scratch root finds the SoftHSM
        // module under that name.
        QFile::link(keysmithtest::softHsmModule(), root.file(QStringLiteral("/usr/lib/libckteec.so.0")));
        root.makeDir(QStringLiteral("/media/persistence/config/branding"));
        root.writeFile(QStringLiteral("/media/persistence/config/branding/featurelist.json"),
                       R"([{"feature":"V2G_VAS","enabled":true}])");
        // Comes after the feature list is written, so that a branding object made from here on
        // finds V2G_VAS enabled.
        delete cBranding::instance().data();

        CSecureStorage storage(CSecureStorage::TrustedExecution);
        // The paths stay in named byte arrays because the calls below take bare pointers into
        // them.
        const QByteArray key = station::qpath(kKey).toLocal8Bit();
        const QByteArray certificate = station::qpath(kCertificate).toLocal8Bit();
        ASSERT_TRUE(storage.GenerateNewKey(key.constData(), nullptr, false, "v2g"));
        CSRFields fields;
        fields.Country = "DE";
        fields.CommonName = "localhost";
        ASSERT_TRUE(storage.CreateSelfSignedCertificate(fields, key.constData(), certificate.constData()));

        // The powerline interface's address, on loopback of this namespace.
        ASSERT_EQ(run("ip", {"-6", "addr", "add", QString(kPowerline) + "/128", "dev", "lo", "nodad"}).exitCode, 0);
    }
    static void TearDownTestSuite()
    {
        delete token;
        token = nullptr;
    }

    // Builds a new service for each test. Poll interval and error connection are set while the
    // object still belongs to this thread. After moveToThread() the tests reach its slots through
    // inService().
    void SetUp() override
    {
        services = new cILFServices(&db, "00:01:87:0a:0b:0c", kPowerline);
        services->setPollInterval(100);
        // The direct connection runs the lambda in the thread that emits. An error raised inside a
        // start is therefore already in the list when the blocking start() returns.
        QObject::connect(services, &cILFServices::signalNewError, services,
                         [this](cErrorHandler::eErrorId id) { errors.append(int(id)); }, Qt::DirectConnection);
        services->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("ILFServices"));
        thread.start();
    }
    // Takes the service down in the reverse order: the object is deleted in its own thread while
    // that thread still handles events, and only then does the thread end. The last call carries
    // out deleteLater() requests left in this thread, which has no running event loop to do it
    // between tests.
    void TearDown() override
    {
        QMetaObject::invokeMethod(services, [this] { delete services; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs a slot in the service thread and waits for it.
    void inService(const std::function<void()>& f)
    {
        // Blocks until f has returned, so the test can look at the results at once. It must not be
        // called from the service thread itself, which would then wait for itself for ever.
        QMetaObject::invokeMethod(services, f, Qt::BlockingQueuedConnection);
    }
    void start(bool tls) { inService([=] { services->startHTTPServer(tls); }); }
    void stop() { inService([=] { services->stopHTTPServer(); }); }

    QString certificate() const { return station::qpath(kCertificate); }
    // curl as the vehicle: the station's certificate as the only CA, the name resolved to
    // the given local address.
    Outcome curl(const QString& address, const QStringList& extra, const QByteArray& input = {}, double seconds = 5)
    {
        // --resolve keeps "localhost" in the URL, so the certificate's name still matches, while
        // the connection goes to the given address: with "::1" it is made to [::1]:60918. The
        // extra arguments come last, so a --next among them begins a request without the options
        // set here.
        return run("curl", QStringList{"-sS", "--max-time", QString::number(seconds), "--cacert", certificate(), "--resolve",
                                       QStringLiteral("localhost:60918:[%1]").arg(address)}
                               + extra,
                   input);
    }
    // Sends the parts one by one, gapMs apart, over a single TLS connection and returns the
    // client's JSON report, whose "data" holds what the server answered.
    QJsonObject node(const QStringList& parts, int gapMs)
    {
        const QJsonObject options{{"host", kPowerline}, {"port", 60918}, {"ca", certificate()},
                                  {"parts", QJsonArray::fromStringList(parts)}, {"gapMs", gapMs}, {"waitMs", 1200}};
        const Outcome r = run("node", {QString(VAS_TEST_DATA) + "/tls_client.js",
                                   QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))});
        return QJsonDocument::fromJson(r.out).object();
    }

    // Shared by all tests of the suite together with the key and certificate files, so a test that
    // moves one of these has to put it back.
    static keysmithtest::SoftHsmToken* token;
    // New for each test, so no stored value carries over. As a member it outlives the service,
    // which TearDown() deletes.
    cDatabase db;
    QThread thread;
    cILFServices* services = nullptr;
    QList<int> errors;
};

keysmithtest::SoftHsmToken* Service::token = nullptr;

const QString kVersion = QStringLiteral("https://localhost:60918/v2gExt/ilf/version");

TEST_F(Service, TlsOnThePowerlineAddressOnly)
{
    stationtest::LogCapture log;
    start(true);
    EXPECT_TRUE(log.contains("[cILFServices] Start VAS Server with TLS mode enabled"));
    EXPECT_TRUE(log.contains("[cILFServices] ILF VAS rest server is now running"));
    EXPECT_TRUE(db.getVasAvailable());
    const Outcome version = curl(kPowerline, {kVersion});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, R"({"EVSEversion":"1.3.0"})");

    const Outcome other = curl("::1", {kVersion}, {}, 0.5);
    EXPECT_NE(other.exitCode, 0);
    EXPECT_TRUE(other.out.isEmpty()) << other.out.constData();
    // The line comes from the server's side and may be logged only after curl has gone, hence the
    // wait.
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains("[CRestServerEx] Connection at another local address refused"); }, 2000));

    // A chunked POST and a GET on one kept-alive connection.
    const Outcome both = curl(kPowerline, {"-H", "Transfer-Encoding: chunked", "-H", "Content-Type: application/json",
                                       "--data-binary", "@-", "https://localhost:60918/v2gExt/ilf/vin", "--next", "-sS",
                                       "--cacert", certificate(), "--resolve",
                                       QStringLiteral("localhost:60918:[%1]").arg(kPowerline), kVersion},
                          R"({"vin":"WVWZZZ1JZXW000001"})");
    // curl prints both bodies one after the other, in the order of the requests. The TLS options
    // are repeated after --next because it resets them.
    EXPECT_EQ(both.out, QByteArray("PostVINRequest: Success") + R"({"EVSEversion":"1.3.0"})");
    EXPECT_EQ(db.getEVVin().getVin(), "WVWZZZ1JZXW000001");
    // One connection for the first version request and one for the POST and GET together. A third
    // would mean that the connection was not kept alive; the refused one is not counted.
    EXPECT_EQ(log.count("[CRestServerEx] ServerTASK Got new connection"), 2);

    // A chunk cut across two TLS records.
    const QByteArray body = R"({"vin":"WVWZZZ1JZXW000002"})";
    // The chunk size 1b is hexadecimal for 27, the length of the body. The first part ends after
    // 10 of these bytes, and the other 17 follow 150 ms later with the closing chunk.
    const QByteArray head = "POST /v2gExt/ilf/vin HTTP/1.1\r\nHost: ev\r\nTransfer-Encoding: chunked\r\n\r\n1b\r\n";
    const QJsonObject split = node({QString::fromLatin1(head + body.left(10)),
                                    QString::fromLatin1(body.mid(10) + "\r\n0\r\n\r\n")},
                                   150);
    EXPECT_TRUE(split.value("data").toString().endsWith("PostVINRequest: Success")) << split.value("data").toString().toStdString();
    EXPECT_EQ(db.getEVVin().getVin(), "WVWZZZ1JZXW000002");
    stop();
}

TEST_F(Service, StartAndStopTwiceWarnOnce)
{
    stationtest::LogCapture log;
    start(true);
    start(true);
    // The first start is silent and the second only warns. The two stops below behave alike: one
    // stops the server, the other warns.
    EXPECT_EQ(log.count("[cILFServices] Already VAS server started!!!"), 1);
    stop();
    stop();
    EXPECT_EQ(log.count("[cILFServices] Already VAS server stopped!!!"), 1);
    EXPECT_EQ(log.count("[cILFServices] Stop VAS Server"), 1);
    EXPECT_NE(curl(kPowerline, {kVersion}, {}, 0.5).exitCode, 0) << "no longer accepting";
    // The listening socket is reused on the next start.
    start(true);
    EXPECT_EQ(curl(kPowerline, {kVersion}).out, R"({"EVSEversion":"1.3.0"})");
    stop();
}

TEST_F(Service, PlainHttpOnLoopbackOnly)
{
    start(false);
    EXPECT_TRUE(errors.isEmpty());
    const Outcome plain = run("curl", {"-sS", "--max-time", "5", "http://127.0.0.1:60918/v2gExt/ilf/version"});
    EXPECT_EQ(plain.out, R"({"EVSEversion":"1.3.0"})");
    // Without --fail curl exits with 0 even on an HTTP error status, so a non-zero code means that
    // no HTTP answer came at all.
    EXPECT_NE(run("curl", {"-sS", "--max-time", "5", QStringLiteral("http://[%1]:60918/v2gExt/ilf/version").arg(kPowerline)})
                  .exitCode,
              0);
    stop();
    EXPECT_NE(run("curl", {"-sS", "--max-time", "5", "http://127.0.0.1:60918/v2gExt/ilf/version"}).exitCode, 0);
}

TEST_F(Service, MissingKeyReportsTheErrorAndAStopAndStartRetries)
{
    const QString key = station::qpath(kKey);
    ASSERT_TRUE(QFile::rename(key, key + ".away"));
    stationtest::LogCapture log;
    start(true);
    EXPECT_EQ(errors, QList<int>{20});
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains("[cILFServices] ILF VAS rest server failed to start"));
    // The flag is set although the server failed to start, so it does not tell whether the server
    // is running.
    EXPECT_TRUE(db.getVasAvailable());
    EXPECT_NE(curl(kPowerline, {kVersion}, {}, 0.5).exitCode, 0);
    start(true);
    EXPECT_EQ(errors.size(), 1) << "a second start without a stop is refused";

    // The key is back before the retry, and in place for the tests that follow.
    ASSERT_TRUE(QFile::rename(key + ".away", key));
    // The failed start still counts as started; without this stop the next start would be refused
    // like the second one above.
    stop();
    start(true);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(curl(kPowerline, {kVersion}).out, R"({"EVSEversion":"1.3.0"})");
    stop();
}

TEST_F(Service, ResetClearsTheFlagAndTheValues)
{
    start(true);
    // The answer names a missing parameter, yet the charge level that was sent is stored, as the
    // next check shows.
    ASSERT_EQ(curl(kPowerline, {"--data-binary", R"({"Soc":55})", "https://localhost:60918/v2gExt/bap/powerStatus"}).out,
              "PostPowerStatus: MissingParameter");
    ASSERT_EQ(db.getEVPowerStatus().getSoc(), 55);
    inService([this] { services->handleV2GTimerChargingState(true); });
    inService([this] { services->resetVASValues(); });
    EXPECT_FALSE(db.getVasAvailable());
    // A reset value is not always -1: the charge level goes back to that, while the number of
    // phases reads 3.
    EXPECT_EQ(db.getEVPowerStatus().getSoc(), -1);
    EXPECT_EQ(db.getEVChargeParam().getEVNumCurrentPhases(), 3);
    stop();
}

TEST_F(Service, StopDuringARequestStillAnswersIt)
{
    start(true);
    int blocks = 0;
    QObject::connect(services->getHandler(), &cILFHttpServer::signalVASTLSProxyClientMessage, services->getHandler(),
                     [&] { ++blocks; });
    const QByteArray body = R"({"vin":"WVWZZZ1JZXW000003"})";
    QProcess client;
    // The first part holds the header and the whole 27-byte chunk, but the request ends only with
    // the zero chunk 400 ms later.
    const QJsonObject options{
        {"host", kPowerline}, {"port", 60918}, {"ca", certificate()}, {"gapMs", 400}, {"waitMs", 1000},
        {"parts", QJsonArray{QString::fromLatin1("POST /v2gExt/ilf/vin HTTP/1.1\r\nHost: ev\r\nTransfer-Encoding: "
                                                 "chunked\r\n\r\n1b\r\n" + body + "\r\n"),
                             QStringLiteral("0\r\n\r\n")}}};
    client.start("node", {QString(VAS_TEST_DATA) + "/tls_client.js",
                          QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))});
    // From here the handler has seen the body while the request is still open. The stop has to
    // fall into the gap before the zero chunk, or it would not meet a request in progress.
    ASSERT_TRUE(stationtest::waitFor([&] { return blocks == 1; }, 5000));
    stop();
    ASSERT_TRUE(stationtest::waitFor([&] { return client.state() == QProcess::NotRunning; }, 10000));
    const QJsonObject result = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    EXPECT_TRUE(result.value("data").toString().endsWith("PostVINRequest: Success")) << result.value("data").toString().toStdString();
    EXPECT_EQ(db.getEVVin().getVin(), "WVWZZZ1JZXW000003");
    EXPECT_NE(curl(kPowerline, {kVersion}, {}, 0.5).exitCode, 0) << "no new connection after the stop";
}

} // namespace
