// The system operations over HTTP: the daemon's HTTP side in the test process with a real store,
// curl as the client (real multipart and URL-encoded forms), nginx as the front end of the SSH
// port, the stand-in as the system controller and the peer fakes as the co-processor and the
// charge authorization daemon. Every log line of the run is kept and searched for the secrets
// the tests sent.

#include "core/UploadForm.h"
#include "core/cOpenAPIHandler.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"
#include "Owners.h"
#include "SchemaCheck.h"

#include <standin/StandinClient.h>
#include <station/runtime.h>
#include <stationtest/DaemonRunner.h>
#include <stationtest/LogCapture.h>
#include <stationtest/NginxFront.h>
#include <stationtest/Process.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

#include <atomic>
#include <memory>

namespace {

const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kProtection = QStringLiteral("de.Velmora.sysCtrl.ProtectionController");
const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");

// Every secret a test sends; none may show in any log line or in the stand-ins' output.
const QStringList kSecrets{QStringLiteral("Old-Secret-4711"), QStringLiteral("New-Secret-0815"),
                           QStringLiteral("PukAbCd9731"),     QStringLiteral("Pw&with=odd chars"),
                           QStringLiteral("Tech-Pass-2468"),  QStringLiteral("pukWrong5555")};

// Set in the environment's SetUp and freed in its TearDown, so it spans the whole run, while the
// fixture's own log lives for one test. The secrets check needs the lines of the whole run.
stationtest::LogCapture* g_log = nullptr;

class SecretsNeverLogged : public ::testing::Environment
{
public:
    // googletest calls this before the first test, so lines written by the first fixture's SetUp
    // are captured too.
    void SetUp() override { g_log = new stationtest::LogCapture; }
    void TearDown() override
    {
        // The lines are joined into one text so that a single search per secret covers log and
        // process output alike. This has to happen before g_log is deleted below.
        const QString everything = g_log->lines().join(QLatin1Char('\n')) + outside().output() + fakes().output();
        for (const QString& secret : kSecrets)
            EXPECT_FALSE(everything.contains(secret)) << "logged: " << qPrintable(secret);
        // The PUK of the validity route travels in the path; the path is never logged either.
        EXPECT_FALSE(everything.contains(QLatin1String("puk/validity/"))) << qPrintable(g_log->dump());
        delete g_log;
        g_log = nullptr;
    }
};
// Registered while static objects are initialised, since this source has no main() of its own to
// do it in. googletest takes ownership of the environment and deletes it, so the pointer must not
// be deleted here. It is kept just to have something to initialise, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kSecretsCheck = ::testing::AddGlobalTestEnvironment(new SecretsNeverLogged);

bool registered(standin::StandinClient& sim, const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    return sim.setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

// What curl saw of one HTTP answer. The reason phrase is kept apart from the status because
// several operations answer the same status for different causes, for example the two kinds of 422
// on a password change.
struct Reply
{
    // Stays 0 when curl got no answer: its write-out is then 000 or missing, and both read as 0,
    // which matches no expected status.
    int status = 0;
    QByteArray reason;
    QByteArray body;
    // A body that is not JSON gives a null document, whose object() and array() are empty. A
    // comparison with a non-empty document then fails as an ordinary expectation.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// curl runs beside the event loop that serves it; its output is the head, the body and the
// status on a line of its own.
Reply curl(const QStringList& arguments)
{
    QProcess process;
    // With -i the head comes before the body in the same output, which is where the reason phrase
    // is read from. The write-out adds a newline and the status after the body, so the end of the
    // body can be found even when it has no newline itself.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("-w"),
                                                      QStringLiteral("\n%{http_code}"), QStringLiteral("--max-time"),
                                                      QStringLiteral("15")}
                                              + arguments);
    // waitFor is used and not QProcess::waitForFinished, which would block the thread whose event
    // loop has to answer this very request. The 20 s limit lies above curl's own 15 s, so a
    // request without an answer normally ends with curl giving up and still yields a Reply.
    const bool done = stationtest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
    EXPECT_TRUE(done) << "curl hung: " << qPrintable(arguments.join(QLatin1Char(' ')));
    const QByteArray out = process.readAllStandardOutput();
    // The last newline is the one the write-out added; the body may contain others. For a body of
    // {} the output ends in "{}", a newline and "200", so everything left of the cut is head and
    // body, and the rest is the status.
    const int cut = out.lastIndexOf('\n');
    const QByteArray whole = out.left(cut);
    // The first blank line ends the head. Searching from the front matters because a body may hold
    // blank lines of its own.
    const int headEnd = whole.indexOf("\r\n\r\n");
    const QByteArray statusLine = whole.left(whole.indexOf("\r\n"));
    Reply reply;
    // Taken from the write-out and not from the head: curl reports the final status there, even if
    // an interim answer such as 100 Continue came first.
    reply.status = out.mid(cut + 1).toInt();
    // The reason is everything after the second blank of the status line, so it may contain blanks
    // itself. In "HTTP/1.1 400 BAD REQUEST" the blanks are at 8 and 12, and the text from 13 on is
    // "BAD REQUEST".
    reply.reason = statusLine.mid(statusLine.indexOf(' ', statusLine.indexOf(' ') + 1) + 1);
    reply.body = headEnd < 0 ? QByteArray() : whole.mid(headEnd + 4);
    return reply;
}

// Turns recorded calls into one compact JSON text per call, for example [1] or ["a","b"].
// Comparing the whole list checks the number of calls, their order, and the types and values of
// the arguments in one expectation; an empty list means that no call was made.
QStringList argsOf(const QJsonArray& calls)
{
    QStringList texts;
    for (const QJsonValue& call : calls)
        texts << QString::fromUtf8(QJsonDocument(call.toObject().value(QLatin1String("args")).toArray()).toJson(QJsonDocument::Compact));
    return texts;
}

// One daemon HTTP side with a fresh store for each test, on a port of its own. Tests describe the
// outside world with reply(), fail() and silence(), send requests with call() or json(), and then
// look at emitted, the log, the store and calls().
class SystemOps : public ::testing::Test
{
protected:
    // The order matters: bus names first, so the handler and the server start with their peers
    // present; then the call records are cleared; then the signals are connected before the server
    // can take a request. Names that an earlier test took off the bus come back here, so a test
    // may end with one of these three unregistered.
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(fakes().isRunning());
        ASSERT_TRUE(registered(outside(), kSystemController, true));
        ASSERT_TRUE(registered(fakes(), QStringLiteral("de.Velmora.RPMessage"), true));
        ASSERT_TRUE(registered(fakes(), kPermira, true));
        ASSERT_TRUE(outside().clearCalls());
        ASSERT_TRUE(fakes().clearCalls());
        handler = QSharedPointer<cOpenAPIHandler>::create(store);
        record();
        // Port 0 lets the system choose a free one, so runs side by side do not collide. url()
        // asks the server for the number it got.
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, 0);
        server->run();
        ASSERT_TRUE(server->isListening());
        // Drops what start-up logged, so that a later contains() finds lines written by the test's
        // own requests.
        log.clear();
    }
    void TearDown() override
    {
        server.reset();
        for (const QString& member : scripted)
            outside().replyDefault(member.section(QLatin1Char(' '), 0, 0), member.section(QLatin1Char(' '), 1));
    }

    // The path is put in last, so percent escapes within it cannot be taken for a place marker of
    // the port's arg().
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(path); }
    // Sends a request with any method; extra holds further curl arguments such as headers or form
    // fields and goes before the URL.
    Reply call(const char* method, const char* path, QStringList extra = {})
    {
        return curl(QStringList{QStringLiteral("-X"), QLatin1String(method)} + extra + QStringList{url(QLatin1String(path))});
    }
    // Sends the body with --data-binary, which passes it on unchanged, and names the content type,
    // since curl would otherwise declare a URL-encoded form. curl reads a value that starts with @
    // as a file name, so this helper suits JSON text, not arbitrary bytes.
    Reply json(const char* method, const char* path, const QByteArray& body)
    {
        return call(method, path,
                    {QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                     QString::fromUtf8(body)});
    }
    // Scripted answers of the stand-in, put back after the test.
    void reply(const QString& interface, const char* member, const QVariantList& values)
    {
        // An ASSERT in a helper leaves the helper, not the test: the failure is recorded, the test
        // goes on, and the member is not listed for TearDown. The listing below joins interface
        // and member with one blank, which TearDown splits again; neither D-Bus name can contain a
        // blank.
        ASSERT_TRUE(outside().replyWith(interface, QLatin1String(member), values));
        scripted << interface + QLatin1Char(' ') + QLatin1String(member);
    }
    // Makes the peer answer with a D-Bus error. This differs from reply() with false, which is a
    // valid answer that says no; several operations give the two a different status.
    void fail(const QString& interface, const char* member)
    {
        ASSERT_TRUE(outside().replyWithError(interface, QLatin1String(member), kFailed, QStringLiteral("refused")));
        scripted << interface + QLatin1Char(' ') + QLatin1String(member);
    }
    // Makes the peer take the call and leave it unanswered, so the caller's own time-out is what
    // ends it. Tests using this last for seconds.
    void silence(const QString& interface, const char* member)
    {
        ASSERT_TRUE(outside().replyNever(interface, QLatin1String(member)));
        scripted << interface + QLatin1Char(' ') + QLatin1String(member);
    }
    // Counts the calls since the last clearCalls(), not since the test began. Tests that loop over
    // cases clear the records in each round for that reason.
    int calls(const QString& interface, const char* member) { return outside().callCount(interface, QLatin1String(member)); }

    // Writes the handler's signals into emitted as "name value" in the order they were sent. Tests
    // compare the whole list, so an unexpected extra signal fails them as well as a missing one. A
    // signal that is not connected here stays invisible to that comparison, so a new one has to be
    // added.
    void record()
    {
        auto* h = handler.data();
        // Takes the signal as a member pointer, so one lambda serves all signals with a QString
        // argument, and flag does the same for bool. The handler is also the context object, so
        // the connection ends with it. The name is captured as a pointer, which is fine for the
        // string literals passed below.
        auto text = [this, h](void (cOpenAPIHandler::*signal)(QString), const char* name) {
            QObject::connect(h, signal, h, [this, name](const QString& v) { emitted << QLatin1String(name) + QLatin1Char(' ') + v; });
        };
        auto flag = [this, h](void (cOpenAPIHandler::*signal)(bool), const char* name) {
            QObject::connect(h, signal, h, [this, name](bool v) {
                emitted << QLatin1String(name) + QLatin1Char(' ') + QLatin1String(v ? "true" : "false");
            });
        };
        text(&cOpenAPIHandler::dateFormatChanged, "dateFormat");
        text(&cOpenAPIHandler::temperatureUnitChanged, "temperature");
        text(&cOpenAPIHandler::distanceUnitChanged, "distance");
        text(&cOpenAPIHandler::socTimeUnitChanged, "socTime");
        text(&cOpenAPIHandler::languageCodeChanged, "language");
        text(&cOpenAPIHandler::countrySelectedChanged, "country");
        text(&cOpenAPIHandler::SocketOutletConfigurationChange, "socketOutlet");
        flag(&cOpenAPIHandler::sigSystemLedAutomaticLuminosityEnabledChanged, "ledAuto");
        flag(&cOpenAPIHandler::powerSavingChanged, "powerSaving");
        flag(&cOpenAPIHandler::turnGroundMonitoringOnOff, "groundMonitoring");
        flag(&cOpenAPIHandler::sigSystemEnergyManagamentEnabledChanged, "cem");
        flag(&cOpenAPIHandler::systemUpdateAutoDownloadChanged, "autoDownload");
        flag(&cOpenAPIHandler::systemAutoUpdateChanged, "autoUpdate");
        flag(&cOpenAPIHandler::isOnboardingChanged, "onboarding");
        flag(&cOpenAPIHandler::isDisclaimerConfirmedChanged, "disclaimer");
        QObject::connect(h, &cOpenAPIHandler::sigSystemLedLuminosityChanged, h,
                         [this](int v) { emitted << QStringLiteral("ledLevel %1").arg(v); });
        // The time is turned into UTC before it is written, so the expected text does not depend
        // on the zone of the machine or on the form the time arrived in. The offset is a separate
        // argument and is recorded as sent.
        QObject::connect(h, &cOpenAPIHandler::updateSystemDateTimeSig, h, [this](const QDateTime& at, const QString& offset) {
            emitted << QStringLiteral("dateTime %1 %2").arg(at.toUTC().toString(Qt::ISODate), offset);
        });
        QObject::connect(h, &cOpenAPIHandler::deleteSystemErrorsSig, h, [this] { emitted << QStringLiteral("deleteErrors"); });
        QObject::connect(h, &cOpenAPIHandler::triggerActivity, h, [this] { emitted << QStringLiteral("activity"); });
    }

    // The order of these members is also their lifetime: they are destroyed from last to first, so
    // the server and the handler are gone before the store they were created with.
    stationtest::LogCapture log;
    cDatabase store;
    QSharedPointer<cOpenAPIHandler> handler;
    std::unique_ptr<cRestServerHandler> server;
    // Filled by record(). Tests that check several requests clear it between them or compare the
    // list accumulated so far.
    QStringList emitted;
    // One "interface member" entry for each answer changed on outside(), read by TearDown.
    QStringList scripted;
};

// ---- the upload form -----------------------------------------------------------------------

QByteArray part(const char* name, const char* value, const QByteArray& boundary = "XyZ")
{
    // Builds one part up to the line break after its value, without the closing delimiter. Parts
    // can thus be strung together, and the caller ends the body with "--XyZ--".
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The header name is known in two spellings, while the media type has to match in case and from
// the first character on. Blanks before the boundary are skipped, and a further parameter after it
// makes the header bad. The outcomes are kept apart because the route answers a wrong media type
// with 415 and a bad or absent header with 400.
TEST(UploadForm, ContentTypeDecidesBeforeTheBody)
{
    struct Case
    {
        const char* header;
        const char* value;
        pellworth::upload::sForm::eOutcome outcome;
        const char* path; // what the body's "file.path" reads as
    };
    using F = pellworth::upload::sForm;
    const QByteArray body = part("file.path", "/p/a.raucb") + "--XyZ--\r\n";
    // The last row shows how a value is cleaned. Without a matching boundary the value runs to the
    // end of the body: the path, a line break, "--XyZ--" and another line break. The line break
    // followed by two dashes is taken out, which leaves "XyZ--" and the last line break attached
    // to the path. An empty boundary still counts as parsed but yields no path.
    const Case cases[] = {
        {"Content-Type", "multipart/form-data; boundary=XyZ", F::PARSED, "/p/a.raucb"},
        {"content-type", "multipart/form-data;boundary=XyZ", F::PARSED, "/p/a.raucb"},
        {"Content-Type", "multipart/form-data;   boundary=XyZ", F::PARSED, "/p/a.raucb"},
        {"Content-Type", "multipart/form-data; boundary=XyZ; charset=utf-8", F::BAD_HEADER, ""},
        {"Content-Type", "multipart/form-data", F::BAD_HEADER, ""},
        {"Content-Type", "Multipart/form-data; boundary=XyZ", F::WRONG_MEDIA, ""},
        {"Content-Type", " multipart/form-data; boundary=XyZ", F::WRONG_MEDIA, ""},
        {"Content-Type", "application/json; charset=utf-8", F::WRONG_MEDIA, ""},
        {"CONTENT-TYPE", "multipart/form-data; boundary=XyZ", F::NO_HEADER, ""},
        {"Content-Type", "multipart/form-data; boundary=", F::PARSED, ""},
        // A boundary the body lacks: the whole body is one part, its tail stays in the value.
        {"Content-Type", "multipart/form-data; boundary=Other", F::PARSED, "/p/a.raucbXyZ--\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + ": " + c.value);
        const auto form = pellworth::upload::parse({{QLatin1String(c.header), QLatin1String(c.value)}}, body);
        EXPECT_EQ(form.outcome, c.outcome);
        // Checked for the refused headers too: their expected path is empty, so a refusal must not
        // leave a half-filled form behind.
        EXPECT_EQ(form.path, QLatin1String(c.path));
    }
}

// Three rules show in the expected values. A field sent twice keeps its last value, hence
// "second.raucb". A part that is not recognised leaves the earlier value alone, so the size stays
// 12 and not 99. A line break followed by two dashes is removed inside a value as well, which
// turns a path sent as /m/a, line break, --b into /m/ab.
TEST(UploadForm, FieldsByTheirExactDisposition)
{
    const QMap<QString, QString> headers{{QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=XyZ")}};
    const QByteArray body = part("file.name", "first.raucb") + part("file.content_type", "application/octet-stream")
        + part("file.path", "/m/a\r\n--b") + part("file.size", "12") + part("file.md5", "0a")
        + part("file.sha1", "1b") + part("file.name", "second.raucb")
        // Not a field: the disposition spelled otherwise, a name in other case, two blank lines
        // in the value.
        + "--XyZ\r\nContent-Disposition: form-data;name=\"file.size\"\r\n\r\n99\r\n"
        + "--XyZ\r\nContent-Disposition: form-data; name=\"FILE.MD5\"\r\n\r\nff\r\n"
        + "--XyZ\r\nContent-Disposition: form-data; name=\"file.sha1\"\r\n\r\na\r\n\r\nb\r\n" + "--XyZ--\r\n";
    const auto form = pellworth::upload::parse(headers, body);
    EXPECT_EQ(form.outcome, pellworth::upload::sForm::PARSED);
    EXPECT_EQ(form.name, QStringLiteral("second.raucb"));
    EXPECT_EQ(form.contentType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(form.path, QStringLiteral("/m/ab"));
    EXPECT_EQ(form.size, QStringLiteral("12"));
    EXPECT_EQ(form.md5, QStringLiteral("0a"));
    EXPECT_EQ(form.sha1, QStringLiteral("1b"));
    // Text ends at the first zero byte.
    QByteArray cut = part("file.name", "x.raucb");
    // The byte is appended on its own because the const char* arguments of part() end at a zero
    // and could not carry one. The path after it is well formed, so its absence from the result
    // comes from the zero byte alone.
    cut.append('\0');
    cut.append(part("file.path", "/after/zero"));
    EXPECT_TRUE(pellworth::upload::parse(headers, cut).path.isEmpty());
}

// Two separate checks: the path must lie directly in the folder once it is normalised, and the
// client's file name must end in .raucb. The stored path needs no extension, as b1 shows.
TEST(UploadForm, OnlyABundleDirectlyInTheUploadFolder)
{
    const QString folder = QStringLiteral("/media/persistence/upload");
    struct Case
    {
        const char* path;
        const char* name;
        bool accepted;
    };
    // In the fourth row /media/persistence/upload/../x.raucb becomes /media/persistence/x.raucb,
    // one level above the folder, so it is refused although it begins with the folder's text. The
    // uploads row shows that a common prefix is not enough either. In names single dots are fine,
    // while two in a row, a bare "raucb" and capitals in the extension are refused.
    const Case cases[] = {
        {"/media/persistence/upload/b1.raucb", "update.raucb", true},
        {"/media/persistence/upload//b1", "my.update.raucb", true},
        {"/media/persistence/upload/../upload/b1", "u.raucb", true},
        {"/media/persistence/upload/../x.raucb", "u.raucb", false},
        {"upload/../x.raucb", "u.raucb", false},
        {"/media/persistence/upload/sub/b1", "u.raucb", false},
        {"/media/persistence/uploads/b1", "u.raucb", false},
        {"/media/persistence/upload/", "u.raucb", false},
        {"/media/persistence/upload/b1", "u.RAUCB", false},
        {"/media/persistence/upload/b1", "a..b.raucb", false},
        {"/media/persistence/upload/b1", "../u.raucb", false},
        {"/media/persistence/upload/b1", "raucb", false},
        {"/media/persistence/upload/b1", "u.raucb.tar", false},
        {"/media/persistence/upload/b1", "", false},
        {"", "u.raucb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        pellworth::upload::sForm form;
        form.path = QLatin1String(c.path);
        form.name = QLatin1String(c.name);
        EXPECT_EQ(pellworth::upload::accepted(form, folder), c.accepted);
    }
}

// ---- update ------------------------------------------------------------------------------

TEST_F(SystemOps, UploadedBundleIsHandedOverPathFirst)
{
    // The folder goes through station::qpath, as the test must name the same place that the daemon
    // compares the path with; otherwise the first case could not give 200.
    const QString folder = station::qpath(QStringLiteral("/media/persistence/upload"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QString stored = folder + QStringLiteral("/0000000042");
    QFile(stored).open(QIODevice::WriteOnly);
    // Each -F makes curl add a real multipart part with a boundary that curl chooses, so the route
    // is tested with a header and a body that were not built by part().
    auto form = [](const QString& path, const QString& name) {
        return QStringList{QStringLiteral("-F"), QStringLiteral("file.name=") + name,
                           QStringLiteral("-F"), QStringLiteral("file.content_type=application/octet-stream"),
                           QStringLiteral("-F"), QStringLiteral("file.path=") + path,
                           QStringLiteral("-F"), QStringLiteral("file.size=0"),
                           QStringLiteral("-F"), QStringLiteral("file.md5=d41d8cd98f00b204e9800998ecf8427e"),
                           QStringLiteral("-F"), QStringLiteral("file.sha1=da39a3ee5e6b4b0d3255bfef95601890afd80709")};
    };
    struct Case
    {
        QString path;
        const char* name;
        int status;
    };
    // The first row is the one accepted. The next two fail by their path, one outside the folder
    // and one in a folder below it, and the last two by their name although the path is good.
    const Case cases[] = {
        {stored, "station-2.4.raucb", 200},
        {folder + QStringLiteral("/../x"), "station.raucb", 400},
        {folder + QStringLiteral("/sub/0000000042"), "station.raucb", 400},
        {stored, "station.RAUCB", 400},
        {stored, "a..b.raucb", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.name);
        // Cleared for each row: the calls of the accepted first row would otherwise still be there
        // when the refused rows expect none.
        ASSERT_TRUE(outside().clearCalls());
        EXPECT_EQ(call("POST", "/api/v2/system/update/uploaded", form(c.path, QLatin1String(c.name))).status, c.status);
        // The order of the two arguments is the point here: the stored path comes first and the
        // client's file name second. Both are strings, so a swap would pass any check of types.
        const QStringList handedOver = argsOf(outside().calls(kUpdate, QStringLiteral("swUploadFinished")));
        if (c.status == 200)
            EXPECT_EQ(handedOver, QStringList{QStringLiteral("[\"%1\",\"%2\"]").arg(c.path, QLatin1String(c.name))});
        else
            EXPECT_TRUE(handedOver.isEmpty());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("The file Path and extension are accepted")));
    EXPECT_TRUE(log.contains(QStringLiteral("either the path or file's extension are not correct")));
    // The bundle is left where it lies.
    EXPECT_TRUE(QFile::exists(stored));

    // The update controller refuses: a warning in the service log and 500.
    fail(kUpdate, "swUploadFinished");
    EXPECT_EQ(call("POST", "/api/v2/system/update/uploaded", form(stored, QStringLiteral("s.raucb"))).status, 500);
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg, QStringLiteral(" dbus call failed")));

    // Called by anything but a request: only the warning, with its one blank.
    ASSERT_TRUE(outside().clearCalls());
    // Goes through the generated base class, whose virtual function leads to the daemon's
    // operation, and so skips the HTTP server. No request object belongs to such a call, and the
    // operation has to notice that before it uses one.
    OpenAPI::OAIServerCodeGenApiHandler& operations = *handler;
    operations.postSystemUpdateUploaded({}, {}, {}, {}, {}, {});
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg,
                             QStringLiteral("QString, QString) request object nullptr")))
        << qPrintable(log.dump());
    // The warning alone would not show that the operation stopped there; nothing may reach the
    // update controller either.
    EXPECT_TRUE(argsOf(outside().calls(kUpdate, QStringLiteral("swUploadFinished"))).isEmpty());
}

TEST_F(SystemOps, UploadRefusedByItsContentType)
{
    // The body is well formed and carries its boundary, so any refusal below is due to the header
    // alone.
    const QByteArray body = part("file.name", "u.raucb") + part("file.path", "/media/persistence/upload/b") + "--XyZ--\r\n";
    struct Case
    {
        const char* header; // "Content-Type:" alone sends none
        int status;
    };
    // curl adds a content type of its own to a request with data. A header given with -H replaces
    // it whatever its case, and a name with nothing after the colon removes it. The daemon
    // therefore sees exactly the spelling in the row. The statuses follow the parser: 415 for
    // another media type, 400 for a bad header or none.
    const Case cases[] = {
        {"Content-Type: multipart/form-data; boundary=XyZ; charset=utf-8", 400},
        {"Content-Type: Multipart/form-data; boundary=XyZ", 415},
        {"content-type: text/plain; boundary=XyZ", 415},
        {"Content-Type:", 400},
        // Only the two spellings are looked for.
        {"CONTENT-TYPE: multipart/form-data; boundary=XyZ", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const QStringList extra{QStringLiteral("--data-binary"), QString::fromLatin1(body), QStringLiteral("-H"),
                                QLatin1String(c.header)};
        EXPECT_EQ(call("POST", "/api/v2/system/update/uploaded", extra).status, c.status);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("The header key is not found !")));
    // Counted over all the rows together, since no records are cleared in this test.
    EXPECT_EQ(calls(kUpdate, "swUploadFinished"), 0);
    // The upload route itself is not offered.
    EXPECT_EQ(call("POST", "/api/v2/system/update/upload").status, 404);
}

// Both operations wait for the controller's reply before they answer the client, so an error reply
// or silence from the controller becomes a 500 and not an early 200.
TEST_F(SystemOps, DownloadAndExecAnswerTheUpdateControllersReply)
{
    struct Case
    {
        const char* path;
        const char* member;
    };
    const Case cases[] = {{"/api/v2/system/update/download", "startPendingDownload"},
                          {"/api/v2/system/update/exec", "startUpdate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(call("POST", c.path).status, 200);
        // Counted before the refused request is sent, while exactly one call has been made.
        EXPECT_EQ(calls(kUpdate, c.member), 1);
        fail(kUpdate, c.member);
        EXPECT_EQ(call("POST", c.path).status, 500);
    }
    // Silence ends with the direct call's time-out, not the bus's 25 s.
    silence(kUpdate, "startUpdate");
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(call("POST", "/api/v2/system/update/exec").status, 500);
    // D-Bus waits 25 s by default. A bound of 10 s tells the shorter time-out from that default
    // and still leaves room on a slow machine.
    EXPECT_LT(took.elapsed(), 10000);
    ASSERT_TRUE(registered(outside(), kSystemController, false));
    EXPECT_EQ(call("POST", "/api/v2/system/update/download").status, 500);
}

// The two flags follow different rules. Auto-download is compared with the stored value, and a
// signal is sent on a change alone. Auto-update is passed on with each valid request, even when it
// repeats the last one, and the store waits for the controller to report it.
TEST_F(SystemOps, AutomaticFlags)
{
    // Sets a known start, so the first request with false is a repetition and must send no signal.
    store.SetSystemUpdateAutoDownloadEnabledStatus(false);
    EXPECT_EQ(json("PUT", "/api/v2/system/update/auto-download", R"({"enabled": false})").status, 200);
    EXPECT_TRUE(emitted.isEmpty());
    EXPECT_EQ(json("PUT", "/api/v2/system/update/auto-download", R"({"enabled": true})").status, 200);
    EXPECT_EQ(json("PUT", "/api/v2/system/update/auto-download", R"({"enabled": true})").status, 200);
    // Three requests, one signal: false equals the stored value, true changes it, and the second
    // true repeats it.
    EXPECT_EQ(emitted, QStringList{QStringLiteral("autoDownload true")});
    EXPECT_EQ(call("GET", "/api/v2/system/update/auto-download").json().object(), (QJsonObject{{"enabled", true}}));
    // A string is not taken for a bool. This route answers a malformed body with 404 and a fixed
    // text, while other setting routes use 400 or 422, so the status has to be looked up per
    // route.
    const Reply malformed = json("PUT", "/api/v2/system/update/auto-download", R"({"enabled": "yes"})");
    EXPECT_EQ(malformed.status, 404);
    EXPECT_EQ(malformed.body, "Content is malformed");

    emitted.clear();
    EXPECT_EQ(json("PUT", "/api/v2/system/update/auto-update", R"({"enabled": true})").status, 200);
    EXPECT_EQ(json("PUT", "/api/v2/system/update/auto-update", R"({"enabled": true})").status, 200);
    EXPECT_EQ(json("PUT", "/api/v2/system/update/auto-update", R"({})").status, 404);
    EXPECT_EQ(emitted, (QStringList{QStringLiteral("autoUpdate true"), QStringLiteral("autoUpdate true")}));
    // Only the update controller's reader writes the automatic-update flag.
    EXPECT_EQ(call("GET", "/api/v2/system/update/auto-update").json().object(), store.GetSwUpdateAutoUpdateJson());
    // Before any update information has been stored, the route answers an empty object and not an
    // error.
    EXPECT_EQ(call("GET", "/api/v2/system/update/info").body, "{}");

    // The release notes of both entries reach the client.
    cUpdateInfo info;
    info.lastUpdate.setVersion("1.0");
    info.lastUpdate.changeLog = "fixes";
    info.availableUpdate.setVersion("2.1");
    info.availableUpdate.changeLog = "later";
    store.SetSWUpdateInfo(info);
    // An entry with only a version and release notes is served with exactly those two members. The
    // notes are held as changeLog and appear in JSON as "changelog".
    const QJsonObject shown = call("GET", "/api/v2/system/update/info").json().object();
    EXPECT_EQ(shown.value("lastUpdate").toObject(), (QJsonObject{{"version", "1.0"}, {"changelog", "fixes"}}));
    EXPECT_EQ(shown.value("availableUpdate").toObject(), (QJsonObject{{"version", "2.1"}, {"changelog", "later"}}));
}

// ---- settings ----------------------------------------------------------------------------

TEST_F(SystemOps, SettingWritesAnswerAndEmitAsTheirChecksDecide)
{
    struct Case
    {
        const char* path;
        const char* body;
        int status;
        const char* reason; // checked when set
        // The complete list of signals for this request; empty for a refusal, since a refused
        // value must not reach the rest of the daemon.
        QStringList emitted;
    };
    // The rows run in order against one store, so of the accepted writes to a setting the last one
    // is what the checks after the loop see. The status for a bad body differs by route: 422 for
    // the date and time, 405 for the socket outlet, 404 or 400 elsewhere. Some routes use both:
    // for distance units a missing value gives 404 and an unknown one 400. The luminosity takes
    // 250 but refuses -1.
    const Case cases[] = {
        {"/api/v2/system/date-time", R"({"dateTime": "2026-05-04T10:20:30Z", "timeOffsetFromUtc": "+02:00"})", 200, nullptr,
         {"dateTime 2026-05-04T10:20:30Z +02:00"}},
        {"/api/v2/system/date-time", R"({"timeOffsetFromUtc": "+02:00"})", 422, "wrongFormat", {}},
        {"/api/v2/system/date-time", R"({"dateTime": "yesterday", "timeOffsetFromUtc": "+02:00"})", 422, "wrongFormat", {}},
        {"/api/v2/system/date-time/date-format", R"({"value": "dd.MM.yyyy"})", 200, nullptr, {"dateFormat dd.MM.yyyy"}},
        {"/api/v2/system/date-time/date-format", R"({"format": "dd.MM.yyyy"})", 404, nullptr, {}},
        {"/api/v2/system/temperature-units/selected", R"({"value": "Kelvin?"})", 200, nullptr, {"temperature Kelvin?"}},
        {"/api/v2/system/temperature-units/selected", R"({"value": "fahrenheit"})", 200, nullptr, {"temperature fahrenheit"}},
        {"/api/v2/system/temperature-units/selected", R"({"value": ""})", 404, nullptr, {}},
        {"/api/v2/system/distance-units/selected", R"({"value": "miles"})", 200, nullptr, {"distance miles"}},
        {"/api/v2/system/distance-units/selected", R"({"value": "Kilometer"})", 400, nullptr, {}},
        {"/api/v2/system/distance-units/selected", R"({})", 404, nullptr, {}},
        {"/api/v2/system/target-soc-time-units/selected", R"({"value": "relative"})", 200, nullptr, {"socTime relative"}},
        {"/api/v2/system/target-soc-time-units/selected", R"({"value": "hours"})", 400, nullptr, {}},
        {"/api/v2/system/target-soc-time-units/selected", R"({"value": ""})", 404, nullptr, {}},
        {"/api/v2/system/languages/selected", R"({"languageCode": "fr"})", 200, nullptr, {"language fr"}},
        {"/api/v2/system/languages/selected", R"({"languageCode": ""})", 404, nullptr, {}},
        {"/api/v2/system/countries/selected", R"({"countryCode": "AT"})", 200, nullptr, {"country AT"}},
        {"/api/v2/system/countries/selected", R"({"countryCode": ""})", 404, nullptr, {}},
        {"/api/v2/system/led/automatic-luminosity-enabled", R"({"enabled": false})", 200, nullptr, {"ledAuto false"}},
        {"/api/v2/system/led/automatic-luminosity-enabled", R"({"enabled": 1})", 400, nullptr, {}},
        {"/api/v2/system/led/luminosity", R"({"value": 0})", 200, nullptr, {"ledLevel 0"}},
        {"/api/v2/system/led/luminosity", R"({"value": 250})", 200, nullptr, {"ledLevel 250"}},
        {"/api/v2/system/led/luminosity", R"({"value": -1})", 400, nullptr, {}},
        {"/api/v2/system/led/luminosity", R"({"value": "7"})", 400, nullptr, {}},
        {"/api/v2/system/energy-saving", R"({"enabled": true})", 200, nullptr, {"powerSaving true"}},
        {"/api/v2/system/energy-saving", R"({})", 404, nullptr, {}},
        {"/api/v2/system/ground-monitoring", R"({})", 400, nullptr, {}},
        {"/api/v2/system/ground-monitoring", R"({"enabled": "false"})", 400, nullptr, {}},
        {"/api/v2/system/ground-monitoring", R"({"enabled": false})", 200, nullptr, {"groundMonitoring false"}},
        {"/api/v2/system/ground-monitoring", R"({"enabled": true})", 200, nullptr, {"groundMonitoring true"}},
        {"/api/v2/system/socket-outlet", R"({"lockActivation": "duringCharging"})", 200, nullptr, {"socketOutlet duringCharging"}},
        {"/api/v2/system/socket-outlet", R"({"lockActivation": "whenCableDetected"})", 200, nullptr,
         {"socketOutlet whenCableDetected"}},
        {"/api/v2/system/socket-outlet", R"({"lockActivation": "always"})", 405, nullptr, {}},
        {"/api/v2/system/socket-outlet", R"({})", 405, nullptr, {}},
        {"/api/v2/system/energy-management/enabled", R"({"enabled": true})", 200, nullptr, {"cem true"}},
        {"/api/v2/system/energy-management/enabled", R"({"on": true})", 400, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        // The fixture's list spans the whole test, so it is emptied for each row; otherwise
        // signals of earlier rows would be compared too.
        emitted.clear();
        const Reply r = json("PUT", c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        if (c.reason)
            EXPECT_EQ(r.reason, c.reason);
        // In this table each 404 means a malformed body. The text check also tells it from the 404
        // of a route that does not exist.
        if (c.status == 404)
            EXPECT_EQ(r.body, "Content is malformed");
        EXPECT_EQ(emitted, c.emitted);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg,
                             QStringLiteral("[cOpenApiHandler] putSystemDistanceUnitsSelected format wrong: \"Kilometer\"")));
    // Three settings are stored by the operation itself (the store keeps the units it knows).
    EXPECT_EQ(store.GetActualDefaultTempUnitJson(), (QJsonObject{{"value", "fahrenheit"}}));
    // "fr" and "AT" come from the accepted rows. The rows with an empty code come after them and
    // have to leave these values as they are.
    EXPECT_EQ(store.GetCurrentLanguageJson(), (QJsonObject{{"languageCode", "fr"}}));
    EXPECT_EQ(store.GetSelectedCountryJson(), (QJsonObject{{"countryCode", "AT"}}));
}

TEST_F(SystemOps, SettingReadsAndTheCountryWithoutContent)
{
    EXPECT_EQ(json("PUT", "/api/v2/system/languages/selected", R"({"languageCode": "nl"})").status, 200);
    EXPECT_EQ(call("GET", "/api/v2/system/languages/selected").json().object(), (QJsonObject{{"languageCode", "nl"}}));
    // "NoContent" is a marker value held in the country field. The read turns it into a 204 with
    // an empty body, so the marker itself does not reach the client.
    store.SetSelectedCountry(QStringLiteral("NoContent"));
    const Reply none = call("GET", "/api/v2/system/countries/selected");
    EXPECT_EQ(none.status, 204);
    EXPECT_TRUE(none.body.isEmpty());
    store.SetSelectedCountry(QStringLiteral("DE"));
    EXPECT_EQ(call("GET", "/api/v2/system/countries/selected").json().object(), (QJsonObject{{"countryCode", "DE"}}));
    // These depend on the fresh store's defaults, so the test asks just for a 200 with a JSON
    // object and leaves the values open.
    const char* const reads[] = {"/api/v2/system/date-time", "/api/v2/system/led/luminosity", "/api/v2/system/socket-outlet",
                                 "/api/v2/system/energy-saving/available", "/api/v2/system/ground-monitoring"};
    for (const char* path : reads) {
        SCOPED_TRACE(path);
        const Reply r = call("GET", path);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.json().isObject());
    }
}

// ---- information -------------------------------------------------------------------------

// The list is written from the entries themselves: each reads as its JSON form read into the
// API model did, over the date-time's kinds and edges and a status of no name.
TEST_F(SystemOps, TroubleCodesAsTheirJsonFormReads)
{
    using pellworth::Errors::data::cError;
    const QDate day(2026, 7, 2);
    // These two zones need the system's time zone data. The assertion below stops the test when
    // that is missing, before invalid times could be compared.
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone london("Europe/London");
    ASSERT_TRUE(berlin.isValid() && london.isValid());
    // The edges are the seconds and milliseconds, a negative offset of 5 h 30 min (-19800 s),
    // named zones in summer and winter, and years that leave four digits. 23:30 on the last day of
    // 9999 at -01:00 is 00:30 UTC in the year 10000, and the same clock time in UTC is already the
    // year 10000 in Berlin. The last entry is an invalid date-time.
    const QDateTime times[] = {
        QDateTime(day, QTime(3, 4, 5), Qt::UTC),
        QDateTime(day, QTime(3, 4, 5, 678), Qt::UTC),
        QDateTime(day, QTime(23, 59, 59, 999), Qt::OffsetFromUTC, 3600),
        QDateTime(day, QTime(0, 0), Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60)),
        QDateTime(day, QTime(12, 0), Qt::LocalTime),
        QDateTime(day, QTime(12, 0), berlin),
        QDateTime(QDate(2026, 1, 2), QTime(12, 0), london),
        QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, -3600),
        QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::UTC).toTimeZone(berlin),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(),
    };
    tErrorList list;
    int n = 0;
    for (const QDateTime& at : times) {
        // The code counts up, so each entry can be told from the others. The status alternates and
        // the third argument runs from 0 to 5, which spreads these values over the different
        // times.
        list.append(cError(0x401000 + n, n % 2 ? cError::passive : cError::active, n % 6, at));
        ++n;
    }
    // The cast makes a status value that the enumeration does not name, to see that the list still
    // reads as the model does. The time is the plain first one, so a difference here points at the
    // status.
    list.append(cError(0x2E, static_cast<cError::eErrorStatus>(7), 2, times[0]));
    store.SetErrorList(list);
    const QJsonArray answer = call("GET", "/api/v2/system/errors").json().array();
    // An assertion and not an expectation, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(answer.size(), list.size());
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // Built anew for each entry, so a field missing in one entry cannot keep the value of the
        // entry before. The entry's JSON form goes through the API model and back, which gives the
        // text the route has to match.
        OpenAPI::OAIError read;
        read.fromJsonObject(list[i].json());
        EXPECT_EQ(answer[i].toObject(), read.asJsonObject());
    }
}

TEST_F(SystemOps, TroubleCodesInStoreOrderAndTheirDeletion)
{
    EXPECT_EQ(call("GET", "/api/v2/system/errors").body, "[]");
    using pellworth::Errors::data::cError;
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The first and last entries share a code but differ in status and third argument. Both must
    // be served, in this order: the route neither sorts nor merges by code.
    tErrorList list{cError(0x40102A, cError::active, 4, at), cError(0x2E, cError::passive, 1, at),
                    cError(0x40102A, cError::passive, 2, at)};
    store.SetErrorList(list);
    QJsonArray expected;
    for (const cError& e : list)
        expected.append(e.json());
    EXPECT_EQ(call("GET", "/api/v2/system/errors").json().array(), expected);

    // No trouble-code daemon on the bus: nothing was deleted, and the client learns it.
    const QString faultwarden = QStringLiteral("de.tolvik.Faultwarden");
    ASSERT_TRUE(registered(fakes(), faultwarden, false));
    // The signal goes out before the outcome is known, which is why emitted has it although the
    // answer is 503. The store still holds its three entries, so the client is not shown an empty
    // list for a deletion that did not happen.
    const Reply away = call("DELETE", "/api/v2/system/errors");
    EXPECT_EQ(away.status, 503);
    EXPECT_EQ(away.json().object(), (QJsonObject{{"error", "serviceUnavailable"}, {"service", faultwarden}}));
    EXPECT_EQ(emitted, QStringList{QStringLiteral("deleteErrors")});
    EXPECT_EQ(store.GetErrorList().size(), 3);

    // With it, the answer comes once it has taken the purge.
    ASSERT_TRUE(registered(fakes(), faultwarden, true));
    EXPECT_EQ(call("DELETE", "/api/v2/system/errors").status, 200);
    // Exactly one call, although DELETE was sent twice: the first request found no owner of the
    // name and so left nothing behind to be delivered later.
    EXPECT_EQ(fakes().callCount(faultwarden, QStringLiteral("PurgeDTCs")), 1);
    // SetUp does not set the state of this name, so the test takes it off the bus again itself.
    ASSERT_TRUE(registered(fakes(), faultwarden, false));
}

TEST_F(SystemOps, InformationReadsPassTheStoreRecords)
{
    struct Case
    {
        const char* path;
        // A pointer to a const getter of the store, so each row names the record its route has to
        // pass on unchanged.
        QJsonObject (cDatabase::*record)() const;
    };
    const Case cases[] = {
        {"/api/v2/system/electronic-typeplate", &cDatabase::GetSystemElectronicTypeplateJson},
        {"/api/v2/system/device-temperatures", &cDatabase::GetDeviceTemperaturesJson},
        {"/api/v2/system/energy-meter", &cDatabase::GetSystemEnergyMeterJson},
        {"/api/v2/system/grid-related-information", &cDatabase::GetSystemGridJson},
        {"/api/v2/api-spec-version", &cDatabase::GetApiSpecVersionJson},
        {"/api/v2/system/onboarding", &cDatabase::GetIsOnboardingFinishedJson},
        {"/api/v2/system/enable-calibration-law/available", &cDatabase::GetSystemCalibrationLawAvailableJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A record may hold the current time (the meter's initial calibration date): it is
        // the record of before or of after the call.
        const QJsonObject before = (store.*c.record)();
        const Reply r = call("GET", c.path);
        const QJsonObject after = (store.*c.record)();
        EXPECT_EQ(r.status, 200);
        // Either record will do, since the time inside may move on between the two reads.
        // Comparing with just one of them would fail now and then.
        EXPECT_TRUE(r.json().object() == before || r.json().object() == after) << r.body.toStdString();
    }
    // A record the system controller has not sent yet lacks the model's required fields: no
    // document rather than one that breaks its schema.
    EXPECT_EQ(call("GET", "/api/v2/system/device-state").status, 204);
}

// A certificate the station holds is served decoded in its group; the empty slots of the
// store's record are left out, since a certificate without its text breaks the model.
TEST_F(SystemOps, CertificatesServeTheHeldOnesOnly)
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    // Makes a self-signed root certificate with a known subject, so no certificate file has to be
    // kept and none can expire. waitForFinished may block here, unlike for curl, because openssl
    // needs nothing from this process.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", "root.key", "-out", "root.pem", "-subj", "/CN=Served Root", "-days", "30"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().constData();
    QFile pem(dir.path() + "/root.pem");
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    EXPECT_EQ(call("GET", "/api/v2/system/certificates").json().object(), QJsonObject());

    // The name ends in a dash, while the record and the answer use the group "ocpp" without it.
    store.SetRootCertificate(QStringLiteral("ocpp-"), QString::fromUtf8(pem.readAll()));
    const Reply r = call("GET", "/api/v2/system/certificates");
    EXPECT_EQ(r.status, 200);
    const QJsonObject served = r.json().object();
    // The decoded text is read from the store and not written out here, so the test does not
    // depend on how the decoder lays it out. The check for the subject below makes sure that it is
    // not empty and belongs to this certificate.
    const QString decoded =
        store.GetSystemCertificatesJson().value("ocpp").toObject().value("rootCA").toObject().value("decoded").toString();
    EXPECT_TRUE(decoded.contains("CN=Served Root")) << decoded.toStdString();
    // Compares the whole document, so an empty slot, another group or any further member next to
    // the decoded text would fail.
    EXPECT_EQ(served, QJsonObject({{"ocpp", QJsonObject{{"rootCA", QJsonObject{{"decoded", decoded}}}}}}))
        << r.body.toStdString();
}

// What the routes serve validates against the REST models' schemas (ajv).
TEST_F(SystemOps, ServedDocumentsMatchTheirSchemas)
{
    using pellworth::Errors::data::cError;
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    store.SetErrorList({cError(0x40102A, cError::active, 4, at), cError(0x2E, cError::passive, 1, at)});
    // These answers steer two routes into documents of interest: a refused PUK gives the failure
    // statistic, and a reset that is not possible still gives a confirmation object. The
    // protection controller's four values have to be set as well, since the statistic is built
    // from them.
    reply(kProtection, "verifyPUK", {false});
    reply(kProtection, "getFailStatistic", {true, 2u, 5u, 300u});
    reply(kPower, "methIsfactoryResetPossible", {false});
    struct Case
    {
        const char* method;
        const char* path;
        const char* schema; // an array's entries are checked one by one
    };
    const Case cases[] = {
        {"GET", "/api/v2/api-spec-version", "OAIGet_api_spec_version_200_response"},
        {"GET", "/api/v2/system/errors", "OAIError"},
        {"GET", "/api/v2/system/energy-meter", "OAIEnergyMeter"},
        {"GET", "/api/v2/system/certificates", "OAICertificates"},
        {"GET", "/api/v2/system/grid-related-information", "OAIGridInformation"},
        {"GET", "/api/v2/system/update/progress", "OAIUpdateProgress"},
        {"GET", "/api/v2/system/languages/selected", "OAISelectedLanguage"},
        {"GET", "/api/v2/system/socket-outlet", "OAISocketOutletRead"},
        {"GET", "/api/v2/jwt/puk/validity/pukWrong5555", "OAIAuthenticationFail"},
        {"POST", "/api/v2/system/factory-reset/exec", "OAIConfirmed"},
        {"PUT", "/api/v2/system/onboarding", "OAIConfirmed"},
    };
    // Collects one compact JSON array per line, the schema's name and then the document, and hands
    // all of them over in a single call at the end.
    QByteArray lines;
    for (const Case& c : cases) {
        const QJsonDocument served = call(c.method, c.path).json();
        // A single document is wrapped in an array so that both kinds go through the same loop. An
        // answer without JSON becomes an empty object here and is checked like any other, so it
        // can only pass a schema that allows one.
        const QJsonArray documents = served.isArray() ? served.array() : QJsonArray{served.object()};
        EXPECT_FALSE(documents.isEmpty()) << c.path;
        for (const QJsonValue& document : documents)
            lines += QJsonDocument(QJsonArray{QLatin1String(c.schema), document}).toJson(QJsonDocument::Compact) + '\n';
    }
    expectSchemasHold(lines);
}

// Every route that answers JSON, as the store holds it at rest: what it serves validates against
// its model's schema (ajv), an array entry by entry; every answer with a document is checked.
TEST_F(SystemOps, EveryJsonRouteServesItsSchema)
{
    struct Route
    {
        const char* path;
        const char* schema;
    };
    // Pairs each route with the schema of its model. For a route that answers an array the schema
    // is that of one entry, since the entries are checked one at a time.
    const Route routes[] = {
        {"/api/v2/charging/direct-authorization", "OAIGet_charging_direct_authorization_200_response"},
        {"/api/v2/charging/free-charging", "OAIEnabled"},
        {"/api/v2/charging/last-started-session", "OAILastStartedSession"},
        {"/api/v2/charging/lifetime-stats", "OAIGet_charging_lifetime_stats_200_response"},
        {"/api/v2/charging/limits", "OAIChargingLimits"},
        {"/api/v2/charging/max-current-per-phase", "OAIMaxPhaseCurrent"},
        {"/api/v2/charging/max-current-per-phase/required", "OAIRequired"},
        {"/api/v2/charging/max-current-per-phase/selected", "OAIMaxPhaseCurrent"},
        {"/api/v2/charging/off-peak/available", "OAIAvailable"},
        {"/api/v2/charging/off-peak/enabled", "OAIEnabled"},
        {"/api/v2/charging/off-peak/plans", "OAIOffPeakTimeChargingPlans"},
        {"/api/v2/charging/off-peak/randomised-delay", "OAIRandomisedDelay"},
        {"/api/v2/charging/phase-type", "OAIPhaseType"},
        {"/api/v2/charging/phase-type/required", "OAIRequired"},
        {"/api/v2/charging/phase-type/selected", "OAIPhaseType"},
        {"/api/v2/charging/pvoptimization/mode", "OAIPvOptimizationModeRead"},
        {"/api/v2/charging/restrictions", "OAIChargingRestriction"},
        {"/api/v2/charging/state", "OAIChargingState"},
        {"/api/v2/charging/statistic", "OAIChargingSession"},
        {"/api/v2/charging/user-limit-current", "OAICurrent"},
        {"/api/v2/charging/user-limit-power", "OAIPower"},
        {"/api/v2/dashboard/charging-curve", "OAIChargingCurve"},
        {"/api/v2/api-spec-version", "OAIGet_api_spec_version_200_response"},
        {"/api/v2/jwt/login/attempt-status", "OAIAuthenticationFail"},
        {"/api/v2/jwt/puk/validity-status", "OAIAuthenticationFail"},
        {"/api/v2/productionmode", "OAIProdModeEnabled"},
        {"/api/v2/connection/eebus", "OAIEEBUSDevice"},
        {"/api/v2/connection/eebus/available", "OAIEEBUSDevice"},
        {"/api/v2/connection/eebus/paired", "OAIPairedEEBUSDevice"},
        {"/api/v2/connection/ethernet", "OAIEthernetRead"},
        {"/api/v2/connection/ethernet/connected", "OAIConnected"},
        {"/api/v2/connection/hotspot", "OAIHotspot"},
        {"/api/v2/connection/hotspot/connected-devices", "OAIConnectedDevice"},
        {"/api/v2/connection/hotspot/enabled", "OAIEnabled"},
        {"/api/v2/connection/lte/access-data", "OAIAccessDataDetail"},
        {"/api/v2/connection/lte/auto-network-connections/enabled", "OAIEnabled"},
        {"/api/v2/connection/lte/connect", "OAILteConnect"},
        {"/api/v2/connection/lte/connected", "OAIConnectedNetworkProvider"},
        {"/api/v2/connection/lte/enabled", "OAIEnabled"},
        {"/api/v2/connection/lte/network-connections/available", "OAINetworkProvider"},
        {"/api/v2/connection/lte/network-connections/selected", "OAINetworkProvider"},
        {"/api/v2/connection/lte/network-type", "OAILteNetworkType"},
        {"/api/v2/connection/lte/status", "OAILteStatus"},
        {"/api/v2/connection/modbus/enabled", "OAIEnabled"},
        {"/api/v2/connection/network/connected", "OAIConnected"},
        {"/api/v2/connection/ocpp", "OAIOcppConnectionRead"},
        {"/api/v2/connection/ocpp/allow-list-enabled", "OAIEnabled"},
        {"/api/v2/connection/ocpp/connected", "OAIConnected"},
        {"/api/v2/connection/ocpp/enabled", "OAIEnabled"},
        {"/api/v2/connection/ocpp/remote-start-charging-enabled", "OAIEnabled"},
        {"/api/v2/connection/ocpp/vehicle-connection-timeout", "OAIConnectionTimeout"},
        {"/api/v2/connection/plc/enabled", "OAIEnabled"},
        {"/api/v2/connection/rfid/enabled", "OAIEnabled"},
        {"/api/v2/connection/wlan-client/available", "OAIAccessPointShort"},
        {"/api/v2/connection/wlan-client/connected", "OAIAccessPoint"},
        {"/api/v2/connection/wlan/enabled", "OAIEnabled"},
        {"/api/v2/system/cable-detection", "OAICableDetectionStateRead"},
        {"/api/v2/system/certificates", "OAICertificates"},
        {"/api/v2/system/countries/selected", "OAICountry"},
        {"/api/v2/system/date-time", "OAIDateTimeInfo"},
        {"/api/v2/system/date-time/date-format", "OAIDateFormat"},
        {"/api/v2/system/date-time/time-format", "OAITimeFormat"},
        {"/api/v2/system/date-time/time-sources/selected", "OAITimeSource"},
        {"/api/v2/system/device-state", "OAIDeviceState"},
        {"/api/v2/system/device-temperatures", "OAIDeviceTemperatures"},
        {"/api/v2/system/disclaimer/confirmed", "OAIConfirmed"},
        {"/api/v2/system/distance-units/selected", "OAIDistanceUnit"},
        {"/api/v2/system/electronic-typeplate", "OAIElectronicTypeplate"},
        {"/api/v2/system/enable-calibration-law/available", "OAIAvailable"},
        {"/api/v2/system/enable-calibration-law/enable", "OAIEnabled"},
        {"/api/v2/system/energy-management/enabled", "OAIEnabled"},
        {"/api/v2/system/energy-meter", "OAIEnergyMeter"},
        {"/api/v2/system/energy-saving", "OAIEnabled"},
        {"/api/v2/system/energy-saving/available", "OAIAvailable"},
        {"/api/v2/system/errors", "OAIError"},
        {"/api/v2/system/geo-location", "OAIGeoLocation"},
        {"/api/v2/system/grid-related-information", "OAIGridInformation"},
        {"/api/v2/system/ground-monitoring", "OAIEnabled"},
        {"/api/v2/system/ground-monitoring/available", "OAIAvailable"},
        {"/api/v2/system/languages/selected", "OAISelectedLanguage"},
        {"/api/v2/system/led/automatic-luminosity-enabled", "OAIEnabled"},
        {"/api/v2/system/led/luminosity", "OAILuminosity"},
        {"/api/v2/system/onboarding", "OAIFinished"},
        {"/api/v2/system/relais-switch/enabled", "OAIEnabled"},
        {"/api/v2/system/relais-switch/state", "OAIRelaisSwitchStateRead"},
        {"/api/v2/system/socket-outlet", "OAISocketOutletRead"},
        {"/api/v2/system/target-soc-time-units/selected", "OAITargetSoCTimeUnit"},
        {"/api/v2/system/temperature-units/selected", "OAITemperatureUnit"},
        {"/api/v2/system/template-config/import", "OAIFinished"},
        {"/api/v2/system/template-config/last-import", "OAILastImport"},
        {"/api/v2/system/update/auto-download", "OAIEnabled"},
        {"/api/v2/system/update/auto-update", "OAIEnabled"},
        {"/api/v2/system/update/available", "OAIAvailable"},
        {"/api/v2/system/update/info", "OAIUpdateInfo"},
        {"/api/v2/system/update/progress", "OAIUpdateProgress"},
        {"/api/v2/system/user-config/import", "OAIFinished"},
        {"/api/v2/system/user-config/last-import", "OAILastImport"},
        {"/api/v2/system/v2g/country-codes", "OAICountryCodeGridSettings"},
        {"/api/v2/system/v2g/country-info", "OAIGet_v2g_country_info_200_response"},
        {"/api/v2/system/v2g/enabled", "OAIEnabled"},
        {"/api/v2/system/v2g/grid-configuration", "OAIV2GSettingsRead"},
        {"/api/v2/system/v2g/grid-regulations/available", "OAIAvailable"},
        {"/api/v2/system/v2g/grid-regulations/required", "OAIRequired"},
        {"/api/v2/system/v2g/grid-regulations/settings", "OAIV2GGridRegulationsRead"},
        {"/api/v2/rfid-cards", "OAIRfidCardKnown"},
        {"/api/v2/rfid-cards/last-read", "OAIRfidCardLastRead"},
        {"/api/v2/vehicles", "OAIVehicleRead"},
        {"/api/v2/vehicles/plugged", "OAIPluggedVehicle"},
    };
    // A station's local time is not UTC: its date-times carry their offset.
    const QByteArray zone = qgetenv("TZ");
    // Changes the zone of the whole process, and tzset() makes the C library take it up. Until it
    // is put back use EXPECT and not ASSERT: leaving the test early would keep Berlin time for the
    // tests that follow.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    QByteArray lines;
    int served = 0;
    for (const Route& route : routes) {
        const Reply r = call("GET", route.path);
        // Not offered (404), nothing to show yet (204), a scan started (202).
        if (r.status != 200)
            continue;
        const QJsonDocument document = r.json();
        EXPECT_FALSE(document.isNull()) << route.path << ": " << r.body.toStdString();
        const QJsonArray entries = document.isArray() ? document.array() : QJsonArray{document.object()};
        // An empty array adds no line, so such a route counts as served without a document being
        // checked.
        for (const QJsonValue& entry : entries)
            lines += QJsonDocument(QJsonArray{QLatin1String(route.schema), entry}).toJson(QJsonDocument::Compact) + '\n';
        ++served;
    }
    // Routes without a 200 are skipped above without a failure. This lower bound keeps the test
    // from passing when a large share of them stops answering.
    EXPECT_GT(served, 60);
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing. Testing isNull() restores the first case by removing TZ and the second by
    // setting it to empty again.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
    expectSchemasHold(lines);
}

// An entry of the SECC's country-code list without its code or with defaults that are missing or
// incomplete is left out: served, it would make the whole list break its schema.
TEST_F(SystemOps, CountryCodesLeaveOutEntriesTheListSchemaWouldRefuse)
{
    // A complete set of defaults, used for the good entries. The bad ones are derived from it, so
    // that each lacks one thing.
    const QJsonObject defaults{
        {"controlMode", 1}, {"droopOverFrequency", 5}, {"droopUnderFrequency", 5},
        {"enableBrandSpecificStartupMode", false}, {"enableLfsmO", true}, {"enableLfsmU", true},
        {"enableStartupFunctionForAllServices", false}, {"evseCountryInfo", "AT"}, {"evseServiceUnavailable", false},
        {"lowerFrequencyStartupCheck", 49.9}, {"lowerVoltageStartupCheck", 85}, {"maxAsymmetryLimit", 20},
        {"observationTimeStartupCheck", 60}, {"pfSet", 1.0}, {"qSet", 0.5}, {"thresholdOverFrequency", 50.2},
        {"thresholdOverVoltage1Fault", 110.5}, {"thresholdUnderFrequency", 49.8}, {"thresholdUnderVoltage1Fault", 85.5},
        {"timeOverVoltage1Fault", 1.5}, {"timeUnderVoltage1Fault", 1.5}, {"upperFrequencyStartupCheck", 50.1},
        {"upperVoltageStartupCheck", 110}};
    // Differs from the complete set by the missing "qSet" alone, which shows that a single absent
    // field is enough to leave the entry out.
    QJsonObject incomplete = defaults;
    incomplete.remove("qSet");
    // Five entries: AT complete, one without its code, DE without defaults, CH with incomplete
    // defaults, FR complete. Two remain, AT and FR. The good ones stand first and last, so
    // stopping at the first bad entry would lose FR and be noticed.
    const QJsonArray stored{QJsonObject{{"code", "AT"}, {"defaults", defaults}}, QJsonObject{{"defaults", defaults}},
                            QJsonObject{{"code", "DE"}}, QJsonObject{{"code", "CH"}, {"defaults", incomplete}},
                            QJsonObject{{"code", "FR"}, {"defaults", defaults}}};
    store.SetCountryCodeListDefaults(QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    const Reply reply = call("GET", "/api/v2/system/v2g/country-codes");
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QJsonArray served = reply.json().array();
    ASSERT_EQ(served.size(), 2) << reply.body.toStdString();
    EXPECT_EQ(served[0].toObject().value("code"), QJsonValue("AT"));
    EXPECT_EQ(served[1].toObject().value("code"), QJsonValue("FR"));
    // The defaults must come through whole, not just be present: all values are compared with
    // those that were stored.
    EXPECT_EQ(served[1].toObject().value("defaults").toObject(), defaults);
    QByteArray lines;
    for (const QJsonValue& entry : served)
        lines += QJsonDocument(QJsonArray{QStringLiteral("OAICountryCodeGridSettings"), entry}).toJson(QJsonDocument::Compact) + '\n';
    expectSchemasHold(lines);
}

// During a charge, the records the publishers send in their own form: the session's curve with
// a point, the lifetime figures and the device state are served valid against their schemas.
TEST_F(SystemOps, ChargeDocumentsServeTheirSchemas)
{
    // One point with the fields of all three phases. It carries the session number of the curve it
    // is put into below.
    const QByteArray point = R"({"sessionId": 7, "availableSelfGeneratedPower": 0, "currentEnergyCost": 0.3,)"
                             R"( "powerL1": 3.68, "powerL2": 3.68, "powerL3": 3.68, "powerLimitL1": 3.68,)"
                             R"( "powerLimitL2": 3.68, "powerLimitL3": 3.68, "powerLimitReasonL1": "user",)"
                             R"( "powerLimitReasonL2": "user", "powerLimitReasonL3": "user",)"
                             R"( "timestamp": "2026-12-18T10:00:30+01:00"})";
    // The store takes these records as JSON text, so the test goes through the same parsing as a
    // record from a publisher and does not fill in parsed values.
    store.SetChargingCurve(QString::fromUtf8(R"({"sessionId": 7, "startTime": "2026-12-18T10:00:00+01:00", "curvePoints": [)"
                                             + point + "]}"));
    store.SetChargingLifetimeStats(QStringLiteral(R"({"totalEnergy": 1234.5, "totalChargingTime": 3600})"));
    store.SetDeviceState(QStringLiteral(
        R"({"availableRom": 512.5, "usedRom": 100.25, "elapsedTimeSinceStart": 3600, "systemState": "charging"})"));
    struct Route
    {
        const char* path;
        const char* schema;
    };
    const Route routes[] = {
        {"/api/v2/dashboard/charging-curve", "OAIChargingCurve"},
        {"/api/v2/charging/lifetime-stats", "OAIGet_charging_lifetime_stats_200_response"},
        {"/api/v2/system/device-state", "OAIDeviceState"},
    };
    QByteArray lines;
    for (const Route& route : routes) {
        const Reply r = call("GET", route.path);
        // Must be 200 here: the same device-state route answers 204 while its record is
        // incomplete, and a skipped document would make the schema check meaningless.
        EXPECT_EQ(r.status, 200) << route.path << ": " << r.body.toStdString();
        lines += QJsonDocument(QJsonArray{QLatin1String(route.schema), r.json().object()}).toJson(QJsonDocument::Compact)
            + '\n';
    }
    expectSchemasHold(lines);
}

// ---- access ------------------------------------------------------------------------------

TEST_F(SystemOps, PasswordChanges)
{
    struct Case
    {
        const char* path;
        const char* body;
        QVariant checkReply;  // invalid: the default (false)
        QVariant updateReply;
        int status;
        const char* reason;
        // How often the power controller must have been asked to check and to update for this row.
        int checks, updates;
    };
    const QJsonArray oldPasswordError{QJsonObject{{"property", "oldPassword"}, {"error", "passwordInvalid"}}};
    // An empty old password is a value and is passed on to the check, while a missing one is a bad
    // request. An empty new password is refused without asking the controller. The two rows with
    // 422 differ in who said no: the check, with a JSON body naming the property, or the update,
    // with a reason phrase.
    const Case cases[] = {
        {"/api/v2/system/password/user", R"({"oldPassword": "Old-Secret-4711", "password": "New-Secret-0815"})", true, true, 200,
         "OK", 1, 1},
        {"/api/v2/system/password/technician", R"({"oldPassword": "", "password": "Tech-Pass-2468"})", true, true, 200, "OK",
         1, 1},
        {"/api/v2/system/password/user", R"({"oldPassword": "Old-Secret-4711", "password": ""})", true, true, 400,
         "BAD REQUEST", 0, 0},
        {"/api/v2/system/password/user", R"({"password": "New-Secret-0815"})", true, true, 400, "BAD REQUEST", 0, 0},
        {"/api/v2/system/password/technician", R"({"oldPassword": "Old-Secret-4711", "password": "New-Secret-0815"})", false,
         true, 422, "Unprocessable Entity", 1, 0},
        {"/api/v2/system/password/user", R"({"oldPassword": "Old-Secret-4711", "password": "New-Secret-0815"})", true, false,
         422, "Device not able to process the request", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        ASSERT_TRUE(outside().clearCalls());
        reply(kPower, "checkWebPasswd", {c.checkReply});
        reply(kPower, "updateWebPasswd", {c.updateReply});
        const Reply r = json("PUT", c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reason, c.reason);
        // A 422 without an update call means that the check said no, and only then does the body
        // name the old password.
        if (c.status == 422 && c.updates == 0)
            EXPECT_EQ(r.json().array(), oldPasswordError);
        EXPECT_EQ(calls(kPower, "checkWebPasswd"), c.checks);
        EXPECT_EQ(calls(kPower, "updateWebPasswd"), c.updates);
    }
    // The records were cleared at the start of each row, so these are the calls of the last row
    // alone: one check and one update for the user role.
    const QJsonArray check = outside().calls(kPower, QStringLiteral("checkWebPasswd"));
    const QJsonArray update = outside().calls(kPower, QStringLiteral("updateWebPasswd"));
    ASSERT_EQ(update.size(), 1);
    EXPECT_EQ(check.at(0).toObject().value("args").toArray(), (QJsonArray{"user", "Old-Secret-4711"}));
    // The update takes a third argument, the fixed text "rest", after the role and the new
    // password.
    EXPECT_EQ(update.at(0).toObject().value("args").toArray(), (QJsonArray{"user", "New-Secret-0815", "rest"}));

    // A power controller that refuses the check is no wrong old password: 502 with a JSON body,
    // and nothing is updated.
    const QByteArray change = R"({"oldPassword": "Old-Secret-4711", "password": "New-Secret-0815"})";
    // Names the service that failed and the kind of failure, so a client can tell a refusal by the
    // controller from a wrong password.
    const QJsonObject refusedBody{{"error", "writeRefused"}, {"service", kSystemController}};
    ASSERT_TRUE(outside().clearCalls());
    fail(kPower, "checkWebPasswd");
    const Reply refused = json("PUT", "/api/v2/system/password/user", change);
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(refused.json().object(), refusedBody);
    EXPECT_EQ(calls(kPower, "updateWebPasswd"), 0);

    // One that keeps the update unanswered: 504 after the call's time-out, other clients served
    // meanwhile.
    reply(kPower, "checkWebPasswd", {true});
    silence(kPower, "updateWebPasswd");
    // Started directly and not through curl(), which would wait for the answer: here the test has
    // to go on while this request is pending. Without -i the output is just the body, a newline
    // and the status.
    QProcess slow;
    slow.start(QStringLiteral("curl"), {"-s", "-X", "PUT", "-w", "\n%{http_code}", "--max-time", "20", "-H",
                                        "Content-Type: application/json", "--data-binary", QString::fromUtf8(change),
                                        url(QStringLiteral("/api/v2/system/password/user"))});
    // Waits until the update has reached the controller. Before that the request would be pending
    // for other reasons, and the next check would say nothing about a slow controller.
    ASSERT_TRUE(outside().waitForCalls(kPower, QStringLiteral("updateWebPasswd"), 1, 5000));
    EXPECT_EQ(call("GET", "/api/v2/api-spec-version").status, 200);
    // Together with the 200 just received this shows that the password change did not block the
    // server: another client was served while the first still waited.
    EXPECT_EQ(slow.state(), QProcess::Running) << "answered before the power controller's time ran out";
    // The limit of 15 s lies below curl's 20 s, so the end seen here is the daemon's answer and
    // not curl giving up.
    ASSERT_TRUE(stationtest::waitFor([&] { return slow.state() == QProcess::NotRunning; }, 15000));
    const QByteArray out = slow.readAllStandardOutput();
    const int cut = out.lastIndexOf('\n');
    EXPECT_EQ(out.mid(cut + 1).toInt(), 504) << out.constData();
    EXPECT_EQ(QJsonDocument::fromJson(out.left(cut)).object(),
              (QJsonObject{{"error", "noAnswer"}, {"service", kSystemController}}));

    ASSERT_TRUE(registered(outside(), kSystemController, false));
    const Reply away = json("PUT", "/api/v2/system/password/technician",
                            R"({"oldPassword": "Old-Secret-4711", "password": "New-Secret-0815"})");
    // A controller that is not on the bus is told apart from one that refuses (502) or stays
    // silent (504).
    EXPECT_EQ(away.status, 500);
    EXPECT_EQ(away.reason, "DBUS UNAVAILABLE");
    EXPECT_TRUE(log.contains(QStringLiteral("[cOpenAPIHandler] update technician password dbus unavailable")));
}

// Refuses every PUK and reports its statistic with three values instead of four.
class cShortStatisticPeer : public QDBusVirtualObject
{
public:
    // A virtual object has to implement this; the calls of this test do not need an interface
    // description.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Any other method, verifyPUK among them, is answered with false. That is what leads the
        // daemon on to ask for the statistic.
        if (message.member() == QLatin1String("getFailStatistic")) {
            ++statistics;
            connection.send(message.createReply(QVariantList{true, 2u, 5u}));
        } else {
            connection.send(message.createReply(QVariantList{false}));
        }
        // Tells Qt that the message was handled. With false Qt would answer the caller with an
        // error of its own.
        return true;
    }
    // Counted in the peer's thread and read in the test's, hence atomic.
    std::atomic<int> statistics{0};
};

TEST_F(SystemOps, PukValidityAndTheFailureStatistics)
{
    reply(kProtection, "verifyPUK", {true});
    EXPECT_EQ(call("GET", "/api/v2/jwt/puk/validity/PukAbCd9731").status, 200);
    // The PUK is cut from the end of the path and passed on with its case kept.
    EXPECT_EQ(argsOf(outside().calls(kProtection, QStringLiteral("verifyPUK"))), QStringList{"[\"PukAbCd9731\"]"});

    struct Case
    {
        QVariantList statistic; // empty: an error reply
        QJsonObject body;
    };
    // The first value of the statistic does not appear in the body; the other three become
    // attempt, maxAttempts and remainingPenaltyTime, so true, 2, 5, 300 gives 2, 5 and 300. When
    // the call fails, the answer keeps its form with three zeros.
    const Case cases[] = {
        {{true, 2u, 5u, 300u}, {{"attempt", 2}, {"maxAttempts", 5}, {"remainingPenaltyTime", 300}}},
        {{}, {{"attempt", 0}, {"maxAttempts", 0}, {"remainingPenaltyTime", 0}}},
    };
    reply(kProtection, "verifyPUK", {false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statistic.size());
        if (c.statistic.isEmpty())
            fail(kProtection, "getFailStatistic");
        else
            reply(kProtection, "getFailStatistic", c.statistic);
        const Reply r = call("GET", "/api/v2/jwt/puk/validity/pukWrong5555");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.json().object(), c.body);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[cOpenAPIHandler] puk is wrong!!!")));

    // A silent protection controller is a wrong PUK after the direct call's time-out.
    silence(kProtection, "verifyPUK");
    silence(kProtection, "getFailStatistic");
    QElapsedTimer took;
    took.start();
    const Reply silent = call("GET", "/api/v2/jwt/puk/validity/PukAbCd9731");
    EXPECT_EQ(silent.status, 401);
    EXPECT_EQ(silent.json().object(), (QJsonObject{{"attempt", 0}, {"maxAttempts", 0}, {"remainingPenaltyTime", 0}}));
    // The check and the statistic are both silent, so two time-outs may add up. The bound is
    // therefore wider than the 10 s used for a single call, but still far below D-Bus's 25 s.
    EXPECT_LT(took.elapsed(), 12000);

    ASSERT_TRUE(registered(outside(), kSystemController, false));
    // Without the controller on the bus the answer is 500 and not 401, so a client does not take
    // an outage for a wrong PUK.
    EXPECT_EQ(call("GET", "/api/v2/jwt/puk/validity/PukAbCd9731").status, 500);

    // A protection controller whose statistic has one value too few: all three are 0.
    QThread peerThread;
    // The peer gets a thread of its own because the daemon's code runs in the test's thread: while
    // that thread waits in a D-Bus call, an object living there could not answer it.
    peerThread.start();
    cShortStatisticPeer peer;
    peer.moveToThread(&peerThread);
    // A separate connection under its own name, so that the peer and the daemon's code are two
    // parties on the bus.
    QDBusConnection peerBus =
        QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("shortStatistic"));
    ASSERT_TRUE(peerBus.isConnected());
    ASSERT_TRUE(peerBus.registerService(kSystemController));
    ASSERT_TRUE(peerBus.registerVirtualObject(QStringLiteral("/ProtectionController"), &peer));
    const Reply r = call("GET", "/api/v2/jwt/puk/validity/pukWrong5555");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json().object(), (QJsonObject{{"attempt", 0}, {"maxAttempts", 0}, {"remainingPenaltyTime", 0}}));
    // Three zeros are also what a failed call gives. The counter shows that the statistic was
    // asked for and answered, so the zeros come from the short reply.
    EXPECT_EQ(peer.statistics.load(), 1);
    peerBus.unregisterObject(QStringLiteral("/ProtectionController"));
    peerBus.unregisterService(kSystemController);
    QDBusConnection::disconnectFromBus(QStringLiteral("shortStatistic"));
    peerThread.quit();
    peerThread.wait();
}

TEST_F(SystemOps, PukFormSetsARolesPassword)
{
    struct Case
    {
        const char* form;
        bool pukRight;
        int status;
        const char* reason;
        // 1 for the rows where the form was complete enough to ask about the PUK, else 0.
        int verifies;
        const char* updateArgs; // the one updateWebPasswd call, when one is made
    };
    // The form needs exactly three items in any order: two or four give WRONG PARSING. An item
    // named pin in place of puk gives EMPTY PUK without a call. The role and the password are
    // judged after the PUK, so these rows still count one check. In the escaped password %26
    // stands for &; decoded before the split it would have produced a fourth item.
    const Case cases[] = {
        {"puk=PukAbCd9731&password=New-Secret-0815&role=user", true, 200, "OK", 1, R"(["user","New-Secret-0815","rest"])"},
        {"role=technician&puk=PukAbCd9731&password=Tech-Pass-2468", true, 200, "OK", 1,
         R"(["technician","Tech-Pass-2468","rest"])"},
        // Escapes are decoded per item, after the split.
        {"puk=PukAbCd9731&password=Pw%26with%3Dodd+chars&role=user", true, 200, "OK", 1, R"(["user","Pw&with=odd chars","rest"])"},
        {"puk=PukAbCd9731&password=New-Secret-0815", true, 500, "WRONG PARSING", 0, nullptr},
        {"puk=PukAbCd9731&password=New-Secret-0815&role=user&x=1", true, 500, "WRONG PARSING", 0, nullptr},
        {"pin=1&password=New-Secret-0815&role=user", true, 500, "EMPTY PUK", 0, nullptr},
        {"puk=pukWrong5555&password=New-Secret-0815&role=user", false, 401, "Unauthorized", 1, nullptr},
        {"puk=PukAbCd9731&password=New-Secret-0815&role=admin", true, 500, "INVALID ROLE OR PASSWD", 1, nullptr},
        {"puk=PukAbCd9731&password=New-Secret-0815&role=User", true, 500, "INVALID ROLE OR PASSWD", 1, nullptr},
        {"puk=PukAbCd9731&password=&role=user", true, 500, "INVALID ROLE OR PASSWD", 1, nullptr},
    };
    // Needed for the row with the wrong PUK, whose 401 brings the failure statistic with it. It
    // stays the same for all rows.
    reply(kProtection, "getFailStatistic", {true, 1u, 3u, 0u});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_TRUE(outside().clearCalls());
        reply(kProtection, "verifyPUK", {c.pukRight});
        reply(kPower, "updateWebPasswd", {true});
        const Reply r = call("POST", "/api/v2/jwt/puk/password",
                             {QStringLiteral("-H"), QStringLiteral("Content-Type: application/x-www-form-urlencoded"),
                              QStringLiteral("--data-binary"), QLatin1String(c.form)});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(calls(kProtection, "verifyPUK"), c.verifies);
        const QStringList updates = argsOf(outside().calls(kPower, QStringLiteral("updateWebPasswd")));
        // A row without updateArgs expects no update at all, so a refused form must not change a
        // password.
        EXPECT_EQ(updates, c.updateArgs ? QStringList{QLatin1String(c.updateArgs)} : QStringList{});
    }
    reply(kProtection, "verifyPUK", {true});
    reply(kPower, "updateWebPasswd", {false});
    // No content type is given here; curl declares a URL-encoded form for data by itself, the same
    // type the rows above set.
    const Reply refused = call("POST", "/api/v2/jwt/puk/password",
                               {QStringLiteral("--data-binary"), QStringLiteral("puk=PukAbCd9731&password=New-Secret-0815&role=user")});
    // The PUK was right and the form complete, but the power controller said no to the new
    // password. That is 422, apart from the 401 and the 500s above.
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.reason, "PasswordChangeValidationError");
    EXPECT_TRUE(log.contains(QStringLiteral("[cOpenAPIHandler] password for user update was refused")));
}

// The header has to hold one complete address in its usual spelling that can belong to a single
// host. The value goes to the power controller unchanged, which the comparison of the arguments
// shows, so the check has to happen before the call.
TEST_F(SystemOps, SshPortOnlyForOneLiteralClientAddress)
{
    reply(kPower, "OpenSshPortForSpecificIp", {true});
    struct Case
    {
        const char* header; // null: none sent
        int status;
    };
    // Refused are texts with something before or after the address, an incomplete one, a leading
    // zero, a zone suffix, two addresses, a host name, and the unspecified, broadcast and
    // multicast addresses of both families. An accepted IPv4 and an accepted IPv6 address show
    // that both families work.
    const Case cases[] = {
        {"1.2.3.4", 200},       {"fd00::17", 200},  {nullptr, 400},          {"", 400},
        {"1.2.3.4; x", 400},    {"1.2.3", 400},     {"01.2.3.4", 400},       {"0.0.0.0", 400},
        {"::", 400},            {"255.255.255.255", 400}, {"224.0.0.1", 400}, {"ff02::1", 400},
        {"fe80::1%eth0", 400},  {"1.2.3.4, 5.6.7.8", 400}, {"station.local", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header ? c.header : "none");
        ASSERT_TRUE(outside().clearCalls());
        QStringList extra;
        if (c.header)
            extra << QStringLiteral("-H") << QStringLiteral("X-Real-IP: %1").arg(QLatin1String(c.header));
        EXPECT_EQ(call("PUT", "/api/v2/EnableSSHport", extra).status, c.status);
        const QStringList asked = argsOf(outside().calls(kPower, QStringLiteral("OpenSshPortForSpecificIp")));
        // For a refused header the list must be empty: a 400 alone would not show that the port
        // stayed closed.
        EXPECT_EQ(asked, c.status == 200 ? QStringList{QStringLiteral("[\"%1\"]").arg(QLatin1String(c.header))} : QStringList{});
    }
    const QStringList header{QStringLiteral("-H"), QStringLiteral("X-Real-IP: 10.0.0.9")};
    reply(kPower, "OpenSshPortForSpecificIp", {false});
    // Here the address is fine, and it is the controller that answers no. This gives 500, like a
    // controller missing from the bus, and not the 400 of a bad header.
    EXPECT_EQ(call("PUT", "/api/v2/EnableSSHport", header).status, 500);
    EXPECT_TRUE(log.contains(QStringLiteral("[cOpenAPIHandler] putEnableSshport - dbus call failed")));
    ASSERT_TRUE(registered(outside(), kSystemController, false));
    EXPECT_EQ(call("PUT", "/api/v2/EnableSSHport", header).status, 500);
}

// nginx in front, as on the station: the power controller gets the address nginx saw.
TEST_F(SystemOps, SshPortThroughTheFrontEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // nginx needs its port before it starts, so a free one is looked up first; the daemon's port
    // is known from the running server.
    const quint16 port = quint16(stationtest::freePort());
    stationtest::NginxFront nginx;
    QString error;
    ASSERT_TRUE(nginx.start(dir.path(), port, server->serverPort(), &error)) << qPrintable(error);
    reply(kPower, "OpenSshPortForSpecificIp", {true});
    // What the client claims is replaced by the address nginx saw.
    const Reply r = curl({QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"), QStringLiteral("X-Real-IP: 9.9.9.9"),
                          QStringLiteral("http://127.0.0.1:%1/api/v2/EnableSSHport").arg(port)});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(argsOf(outside().calls(kPower, QStringLiteral("OpenSshPortForSpecificIp"))), QStringList{"[\"127.0.0.1\"]"});

    // A body over the daemon's limit is refused with 413 through the front end too.
    QTemporaryFile big;
    ASSERT_TRUE(big.open());
    // 2 * 1024 * 1024 = 2097152 bytes, more than the daemon accepts. A file is used so that the
    // body does not have to fit on curl's command line.
    big.write(QByteArray(2 * 1024 * 1024, 'x'));
    // curl opens the file by name in another process, so the bytes have to leave this process's
    // buffer first; otherwise curl might send a shorter body.
    big.flush();
    const Reply refused = curl({QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("--data-binary"),
                                QLatin1Char('@') + big.fileName(),
                                QStringLiteral("http://127.0.0.1:%1/api/v2/charging/limits").arg(port)});
    EXPECT_EQ(refused.status, 413);
}

TEST_F(SystemOps, ProductionModeOfTheCoProcessor)
{
    // The mode is a property of the co-processor's service and not a record of the store. The test
    // therefore sets and reads it at the fake, to see that the daemon passes it through in both
    // directions.
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propICanReactivateProductionMode"), true));
    EXPECT_EQ(call("GET", "/api/v2/productionmode").json().object(), (QJsonObject{{"prodModeEnabled", true}}));
    EXPECT_EQ(json("PUT", "/api/v2/productionmode", R"({"prodModeEnabled": false})").status, 200);
    EXPECT_EQ(fakes().property(kICan, QStringLiteral("propICanReactivateProductionMode")), QVariant(false));
    // An empty object and a value of the wrong type are both refused. The property read afterwards
    // is still the false from the accepted write, so a refused body was not passed on as a value.
    EXPECT_EQ(json("PUT", "/api/v2/productionmode", R"({})").status, 500);
    EXPECT_EQ(json("PUT", "/api/v2/productionmode", R"({"prodModeEnabled": "on"})").status, 500);
    EXPECT_EQ(fakes().property(kICan, QStringLiteral("propICanReactivateProductionMode")), QVariant(false));
    // Without the co-processor's service both directions fail with 500; no last known value is
    // served.
    ASSERT_TRUE(registered(fakes(), QStringLiteral("de.Velmora.RPMessage"), false));
    EXPECT_EQ(call("GET", "/api/v2/productionmode").status, 500);
    EXPECT_EQ(json("PUT", "/api/v2/productionmode", R"({"prodModeEnabled": true})").status, 500);
}

// ---- actions -----------------------------------------------------------------------------

TEST_F(SystemOps, ResetsAskFirstAndPassTheirMethod)
{
    struct Case
    {
        const char* path;
        QVariant possible; // invalid: the system controller is away
        bool confirmed;
        const char* logged;
        const char* method; // the onFactoryResetFromUser argument, when called
    };
    // The number tells the controller who asked: 1 for the web route and 4 for the installer
    // route. The rows without a method differ in the logged reason: the controller said no, or it
    // was not on the bus.
    const Case cases[] = {
        {"/api/v2/system/factory-reset/exec", true, true, R"(execFactoryReset "factoryResetByWeb  possible,ok")", "[1]"},
        {"/api/v2/system/installer-reset/exec", true, true, R"(execFactoryReset "factoryResetByInstaller  possible,ok")",
         "[4]"},
        {"/api/v2/system/factory-reset/exec", false, false,
         R"(execFactoryReset "factoryResetByWeb not possible,reason: updating or charging or brannock down")", nullptr},
        {"/api/v2/system/installer-reset/exec", QVariant(), false,
         R"(execFactoryReset "factoryResetByInstaller not possible,reason: power controller dbus not available")", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // The third row leaves the controller present and the fourth takes it away, so presence is
        // set anew for each row from whether an answer is given.
        ASSERT_TRUE(registered(outside(), kSystemController, c.possible.isValid()));
        ASSERT_TRUE(outside().clearCalls());
        if (c.possible.isValid())
            reply(kPower, "methIsfactoryResetPossible", {c.possible});
        log.clear();
        const Reply r = call("POST", c.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json().object(), (QJsonObject{{"confirmed", c.confirmed}}));
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QLatin1String(c.logged))) << qPrintable(log.dump());
        // The HTTP answer does not wait for the order to arrive, so the test waits for it before
        // it compares the arguments.
        if (c.method)
            EXPECT_TRUE(outside().waitForCalls(kPower, QStringLiteral("onFactoryResetFromUser"), 1, 5000));
        // Skipped for the row without a controller, which had nothing on the bus to call.
        if (c.possible.isValid())
            EXPECT_EQ(argsOf(outside().calls(kPower, QStringLiteral("onFactoryResetFromUser"))),
                      c.method ? QStringList{QLatin1String(c.method)} : QStringList{});
    }
}

TEST_F(SystemOps, CalibrationLawOnboardingDisclaimerAndHeartBeat)
{
    struct Law
    {
        QVariant answer; // invalid: the charge authorization daemon is away
        bool confirmed;
    };
    // Yes, no, and no daemon at all. The last two look the same to the client: 200 with confirmed
    // false.
    for (const Law& law : {Law{true, true}, Law{false, false}, Law{QVariant(), false}}) {
        SCOPED_TRACE(law.answer.toString().toStdString());
        ASSERT_TRUE(registered(fakes(), kPermira, law.answer.isValid()));
        if (law.answer.isValid())
            ASSERT_TRUE(fakes().replyWith(kPermira, QStringLiteral("methEnableCalibrationLawConfig"), {law.answer}));
        const Reply r = call("PUT", "/api/v2/system/enable-calibration-law/enable");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json().object(), (QJsonObject{{"confirmed", law.confirmed}}));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[cOpenAPIHandler] putSystemEnableCalibrationLawEnable Could not Enable Calibration Law")));
    // The service has to be back, and its answer is reset here by hand, because TearDown takes
    // back answers of outside() and this one was scripted on fakes().
    ASSERT_TRUE(registered(fakes(), kPermira, true));
    fakes().replyDefault(kPermira, QStringLiteral("methEnableCalibrationLawConfig"));

    pellworth::isOnBoarding::data::cIsOnBoarding onboarding;
    // The store holds whether onboarding is still going on, and the route tells whether it is
    // finished, so true here reads as finished false. The PUT ends it, and the next read gives
    // true.
    onboarding.onboarding = true;
    store.SetIsOnboardingStatus(onboarding);
    EXPECT_EQ(call("GET", "/api/v2/system/onboarding").json().object(), (QJsonObject{{"finished", false}}));
    EXPECT_EQ(call("PUT", "/api/v2/system/onboarding").json().object(), (QJsonObject{{"confirmed", true}}));
    EXPECT_EQ(call("GET", "/api/v2/system/onboarding").json().object(), (QJsonObject{{"finished", true}}));

    EXPECT_EQ(call("GET", "/api/v2/system/disclaimer/confirmed").json().object(), (QJsonObject{{"confirmed", false}}));
    // The body says false, yet the flag reads true afterwards: the request itself is the
    // confirmation, and its content does not decide.
    const Reply disclaimer = call("PUT", "/api/v2/system/disclaimer/confirmed", {QStringLiteral("--data"), QStringLiteral("{\"confirmed\":false}")});
    EXPECT_EQ(disclaimer.status, 200);
    EXPECT_TRUE(disclaimer.body.isEmpty());
    EXPECT_EQ(call("GET", "/api/v2/system/disclaimer/confirmed").json().object(), (QJsonObject{{"confirmed", true}}));

    // The activity reaches no one without the system controller: not reported as done.
    ASSERT_TRUE(registered(outside(), kSystemController, false));
    const Reply beat = call("PUT", "/api/v2/system/heart-beat");
    EXPECT_EQ(beat.status, 503);
    EXPECT_EQ(beat.json().object(), (QJsonObject{{"error", "serviceUnavailable"}, {"service", kSystemController}}));
    // The whole test sent these three signals, in this order. "activity" is among them although
    // the heart-beat was answered with 503: the signal goes out first, and the missing controller
    // decides the answer.
    EXPECT_EQ(emitted, (QStringList{QStringLiteral("onboarding true"), QStringLiteral("disclaimer true"),
                                    QStringLiteral("activity")}));
}

} // namespace
