// Requests over loopback through Debian's HTTP server to the slot they reach, and the bytes of
// every kind of answer.

#include "DispatchFixture.h"

#include <vantor/dispatch/HttpAdapter.h>
#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>
#include <vantor/dispatch/RequestHead.h>

#include <stationtest/Wait.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHttpEngine/QHttpSocket>

#include <sys/socket.h>

using namespace vantor::test;
using OpenAPI::OAIServerCodeGenApiRequest;

namespace {

// One row of the dispatch table: a request as the client sends it and the trace it must leave in
// the recording handler. DispatchTable sends it over loopback through the HTTP server, the request
// handler and the router, then compares the recorder's list of calls with the expected text.
struct Case
{
    // Sent as written, so a row can tell "GET" from "get": only the upper-case form finds a route.
    const char* method;
    // Path and query as they stand on the request line, percent escapes included. The server side
    // decodes them: "%6C" becomes "l", so "charging/%6Cimits" reaches the limits route.
    const char* target;
    // A C string, so a row's body cannot hold a zero byte; "" sends no body bytes.
    const char* body;
    // Extra header lines, each ending in its own "\r\n"; "" adds none.
    const char* headers;
    const char* call; // the recorded slot call, or nullptr for 404
};

// The expected text is the slot's name, a blank and its arguments as a JSON array:
// "putVehicleListVehicle [\"v1\",{}]" is one path value and one model with no field set. The
// slot's name need not follow the path: DELETE on wlan-client/connected is recorded as
// deleteConnectionWlanApConnected. Rows do not depend on each other, since each runs as a test
// with its own fixture.
const Case kCases[] = {
    // Method and path match without regard to case; the query is no part of the key.
    {"GET", "/API/V2/EVENTS", "", "", "events []"},
    {"GET", "/api/v2/Events", "", "", "events []"},
    {"GET", "/api/v2/events?since=1", "", "", "events []"},
    {"PUT", "/api/v2/enablesshport", "", "", "putEnableSshport []"},
    {"GET", "/api/v2/charging/%6Cimits", "", "", "getChargingLimits []"},
    // No route: a trailing "/" on a fixed route, HEAD, lower-case and unknown methods.
    {"GET", "/api/v2/events/", "", "", nullptr},
    {"GET", "/api/v2/charging/limits/", "", "", nullptr},
    {"HEAD", "/api/v2/events", "", "", nullptr},
    {"OPTIONS", "/api/v2/events", "", "", nullptr},
    {"get", "/api/v2/events", "", "", nullptr},
    {"FETCH", "/api/v2/events", "", "", nullptr},
    {"PUT", "/api/v2/charging/state", "{}", "", nullptr},
    {"POST", "/api/v2/charging/limits", "{}", "", nullptr},
    {"DELETE", "/api/v2/charging/limits", "", "", nullptr},
    {"GET", "/api/v2", "", "", nullptr},
    {"GET", "/", "", "", nullptr},
    // Fixed routes before the templates; templates take one segment, one trailing "/" allowed.
    {"GET", "/api/v2/vehicles/plugged", "", "", "getVehiclesPlugged []"},
    {"GET", "/api/v2/vehicles/plugged/", "", "", "getVehicleListVehicle [\"plugged\"]"},
    {"GET", "/api/v2/vehicles/images", "", "", "getVehicleListVehicle [\"images\"]"},
    {"GET", "/api/v2/rfid-cards/last-read/", "", "", "getRfidCardsCard [\"last-read\"]"},
    {"DELETE", "/api/v2/rfid-cards/last-read", "", "", "deleteRfidCardsCard [\"last-read\"]"},
    {"DELETE", "/api/v2/vehicles/images", "", "", "deleteVehicleListVehicle [\"images\"]"},
    {"PUT", "/api/v2/vehicles/plugged", "", "", "putVehicleListVehicle [\"plugged\",{}]"},
    {"POST", "/api/v2/vehicles/images", "x", "", "postVehicleListVehiclesImages [{}]"},
    {"GET", "/api/v2/rfid-cards/reading/enable", "", "", nullptr},
    {"GET", "/api/v2/rfid-cards/", "", "", nullptr},
    {"DELETE", "/api/v2/vehicles/7/image", "", "", "deleteVehicleImageAssignment [\"7\"]"},
    {"DELETE", "/api/v2/vehicles/7/image/", "", "", "deleteVehicleImageAssignment [\"7\"]"},
    {"DELETE", "/api/v2/vehicles/7", "", "", "deleteVehicleListVehicle [\"7\"]"},
    {"GET", "/api/v2/vehicles/7/image", "", "", nullptr},
    {"GET", "/api/v2/vehicles/", "", "", nullptr},
    {"GET", "/api/v2/vehicles//", "", "", nullptr},
    {"GET", "/api/v2/vehicles/a/b", "", "", nullptr},
    {"GET", "/api/v2/vehicles/a%20b", "", "", nullptr},
    {"GET", "/api/v2/vehicles/7%0A", "", "", nullptr},
    {"GET", "/api/v2/vehicles/x/get%20/api/v2/vehicles/7", "", "", nullptr},
    {"GET", "/api/v2/jwt/puk/validity-status/", "", "", nullptr},
    // Path values pass as sent: a PUK or an SKI keeps its letter case.
    {"GET", "/api/v2/jwt/puk/validity/AbC", "", "", "getJwtPukValidity [\"AbC\"]"},
    {"GET", "/API/V2/JWT/PUK/VALIDITY/AbC/", "", "", "getJwtPukValidity [\"AbC\"]"},
    {"DELETE", "/api/v2/connection/eebus/paired/AB12CD/", "", "", "deleteConnectionEebusPaired [\"AB12CD\"]"},
    {"POST", "/api/v2/connection/eebus/paired/AB12CD", "", "", "postConnectionEebusPaired [\"AB12CD\"]"},
    // The connection group: a pairing ignores any body; a DELETE reads none; routes it lacks.
    {"POST", "/api/v2/connection/eebus/paired/ab12", "{\"ski\":\"cd34\"}", "", "postConnectionEebusPaired [\"ab12\"]"},
    {"DELETE", "/api/v2/connection/ocpp", "{\"url\":\"x\"}", "", "deleteConnectionOcpp []"},
    {"DELETE", "/api/v2/connection/wlan-client/connected", "x", "", "deleteConnectionWlanApConnected []"},
    {"POST", "/api/v2/connection/ocpp/connect", "", "", "postConnectionOcppConnect [{}]"},
    {"POST", "/api/v2/connection/lte/pin", "[]", "", "postConnectionLtePin [{}]"},
    {"GET", "/api/v2/connection/lte/connected", "", "", "getLteConnected []"},
    {"GET", "/api/v2/connection/lte/access-data", "", "", "getConnectionLteAccessDataDetail []"},
    {"GET", "/api/v2/connection/eebus/paired/ab12", "", "", nullptr},
    {"POST", "/api/v2/connection/eebus/paired", "", "", nullptr},
    {"DELETE", "/api/v2/connection/eebus/paired/a%20b", "", "", nullptr},
    {"PUT", "/api/v2/connection/lte/connect", "{}", "", nullptr},
    {"GET", "/api/v2/connection/lte/pin", "", "", nullptr},
    {"PUT", "/api/v2/connection/ocpp", "{}", "", nullptr},
    {"POST", "/api/v2/connection/ocpp", "{}", "", nullptr},
    {"GET", "/api/v2/connection/ocpp/connect", "", "", nullptr},
    {"PUT", "/api/v2/connection/ocpp/standard-versions", "[]", "", nullptr},
    {"DELETE", "/api/v2/connection/wlan/enabled", "", "", nullptr},
    {"PUT", "/api/v2/rfid-cards/last-read", "{\"short_name\":7}", "", "putRfidCardsCard [\"last-read\",{}]"},
    {"PUT", "/api/v2/vehicles/v1", "[]", "", "putVehicleListVehicle [\"v1\",{}]"},
    // A body that is missing, no JSON, an array or a single value gives a default model.
    {"PUT", "/api/v2/charging/limits", "", "", "putChargingLimits [{}]"},
    {"PUT", "/api/v2/charging/limits", "[1]", "", "putChargingLimits [{}]"},
    {"PUT", "/api/v2/charging/limits", "{\"maxCurrent\":", "", "putChargingLimits [{}]"},
    {"PUT", "/api/v2/charging/limits", "5", "", "putChargingLimits [{}]"},
    {"PUT", "/api/v2/charging/limits", "{\"maxCurrent\":16,\"maxPower\":11.5}", "",
     "putChargingLimits [{\"maxCurrent\":16,\"maxPower\":11.5}]"},
    {"PUT", "/api/v2/charging/pvoptimization/mode", "{}", "", "putPvOptimizationMode [{}]"},
    // The header's presence alone lets the query parameter of that exact name through.
    {"GET", "/api/v2/charging/statistic/export?content_disposition=attachment", "", "content_disposition: x\r\n",
     "getChargingStatisticExport [\"attachment\"]"},
    {"GET", "/api/v2/charging/statistic/export?content_disposition=a%20b", "", "CONTENT_DISPOSITION: x\r\n",
     "getChargingStatisticExport [\"a b\"]"},
    {"GET", "/api/v2/charging/statistic/export?content_disposition=attachment", "", "Content-Disposition: x\r\n",
     "getChargingStatisticExport [\"\"]"},
    {"GET", "/api/v2/charging/statistic/export?content_disposition=attachment", "", "",
     "getChargingStatisticExport [\"\"]"},
    {"GET", "/api/v2/charging/statistic/export?Content_Disposition=attachment", "", "content_disposition: x\r\n",
     "getChargingStatisticExport [\"\"]"},
    {"GET", "/api/v2/allow-list/export?content_disposition=list.csv", "", "content_disposition: \r\n",
     "getAllowListExport [\"list.csv\"]"},
    // Empty texts and files in signal order, the body left unread; the file body consumed.
    {"POST", "/api/v2/jwt/login", "{\"user\":\"a\"}", "", "postLogin [\"\",\"\"]"},
    {"POST", "/api/v2/system/template-config/import", "x", "", "postSystemTemplateConfigImport [\"\",{}]"},
    {"POST", "/api/v2/allow-list/import", "a,b\n", "", "postAllowListImport [{}]"},
};

// DispatchFixture already is a googletest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in the Test base a second time.
class DispatchTable : public DispatchFixture, public ::testing::WithParamInterface<Case>
{
};

} // namespace

// A row passes only if both ends agree: what the client got back and what the recorder saw.
// Checking the status alone would let a request pass that reached the wrong slot.
TEST_P(DispatchTable, ReachesItsSlotOr404)
{
    const Case& c = GetParam();
    const CReply reply = request(c.method, c.target, c.body, c.headers);
    // Without a route the reply is a bare 404: no body and no Content-Length field, which is
    // looked up in lower case so that no spelling of it slips through. The recorder must have
    // stayed empty, so a 404 sent after a slot had run fails too.
    if (!c.call) {
        EXPECT_EQ(reply.status, 404) << reply.raw.constData();
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_FALSE(reply.head.toLower().contains("content-length")) << reply.raw.constData();
        EXPECT_TRUE(recorder().calls.isEmpty()) << recorder().calls.join('\n').toStdString();
        return;
    }
    // Comparing the whole list with a single entry also proves that the slot ran exactly once, and
    // that no second route took the same request.
    EXPECT_EQ(recorder().calls, QStringList{QString::fromUtf8(c.call)});
    EXPECT_EQ(reply.status, 200) << reply.raw.constData();
}

// ValuesIn names the tests by the row's index, so a row put in the middle shifts the names of
// those after it. A test filter that picks a row by number has to follow.
INSTANTIATE_TEST_SUITE_P(vantor_dispatch, DispatchTable, ::testing::ValuesIn(kCases));

namespace {

// The recorder keeps the request unanswered; the test answers through the request object.
class Answers : public DispatchFixture
{
protected:
    // Sends a request and returns its request object with the answer still open, so that a test
    // can answer through whichever method it is about. The head is built by hand because it
    // carries a mixed-case name and a value with a zero byte. The result is null if nothing
    // arrived, hence the ASSERT_NE after the calls.
    OAIServerCodeGenApiRequest* hold(const QByteArray& method, const QByteArray& target, const QByteArray& body = {})
    {
        // Must be set before the request goes out; otherwise the recorder would answer by itself
        // and the test would have nothing left to answer.
        recorder().answers = false;
        // The explicit length 5 keeps the bytes after the zero in the value: built from the bare
        // literal, the array would end at "ab" and the cut would happen here instead of on the
        // server's side.
        QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                           "\r\nHost: x\r\nX-Mixed: a\r\nX-Zero: " + QByteArray("ab\0cd", 5) + "\r\n\r\n" + body;
        // Replaces the client of an earlier hold() in the same test, whose socket is destroyed
        // with it. The reply to the earlier request must therefore be collected before the next
        // hold().
        client = send(bytes);
        // EXPECT instead of ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_TRUE(stationtest::waitFor([&] { return !recorder().lastRequest.isNull(); }, 5000));
        return qobject_cast<OAIServerCodeGenApiRequest*>(recorder().lastRequest.data());
    }
    // Needs a hold() before it, as it reads from the socket stored there.
    CReply collect() { return awaitReply(*client); }
    std::unique_ptr<QTcpSocket> client;
};

} // namespace

// Lookup of request headers is by exact name: "Host" is found and "host" is not, although HTTP
// itself ignores case. A value ends at its first zero byte, so the five bytes sent for X-Zero
// arrive as "ab".
TEST_F(Answers, RequestHeadersKeepTheirNamesAndCutAtZero)
{
    auto* request = hold("GET", "/api/v2/charging/state");
    ASSERT_NE(request, nullptr);
    const auto headers = request->getRequestHeaders();
    EXPECT_EQ(headers.value("Host"), "x");
    EXPECT_FALSE(headers.contains("host"));
    EXPECT_EQ(headers.value("X-Mixed"), "a");
    EXPECT_EQ(headers.value("X-Zero"), "ab");
    // A default model has no field set and is written as "{}", not as an empty body.
    request->getChargingStateResponse({});
    EXPECT_EQ(collect().body, "{}");
}

// Covers three shapes of success reply: one model, a list of models and a file. Each hold() opens
// a new connection, so the three replies cannot mix.
TEST_F(Answers, ModelListAndFileRepliesAreJsonWithTheirLengths)
{
    auto* request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    OpenAPI::OAIChargingLimits limits;
    // Only fields that were set appear in the JSON. The model has a maxPower as well, yet the body
    // is just {"maxCurrent":16}, which is the 17 bytes that Content-Length must name.
    limits.setMaxCurrent(16);
    request->getChargingLimitsResponse(limits);
    CReply reply = collect();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"maxCurrent\":16}");
    EXPECT_TRUE(reply.head.contains("Content-Type: application/json"));
    EXPECT_TRUE(reply.head.contains("Content-Length: 17"));

    request = hold("GET", "/api/v2/charging/restrictions");
    ASSERT_NE(request, nullptr);
    OpenAPI::OAIChargingRestriction one;
    one.setMaxCurrent(6);
    request->getChargingRestrictionsResponse({one});
    EXPECT_EQ(collect().body, "[{\"maxCurrent\":6}]");

    request = hold("GET", "/api/v2/charging/statistic/export");
    ASSERT_NE(request, nullptr);
    // A default file object goes out as the JSON text "{}", with status 200, like a model.
    request->getChargingStatisticExportResponse({});
    reply = collect();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
}

// The texts must survive the way out and back: each list is answered, compared byte for byte, then
// parsed again and compared with what went in.
TEST_F(Answers, StandardVersionsAreJsonStrings)
{
    auto* request = hold("GET", "/api/v2/connection/ocpp/standard-versions");
    ASSERT_NE(request, nullptr);
    request->getConnectionStandardVersionsResponse({"1.6", "2.0.1"});
    EXPECT_EQ(collect().body, "[\"1.6\",\"2.0.1\"]");

    // Written bare, 2.0.1 would be no JSON and a comma inside a text would make two texts.
    const struct
    {
        // The input of the answer and, after parsing the reply, also the expected result.
        QList<QString> texts;
        QByteArray body;
    } cases[] = {
        {{}, "[]"},
        {{"1.6,2.0.1"}, "[\"1.6,2.0.1\"]"},
        {{"say \"2.0\"", " 1.6 "}, "[\"say \\\"2.0\\\"\",\" 1.6 \"]"},
    };
    // The first case shows that an empty list is "[]" and not an empty body. The last one needs
    // its quotes escaped, and the blanks around " 1.6 " must not be trimmed.
    for (const auto& c : cases) {
        request = hold("GET", "/api/v2/connection/ocpp/standard-versions");
        ASSERT_NE(request, nullptr);
        request->getConnectionStandardVersionsResponse(c.texts);
        const CReply reply = collect();
        EXPECT_EQ(reply.status, 200) << c.body.constData();
        EXPECT_TRUE(reply.head.contains("Content-Type: application/json")) << c.body.constData();
        EXPECT_EQ(reply.body, c.body);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << c.body.constData();
        // Reading the texts back catches what the byte comparison cannot: an expected body that
        // was itself written wrongly. For "1.6,2.0.1" the list must come back with one entry, not
        // two.
        QList<QString> back;
        for (const QJsonValue& v : document.array())
            back.append(v.toString());
        EXPECT_EQ(back, c.texts) << c.body.constData();
    }
}

// The network error code handed over does not choose the status: ContentAccessDenied gives 404,
// and so does NoError further down. The body is the bare text in UTF-8, without JSON around it.
TEST_F(Answers, EveryErrorIs404WithItsText)
{
    auto* request = hold("PUT", "/api/v2/charging/limits", "{}");
    ASSERT_NE(request, nullptr);
    QString text = QStringLiteral("no limits: ü");
    request->putChargingLimitsError(QNetworkReply::ContentAccessDenied, text);
    CReply reply = collect();
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, text.toUtf8());

    // A reading operation's error is no success either.
    request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    OpenAPI::OAIChargingLimits limits;
    limits.setMaxCurrent(16);
    text = QStringLiteral("gone");
    // The filled model is passed along with the error, but the client must see only "gone" and
    // none of the model's fields.
    request->getChargingLimitsError(limits, QNetworkReply::NoError, text);
    reply = collect();
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "gone");
}

// Headers add up over several setResponseHeaders calls. The second call replaces the value of
// X-Token, 1 by 2, and leaves X-Other from the first call in place; it does not start a new set.
TEST_F(Answers, ResponseHeadersKeepTheLastValueAndReachEveryReply)
{
    auto* request = hold("PUT", "/api/v2/charging/limits", "{}");
    ASSERT_NE(request, nullptr);
    QMultiMap<QString, QString> first;
    first.insert("X-Token", "1");
    first.insert("X-Other", "o");
    request->setResponseHeaders(first);
    QMultiMap<QString, QString> second;
    second.insert("X-Token", "2");
    request->setResponseHeaders(second);
    request->putChargingLimitsResponse();
    const CReply reply = collect();
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.head.contains("X-Token: 2"));
    EXPECT_FALSE(reply.head.contains("X-Token: 1"));
    EXPECT_TRUE(reply.head.contains("X-Other: o"));
    // A writing operation's success carries no body, so status and headers are all the client
    // gets.
    EXPECT_TRUE(reply.body.isEmpty());

    // Names that differ in letter case only are two headers of the request object: both go out.
    request = hold("PUT", "/api/v2/charging/limits", "{}");
    ASSERT_NE(request, nullptr);
    QMultiMap<QString, QString> mixed;
    mixed.insert("X-Case", "upper");
    mixed.insert("x-case", "lower");
    request->setResponseHeaders(mixed);
    request->putChargingLimitsResponse();
    const CReply both = collect();
    EXPECT_TRUE(both.head.contains("X-Case: upper")) << both.head.constData();
    EXPECT_TRUE(both.head.contains("x-case: lower")) << both.head.constData();
}

// A custom reply is the complete HTTP message, status line included. Nothing is added to it, so
// the X-Token header set beforehand must not show up; comparing the raw bytes proves that.
TEST_F(Answers, CustomRepliesWriteExactlyTheirBytes)
{
    auto* request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    QMultiMap<QString, QString> headers;
    headers.insert("X-Token", "1");
    request->setResponseHeaders(headers);
    // The length counts 17 bytes of status line, 4 of line ends and 3 of body. Without it the text
    // would stop at the zero byte and lose the last two.
    QByteArray bytes("HTTP/1.0 201 Made\r\n\r\na\0b", 24);
    request->sendCustomResponse(bytes, QNetworkReply::NoError);
    EXPECT_EQ(collect().raw, bytes);

    request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    QBuffer device;
    device.setData("skipped|HTTP/1.0 200 OK\r\n\r\nrest");
    device.open(QIODevice::ReadOnly);
    // Moves the device past the 8 bytes of "skipped|". Sending starts at the device's current
    // position and does not rewind, so the client must not see them.
    device.read(8);
    request->sendCustomResponse(&device, QNetworkReply::NoError);
    EXPECT_EQ(collect().raw, "HTTP/1.0 200 OK\r\n\r\nrest");
    // The device stays the caller's: it is read but not closed. Here it lives on the stack, so the
    // request must not take ownership of it either.
    EXPECT_TRUE(device.isOpen());
}

// Once the first answer is out, the request object may be destroyed at any turn of the event loop,
// and collect() runs that loop. Whoever answers later needs a guarded pointer.
TEST_F(Answers, ASecondAnswerWritesNothing)
{
    auto* request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    QPointer<OAIServerCodeGenApiRequest> kept(request);
    request->getChargingLimitsResponse({});
    EXPECT_EQ(collect().body, "{}");
    // Either outcome is allowed here: the object is already gone, or it still exists and has to
    // take a late error and a late success after its answer.
    if (kept) {
        QString text("late");
        kept->getChargingLimitsError({}, QNetworkReply::NoError, text);
        kept->getChargingLimitsResponse({});
    }
}

// For such an operation the slot gets empty texts whatever the client sent. The handler fetches
// the body itself from the raw socket, and does so before it answers.
TEST_F(Answers, EmptyArgumentOperationsLeaveTheBodyToTheHandler)
{
    auto* request = hold("POST", "/api/v2/jwt/login", "{\"user\":\"a\"}");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(recorder().calls, QStringList{"postLogin [\"\",\"\"]"});
    QHttpSocket* socket = request->getRawSocket();
    // The whole body is still there, so nothing on the way to the slot has consumed a part of it.
    EXPECT_EQ(socket->readAll(), "{\"user\":\"a\"}");
    request->postLoginResponse();
    EXPECT_EQ(collect().status, 200);
}

// With a request waiting for its answer, a slot of the default handler called directly answers
// nothing: the waiting client's first answer is its own.
TEST_F(Answers, ADirectSlotCallWritesNothing)
{
    auto* request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    // A handler of its own that was not given to the router, so no request belongs to its slots.
    OpenAPI::OAIServerCodeGenApiHandler handler;
    handler.getChargingLimits();
    handler.putChargingLimits({});
    handler.postLogin({}, {});
    // Gives anything that was written by mistake the chance to reach the client before the byte
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(client->bytesAvailable(), 0);
    OpenAPI::OAIChargingLimits limits;
    limits.setMaxCurrent(16);
    request->getChargingLimitsResponse(limits);
    const CReply reply = collect();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"maxCurrent\":16}");
}

// The request object's life is tied to its connection: when the client aborts, the object goes
// even though nobody answered. A handler that answers later must therefore hold a QPointer and
// test it.
TEST_F(Answers, AClientGoneTakesItsRequestObject)
{
    auto* request = hold("GET", "/api/v2/charging/limits");
    ASSERT_NE(request, nullptr);
    QPointer<OAIServerCodeGenApiRequest> kept(request);
    client->abort();
    EXPECT_TRUE(stationtest::waitFor([&] { return kept.isNull(); }, 5000));
    if (kept)
        kept->getChargingLimitsResponse({});
}


TEST_F(DispatchFixture, ABodyDispatchesOnlyOnceComplete)
{
    // Announces 17 bytes and sends the first 14, so the request is held back with three bytes
    // missing.
    auto slow = send("PUT /api/v2/charging/limits HTTP/1.1\r\nContent-Length: 17\r\n\r\n{\"maxCurrent\":");
    // Others are served meanwhile.
    EXPECT_EQ(request("GET", "/api/v2/charging/state").status, 200);
    // The second client's call is the only one, which shows both that the unfinished request has
    // not been dispatched and that it does not block the others.
    EXPECT_EQ(recorder().calls, QStringList{"getChargingState []"});
    // The rest comes with the client's half-close: still one dispatch, one answer.
    slow->write("16}");
    // The shutdown that follows works on the descriptor below Qt. Bytes still in the socket's own
    // buffer at that point could no longer be sent, so they have to be flushed first.
    slow->flush();
    ::shutdown(int(slow->socketDescriptor()), SHUT_WR);
    // The order of the calls is the order in which the requests became complete, not the order in
    // which they were begun.
    const CReply reply = awaitReply(*slow);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(recorder().calls, (QStringList{"getChargingState []", "putChargingLimits [{\"maxCurrent\":16}]"}));
}

// What arrives is valid JSON by itself, 17 of the 100 bytes announced. It must still not be taken
// for the whole body, neither while the client waits nor once it has gone.
TEST_F(DispatchFixture, ABodyThatNeverCompletesIsNeverDispatched)
{
    {
        auto gone = send("PUT /api/v2/charging/limits HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"maxCurrent\":16}");
        // Runs the event loop long enough for a full request and reply, so the server has its
        // chance to see the partial one before the abort.
        EXPECT_EQ(request("GET", "/api/v2/charging/state").status, 200);
        gone->abort();
    }
    // The same again after the abort: the server goes on serving, and the broken request adds no
    // call of its own.
    EXPECT_EQ(request("GET", "/api/v2/charging/state").status, 200);
    EXPECT_EQ(recorder().calls, (QStringList{"getChargingState []", "getChargingState []"}));
}

// The limit is inclusive: with 64 set, a body of 65 bytes is refused and one of 64 is dispatched.
// Those 64 blanks are no JSON, but that only leads to a default model and status 200.
TEST_F(DispatchFixture, ABodyOverTheLimitGets413)
{
    entry.setBodyLimit(64);
    const CReply reply = request("PUT", "/api/v2/charging/limits", QByteArray(65, ' '));
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.body, R"({"status":413,"error":"Payload Too Large"})");
    EXPECT_TRUE(recorder().calls.isEmpty());
    EXPECT_EQ(request("PUT", "/api/v2/charging/limits", QByteArray(64, ' ')).status, 200);
}

// The length field in lower case: the server's socket ends the body with what came along with
// the header. A whole body is dispatched; one still arriving is refused, never cut.
TEST_F(DispatchFixture, ALowerCaseLengthIsReadOrRefused)
{
    EXPECT_EQ(exchange("PUT /api/v2/charging/limits HTTP/1.1\r\ncontent-length: 16\r\n\r\n{\"maxCurrent\":6}").status,
              200);
    // The head alone, with 16 bytes announced and none there yet. Dispatching now would hand the
    // slot an empty body, hence the 400.
    auto slow = send("PUT /api/v2/charging/limits HTTP/1.1\r\ncontent-length: 16\r\n\r\n");
    const CReply reply = awaitReply(*slow);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(recorder().calls, QStringList{"putChargingLimits [{\"maxCurrent\":6}]"});
}

// None of these is a plain decimal number: a letter, a sign, an exponent and an empty value. Each
// is refused before any slot runs, and "1e3" must be neither 1 nor 1000.
TEST_F(DispatchFixture, AMalformedLengthGets400)
{
    for (const char* length : {"x", "-1", "1e3", ""}) {
        const CReply reply =
            exchange(QByteArray("PUT /api/v2/charging/limits HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\n{}");
        EXPECT_EQ(reply.status, 400) << length;
    }
    EXPECT_TRUE(recorder().calls.isEmpty());
}

TEST_F(DispatchFixture, AChunkedBodyGets411)
{
    // The chunk is well formed, hexadecimal 11 for its 17 bytes, so the refusal is about the
    // coding and not about broken data. The field name in lower case must be recognised too.
    const CReply reply = exchange("PUT /api/v2/charging/limits HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n"
                                  "11\r\n{\"maxCurrent\":16}\r\n0\r\n\r\n");
    EXPECT_EQ(reply.status, 411);
    EXPECT_EQ(reply.body, R"({"status":411,"error":"Length Required"})");
    EXPECT_TRUE(reply.head.contains("Content-Type: application/json"));
    EXPECT_TRUE(recorder().calls.isEmpty());
}

// Replacing the router's handler affects later requests only. One already dispatched keeps the old
// handler alive by itself until it has been answered.
TEST_F(DispatchFixture, ARequestKeepsTheHandlerItWasGiven)
{
    recorder().answers = false;
    // A second strong reference, needed because createApiHandlers() replaces the one held by the
    // router.
    QSharedPointer<CRecordingHandler> first = router.recorder;
    auto held = send("GET /api/v2/charging/state HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return !first->lastRequest.isNull(); }, 5000));
    // Copied now, as the way to it through the old recorder ends with first.reset() below.
    QPointer<QObject> firstRequest = first->lastRequest;

    router.createApiHandlers();
    EXPECT_EQ(request("GET", "/api/v2/charging/limits").status, 200);
    EXPECT_EQ(router.recorder->calls, QStringList{"getChargingLimits []"});
    EXPECT_EQ(first->calls, QStringList{"getChargingState []"});

    // The replaced handler lives on in the request it serves.
    QWeakPointer<CRecordingHandler> weak = first;
    // Drops the test's own reference. Only after this does a weak pointer that is still valid
    // prove that the waiting request holds the handler.
    first.reset();
    ASSERT_FALSE(weak.isNull());
    // The answer ends the request and with it the last reference to the old handler. This may take
    // a few turns of the event loop, hence the wait.
    qobject_cast<OAIServerCodeGenApiRequest*>(firstRequest.data())->getChargingStateResponse({});
    EXPECT_TRUE(stationtest::waitFor([&] { return weak.isNull(); }, 5000));
}

// Collects a guarded pointer to every request object as its slot is called; each must become null
// in the end. Letting one object stay per request would make a long-running server grow.
TEST_F(DispatchFixture, NoRequestObjectOutlivesItsRequest)
{
    QList<QPointer<QObject>> requests;
    recorder().onCall = [&](const QString&) { requests.append(recorder().lastRequest.data()); };
    // Odd rounds send a GET, even ones a PUT with a body, and every third round aborts instead of
    // leaving normally. As 2 and 3 share no factor, both kinds meet both endings: round 0 aborts a
    // PUT, round 3 a GET.
    for (int i = 0; i < 1000; ++i) {
        auto client = send(i % 2 ? "GET /api/v2/charging/limits HTTP/1.1\r\n\r\n"
                                 : "PUT /api/v2/charging/limits HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
        // Waits for the dispatch first, so that an abort hits a request that has its object and
        // not one still being read.
        ASSERT_TRUE(stationtest::waitFor([&] { return requests.size() == i + 1; }, 5000));
        if (i % 3 == 0)
            client->abort();
    }
    // Destruction may lag behind the last reply, so the pointers are polled rather than checked
    // once.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return std::all_of(requests.cbegin(), requests.cend(), [](const auto& p) { return p.isNull(); }); },
        10000));
}

// These helpers work without a socket or a router. An unsupported or wrongly cased method gives an
// empty text instead of an error, which the caller has to check for.
TEST(vantor_dispatch_adapter, MethodsAndTargets)
{
    using namespace vantor::http;
    EXPECT_EQ(methodText("DELETE"), "DELETE");
    EXPECT_EQ(methodText("delete"), "");
    EXPECT_EQ(methodText("PATCH"), "");
    // The path is decoded as a whole, so "%2F" turns into a slash like any other: "/a%2Fb" ends up
    // as two segments. The query stays encoded, since decoding it before it is split would make an
    // escaped "&" or "=" look like a separator.
    const Target t = splitTarget("/a%2Fb/%C3%BC?x=1&y=%20+2&flag&=v");
    EXPECT_EQ(t.path, QString::fromUtf8("/a/b/ü"));
    EXPECT_EQ(t.query, "x=1&y=%20+2&flag&=v");
    const auto q = queryParameters(t.query);
    // "=v" counts as a parameter although its name is empty, and "flag" counts although it has no
    // value.
    ASSERT_EQ(q.size(), 4);
    // Both "%20" and "+" decode to a blank, so "%20+2" gives two blanks and a 2.
    EXPECT_EQ(q[1], qMakePair(QString("y"), QString("  2")));
    EXPECT_EQ(q[2], qMakePair(QString("flag"), QString()));
    EXPECT_EQ(reasonPhrase(422), "Unprocessable Entity");
    EXPECT_EQ(reasonPhrase(415), "Unsupported Media Type");
}

// The client closes its sending side right after a complete request. The end of input must neither
// drop the request nor dispatch it a second time, and the reply still has to get through the open
// direction.
TEST_F(DispatchFixture, ARequestEndingWithAHalfCloseDispatchesOnce)
{
    auto client = send("PUT /api/v2/charging/limits HTTP/1.1\r\nContent-Length: 16\r\n\r\n{\"maxCurrent\":6}");
    ::shutdown(int(client->socketDescriptor()), SHUT_WR);
    const CReply reply = awaitReply(*client);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(recorder().calls, QStringList{"putChargingLimits [{\"maxCurrent\":6}]"});
}

// Without setUpRoutes() the router knows no fixed path, while the templates still match. That is
// why charging/limits gives 404 and vehicles/7 reaches its slot.
TEST_F(DispatchFixture, WithoutRoutesOnlyTemplatesDispatch)
{
    CRecordingRouter unset;
    unset.createApiHandlers();
    // The fixture's router has to be taken off the signal first; otherwise two routers would
    // handle the same socket.
    QObject::disconnect(&entry, nullptr, &router, nullptr);
    QObject::connect(&entry, &OpenAPI::OAIApiRequestHandler::requestReceived, &unset,
                     [&unset](QHttpSocket* socket) { unset.processRequest(socket); });
    EXPECT_EQ(request("GET", "/api/v2/charging/limits").status, 404);
    EXPECT_EQ(request("GET", "/api/v2/vehicles/7").status, 200);
    EXPECT_EQ(unset.recorder->calls, QStringList{"getVehicleListVehicle [\"7\"]"});
}

// The request head reader, fed each head whole and a byte at a time: both give the same result,
// and a head the server library would not parse is refused with its status.
TEST(vantor_dispatch_head, ReadsOrRefusesEachHead)
{
    using State = vantor::http::RequestHeadReader::State;
    // Small bounds, so that the cases at the limit stay short: 16 bytes of target and 128 bytes of
    // head.
    constexpr int kTarget = 16;
    constexpr int kHead = 128;
    // 17 bytes with its line end; the two cases at the head's bound count on that.
    const QByteArray line = "GET /a HTTP/1.1\r\n";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // Complete, Refused or Incomplete. An Incomplete head is no error: a CR as the last byte
        // may still get its LF, whereas a CR followed by another byte is refused at once.
        State state;
        int status;        // refused
        qint64 length;     // complete
    };
    // Bounds are inclusive. "/" and 15 letters make a target of 16 and pass; one more gives 414.
    // For the head, 17 + 3 + 104 + 4 is 128 and passes; one more gives 431. The length of 19
    // digits would still fit a qint64 and is refused all the same. A well-formed version other
    // than 1.0 and 1.1 gives 505, a misspelt one 400.
    const Case cases[] = {
        {"request line alone", line + "\r\n", State::Complete, 0, 0},
        {"length", line + "Content-Length: 12\r\n\r\n", State::Complete, 0, 12},
        {"length in lower case with blanks", line + "content-length:\t 7 \r\n\r\n", State::Complete, 0, 7},
        {"the same length twice", line + "Content-Length: 3\r\nContent-Length: 3\r\n\r\n", State::Complete, 0, 3},
        {"empty value", line + "X-Empty:\r\n\r\n", State::Complete, 0, 0},
        {"value past ASCII", line + "X-Name: M\xc3\xbcller\r\n\r\n", State::Complete, 0, 0},
        {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", State::Complete, 0, 0},
        {"head not ended", line + "Host: x\r\n", State::Incomplete, 0, 0},
        {"CR at the end so far", line + "Host: x\r", State::Incomplete, 0, 0},
        {"two lengths", line + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", State::Refused, 400, 0},
        {"signed length", line + "Content-Length: +3\r\n\r\n", State::Refused, 400, 0},
        {"length of 19 digits", line + "Content-Length: 1000000000000000000\r\n\r\n", State::Refused, 400, 0},
        {"CR without LF", line + "Host: x\ry\r\n\r\n", State::Refused, 400, 0},
        {"control byte in a value", line + "Host: \x7f\r\n\r\n", State::Refused, 400, 0},
        {"byte past ASCII in the target", "GET /\xc3\xa4 HTTP/1.1\r\n\r\n", State::Refused, 400, 0},
        {"two blanks", "GET  /a HTTP/1.1\r\n\r\n", State::Refused, 400, 0},
        {"method not a token", "G(T /a HTTP/1.1\r\n\r\n", State::Refused, 400, 0},
        {"lower-case version", "GET /a http/1.1\r\n\r\n", State::Refused, 400, 0},
        {"HTTP/1.2", "GET /a HTTP/1.2\r\n\r\n", State::Refused, 505, 0},
        {"HTTP/2.0", "GET /a HTTP/2.0\r\n\r\n", State::Refused, 505, 0},
        {"target at its bound", "GET /" + QByteArray(kTarget - 1, 'p') + " HTTP/1.1\r\n\r\n", State::Complete, 0, 0},
        {"target past its bound", "GET /" + QByteArray(kTarget, 'p') + " HTTP/1.1\r\n\r\n", State::Refused, 414, 0},
        {"request line without end", "GET /" + QByteArray(kHead, 'p'), State::Refused, 414, 0},
        {"head at its bound", line + "X: " + QByteArray(kHead - line.size() - 7, 'v') + "\r\n\r\n", State::Complete, 0, 0},
        {"head past its bound", line + "X: " + QByteArray(kHead - line.size() - 6, 'v') + "\r\n\r\n", State::Refused, 431, 0},
    };
    for (const Case& c : cases) {
        vantor::http::RequestHeadReader whole(kTarget, kHead);
        vantor::http::RequestHeadReader bytewise(kTarget, kHead);
        whole.read(c.bytes);
        // Each call gets all bytes so far, not just the new one, because read() expects the buffer
        // from its start. Feeding stops as soon as the result is final.
        for (int i = 1; i <= c.bytes.size() && bytewise.state() == State::Incomplete; ++i)
            bytewise.read(c.bytes.left(i));
        for (const auto* reader : {&whole, &bytewise}) {
            EXPECT_EQ(reader->state(), c.state) << c.name;
            // The status is 0 unless the head was refused, so this check holds for all three
            // states.
            EXPECT_EQ(reader->status(), c.status) << c.name;
            if (c.state == State::Complete) {
                EXPECT_EQ(reader->contentLength(), c.length) << c.name;
                // No case carries body bytes, even where a length is announced, so a complete head
                // ends exactly where the input does.
                EXPECT_EQ(reader->headBytes(), c.bytes.size()) << c.name;
            }
        }
    }
}

// Empty lines before the request line are passed over; a client of 1.1 that waits for its body's
// go-ahead says so, one of 1.0 cannot; a transfer coding is told.
TEST(vantor_dispatch_head, LeadingLinesExpectationAndCoding)
{
    vantor::http::RequestHeadReader leading(64, 1024);
    // The value "100-Continue" is matched without regard to case.
    EXPECT_EQ(leading.read("\r\n\r\nPUT /a HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n{}"),
              vantor::http::RequestHeadReader::State::Complete);
    EXPECT_EQ(leading.requestStart(), 4);
    // Counted from the start of the buffer, with the 4 bytes of empty lines included: 4 + 17 + 22
    // + 19 + 2 is 64. The body's "{}" begins there and is not part of the head.
    EXPECT_EQ(leading.headBytes(), 64);
    EXPECT_TRUE(leading.expectsContinue());
    EXPECT_FALSE(leading.transferCoded());

    vantor::http::RequestHeadReader old(64, 1024);
    // The version decides about the expectation only; the transfer coding is reported for a 1.0
    // request as well.
    old.read("PUT /a HTTP/1.0\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_FALSE(old.expectsContinue());
    EXPECT_TRUE(old.transferCoded());
}
