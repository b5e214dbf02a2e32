/*
 * Builds tokens for tests and runs the authorization parts on clocks the test sets. Requests leave
 * through CaptureLink, which records each frame; the test feeds answers back as frames through the
 * proxy, and AuthChargePoint passes them to the cache and the state machine. Signals of the state
 * machine are queued and reach emitted only when the event loop runs, as in deliver. Authorize
 * payloads and serialized lists also gather in process-wide vectors, which a global test
 * environment hands to a Node script.
 */
#include "AuthFixture.h"

#include "csms/Framing.h"

#include <QFile>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace authtest {

using nlohmann::json;

ocpp2::type::IdToken idToken(const char* text, const char* type)
{
    ocpp2::type::IdToken t;
    t.idToken = QString::fromUtf8(text);
    t.type.fromString(QString::fromLatin1(type));
    return t;
}

ocpp2::type::IdTokenInfo info(const char* status)
{
    ocpp2::type::IdTokenInfo i;
    i.status.fromString(QString::fromLatin1(status));
    return i;
}

ocpp2::type::AuthorizationData token(const char* text, const char* type, const char* status)
{
    ocpp2::type::AuthorizationData d;
    d.idToken = idToken(text, type);
    if (status)
        d.idTokenInfo = info(status);
    return d;
}

std::vector<json>& capturedAuthorizeRequests()
{
    // Built on first use and shared by the whole process, so payloads outlive the harness that
    // sent them.
    static std::vector<json> all;
    return all;
}

namespace {

std::vector<json>& capturedLists()
{
    static std::vector<json> all;
    return all;
}

// After the last test: the outside judge reads everything captured.
class SchemaCheck : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (capturedAuthorizeRequests().empty() && capturedLists().empty())
            return;
        const QString source = qEnvironmentVariable("STATION_SOURCE_DIR");
        // ASSERT macros return from TearDown at once, so nothing is started without the path from
        // which the script is found.
        ASSERT_FALSE(source.isEmpty()) << "run through CTest";
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("captured.json"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const json all = {{"authorize", capturedAuthorizeRequests()}, {"localLists", capturedLists()}};
        out.write(QByteArray::fromStdString(all.dump()));
        // Closed before node starts, so that buffered data is written out when the script reads
        // the file.
        out.close();
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), source + QStringLiteral("/platform/npm/node_modules"));
        node.setProcessEnvironment(env);
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStringLiteral("node"),
                   {source + QStringLiteral("/daemons/tessark/transactions/tests/authorization_schema.js"), file});
        // Also false when node could not be started; the limit is 60 seconds.
        ASSERT_TRUE(node.waitForFinished(60000)) << "node did not finish";
        const QByteArray report = node.readAll();
        std::printf("%s", report.constData());
        EXPECT_EQ(node.exitCode(), 0) << report.constData();
    }
};

// Static initialisation registers the environment before the tests run. GoogleTest takes ownership
// of it and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SchemaCheck);

} // namespace

QByteArray serialized(const ocpp2::CLocalAuthorizationList& list)
{
    QByteArray text;
    list.Serialize(text);
    // Parsing throws on invalid JSON, so malformed list text shows up in the calling test.
    capturedLists().push_back(json::parse(text.toStdString()));
    return text;
}

unsigned CaptureLink::Enqueue(const QByteArray& frame, bool, bool, bool isRequest)
{
    const json j = json::parse(frame.toStdString());
    // A CALL frame is [2, id, action, payload], so index 2 names the action and index 3 holds the
    // payload.
    if (isRequest && j.at(2) == "Authorize")
        capturedAuthorizeRequests().push_back(j.at(3));
    sent.push_back(j);
    return unsigned(sent.size());
}

void AuthChargePoint::OnCallError(const ocpp::COcppDatagram& dgram, ocpp2::CCentralSystemProxy&)
{
    // Passes false for an error answer; the time-out handler in Harness passes true.
    m_h.sm.processFailedRequest(dgram.messageId, false);
}

void AuthChargePoint::OnAuthorizeResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                          const ocpp2::message::AuthorizeResponse& msg)
{
    ocpp2::type::AuthorizationData data;
    // The token is found by message id and joined with the status from the answer. An unknown id
    // skips the cache, yet the state machine still gets the answer.
    if (m_h.sm.GetIdTokenOfRequest(msgId, data.idToken)) {
        data.idTokenInfo = msg.idTokenInfo;
        m_h.cache.Update(data);
    }
    m_h.sm.processAuthorizeResponse(msgId, msg);
}

// The clock callbacks read members of this object at each call, so changing linkSecond, utc or
// monotonicMs moves the time at once.
Harness::Harness()
    : proxy(&link, nullptr, [this] { return utils::Timeout(timespec{linkSecond, 0}); }),
      cache(cacheCtrlr, [this] { return utc; }),
      sm(nullptr, [this] {
          // Milliseconds become seconds and nanoseconds: 1001500 gives 1001 s and 500000000 ns.
          return utils::Timeout(timespec{monotonicMs / 1000, long(monotonicMs % 1000) * 1000000});
      })
{
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, &proxy,
                     [this](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, proxy); }, Qt::DirectConnection);
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigRequestToCSMSTimedOut, &proxy,
                     [this](QString id, QString) { sm.processFailedRequest(id, true); }, Qt::DirectConnection);
    QObject::connect(&sm, &CPermiraSM::sigConnectorAuthorized, &proxy,
                     [this](ocpp2::type::TriggerReasonEnum t, ocpp2::type::AuthorizationData d, PermiraExtraData e) {
                         emitted.push_back({true, t, {}, d, e});
                     },
                     Qt::QueuedConnection);
    QObject::connect(&sm, &CPermiraSM::sigConnectorDeauthorized, &proxy,
                     [this](ocpp2::type::TriggerReasonEnum t, ocpp2::type::ReasonEnum r,
                            ocpp2::type::AuthorizationData d) { emitted.push_back({false, t, r, d, {}}); },
                     Qt::QueuedConnection);
}

void Harness::deliver()
{
    QCoreApplication::processEvents();
}

void Harness::tickAfter(std::int64_t milliseconds)
{
    monotonicMs += milliseconds;
    // Called by name, so a renamed slot still compiles here and merely makes invokeMethod return
    // false.
    QMetaObject::invokeMethod(&sm, "onTimer", Qt::DirectConnection);
}

void Harness::answer(const QString& messageId, const json& payload)
{
    const QByteArray frame = QByteArray::fromStdString(json::array({3, messageId.toStdString(), payload}).dump());
    QMetaObject::invokeMethod(&proxy, "onWebsocketGatewayDataReceived", Qt::DirectConnection, Q_ARG(QByteArray, frame));
}

void Harness::answerStatus(const QString& messageId, const char* status)
{
    answer(messageId, {{"idTokenInfo", {{"status", status}}}});
}

void Harness::callError(const QString& messageId)
{
    const QByteArray frame = ocpp2::framing::CallError(messageId, "InternalError", QStringLiteral("broken"));
    QMetaObject::invokeMethod(&proxy, "onWebsocketGatewayDataReceived", Qt::DirectConnection, Q_ARG(QByteArray, frame));
}

void Harness::linkTimeoutsAt(long second)
{
    // Takes an absolute second, unlike tickAfter, which adds to its clock.
    linkSecond = second;
    QMetaObject::invokeMethod(&proxy, "processTimeouts", Qt::DirectConnection);
}

QString Harness::lastCallId() const
{
    // Searches from the newest frame back; type 2 is a CALL, whatever its action, so frames of
    // other types are passed over.
    for (auto it = link.sent.rbegin(); it != link.sent.rend(); ++it)
        if (it->at(0) == 2)
            return QString::fromStdString(it->at(1).get<std::string>());
    return QString();
}

json Harness::lastPayload() const
{
    for (auto it = link.sent.rbegin(); it != link.sent.rend(); ++it)
        if (it->at(0) == 2)
            return it->at(3);
    // A null JSON value tells that no CALL was captured.
    return json();
}

} // namespace authtest
