// The request handler behind the framework's request worker, writing into the real SECC
// store: the POST route table, chunked bodies, the reset of the vehicle's values and the
// traffic mirror's copies.
#include "HandlerDriver.h"

#include "core/store/cDatabase.h"
#include "vas/http/ChunkedDecoder.h"

#include "clients/branding/cBranding.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using vastest::chunk;
using vastest::chunkedHeader;
using vastest::HandlerDriver;
using vastest::post;
using vastest::Response;

namespace {

// The brand of this binary has the value-added services switched on.
void enableValueAddedServices()
{
    stationtest::Station& s = stationtest::station();
    // The branding object has to go before the new list can count: the next call of instance
    // builds another one, which reads the file written here.
    delete cBranding::instance().data();
    ASSERT_TRUE(s.root.makeDir("/media/persistence/config/branding"));
    ASSERT_TRUE(s.root.writeFile("/media/persistence/config/branding/featurelist.json",
                                 R"([{"feature":"V2G_VAS","enabled":true}])"));
    ASSERT_TRUE(cBranding::instance()->checkFeature(cBranding::V2G_VAS));
}

struct HandlerFixture : ::testing::Test
{
    static void SetUpTestSuite() { enableValueAddedServices(); }

    // No bus connection named "none" was ever opened, so the handler gets a disconnected one and
    // these tests need no D-Bus peers. The members below are built in the order of their
    // declaration, so db must stay above handler, and handler above driver.
    HandlerFixture() : handler(&db, QDBusConnection(QStringLiteral("none")), "00:01:87:0a:0b:0c", "fe80::201:87ff:fe0a:b0c", nullptr, nullptr), driver(handler) {}

    cDatabase db;
    cILFHttpServer handler;
    HandlerDriver driver;
};

// Holds the nine keys the route knows, all with acceptable values. A test that adds one more
// therefore gets the answer for unknown parameters, and one that changes a value tests that value
// alone.
const QByteArray kChargeParam =
    R"({"EVCapaClass":1,"EVMinPower":1400,"EVTargetEnergyReq":30000,"EVMinEnergyReq":5000,"EVMaxEnergyReq":60000,)"
    R"("EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,"EVNumCurrentPhases":3,"EVTargetSoc":80})";

// insert replaces the value of an existing key and adds a key that is new, so the same helper
// serves both the rows with a changed value and the row with a tenth key.
QByteArray chargeParamWith(const char* key, const QJsonValue& value)
{
    QJsonObject o = QJsonDocument::fromJson(kChargeParam).object();
    o.insert(QLatin1String(key), value);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The seven known keys of this route. The end of charge and the departure differ on purpose, so
// that a test can see which of them was stored as the departure.
const QByteArray kPowerStatus =
    R"({"Soc":42,"curPowerRange":11,"EndOfChargeTime":"2024-05-01T20:00:00Z","DepartTime":"2024-05-01T18:30:00Z",)"
    R"("ChargingRate":7,"EVLedColour":3,"EVLedState":"blink"})";

QByteArray powerStatusWith(const char* key, const QJsonValue& value)
{
    QJsonObject o = QJsonDocument::fromJson(kPowerStatus).object();
    o.insert(QLatin1String(key), value);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct Row
{
    const char* name;
    // Each entry is handed over as one block of socket data, which lets a row cut a request at a
    // chosen byte.
    QList<QByteArray> blocks;
    int status; // 0: no answer
    QByteArray body;
    // Runs for every row, also when no answer is expected, so each row has to provide a check.
    std::function<void(const cDatabase&)> stored;
};

// What the reset leaves, for rows that must store nothing.
void untouched(const cDatabase& db)
{
    EXPECT_EQ(db.getEVVin().getVin(), QString());
    // Passes both when no brand was ever set and when an empty one was written.
    EXPECT_FALSE(db.getEVModel().hasEVBrand() && !db.getEVModel().getEVBrand().isEmpty());
    EXPECT_EQ(db.getEVChargeParam().getEVTargetSoc(), -1);
    EXPECT_EQ(db.getEVChargeParam().getEVOwnCurrentReq(), false);
    EXPECT_EQ(db.getEVPowerStatus().getSoc(), -1);
    EXPECT_EQ(db.getStateOfCharge(), -1);
}

// The class and the number of phases are parameters because the handler may correct them; the
// other values must arrive as sent. The target state of charge is kept twice, in the record and as
// a value of its own in the store.
void chargeParamStored(const cDatabase& db, int capa, int phases)
{
    const cILFEVChargeParam p = db.getEVChargeParam();
    EXPECT_EQ(p.getEVCapaClass(), capa);
    EXPECT_EQ(p.getEVNumCurrentPhases(), phases);
    EXPECT_EQ(p.getEVTargetSoc(), 80);
    EXPECT_EQ(p.getEVMinPower(), 1400);
    EXPECT_EQ(db.getTargetSOC(), 80);
}

const QByteArray vin = "/v2gExt/ilf/vin";
const QByteArray model = "/v2gExt/bap/model";
const QByteArray chargeParam = "/v2gExt/ilf/chargeParam";
const QByteArray powerReq = "/v2gExt/ilf/powerReq";
const QByteArray powerStatus = "/v2gExt/bap/powerStatus";

// The text is 27 bytes long, 1b in hexadecimal. The row that cuts the size line writes these
// digits by hand, as "1" and "b", so a body of another length needs another size there.
const QByteArray vinBody = R"({"vin":"WVWZZZ1JZXW000001"})";

// The codes follow one pattern: 200 for a complete request, 202 for more keys than the route
// knows, 201 for a missing or corrected value and 400 for a refused one. A 201 for a correction
// still stores the data: four phases become 3, and class 0 becomes 1, whereas class 2 or a number
// sent as text is refused and nothing is stored.
std::vector<Row> routeTable()
{
    auto vinStored = [](const cDatabase& db) { EXPECT_EQ(db.getEVVin().getVin(), "WVWZZZ1JZXW000001"); };
    // In the chunked rows the answer comes only after the zero-length chunk, wherever the blocks
    // are cut. The body "hello" gets through the decoding and fails only as JSON, which shows that
    // the cuts did no harm.
    return {
        {"VinAlone", {post(vin, vinBody)}, 200, "PostVINRequest: Success", vinStored},
        {"VinWithSecondKey", {post(vin, R"({"vin":"WVWZZZ1JZXW000001","x":1})")}, 202,
         "PostVINRequest: UnknownParameter", vinStored},
        {"VinMissing", {post(vin, R"({"VIN":"WVW"})")}, 201, "PostVINRequest: MissingParameter", untouched},
        {"VinNotJson", {post(vin, "vin=WVW")}, 400, "ErrorJsonParsing", untouched},
        {"ModelBrandAndModel", {post(model, R"({"EVBrand":"Tavo","EVModel":"T4"})")}, 200,
         "PostModelRequest: Success",
         [](const cDatabase& db) {
             EXPECT_EQ(db.getEVModel().getEVBrand(), "Tavo");
             EXPECT_EQ(db.getEVModel().getEVModel(), "T4");
             const QJsonObject car = db.getConnectedCarDetails();
             EXPECT_EQ(car.value("brand").toString(), "Tavo");
             EXPECT_EQ(car.value("model").toString(), "T4");
             EXPECT_EQ(car.value("EVCCID").toString(), "0A0B0C") << "the other details are kept";
         }},
        {"ModelThreeKeys", {post(model, R"({"EVBrand":"Tavo","EVModel":"T4","x":1})")}, 202,
         "PostModelRequest: UnknownParameter",
         [](const cDatabase& db) {
             // Unlike a second key beside the VIN, a third key here keeps the whole message from
             // being stored, and the details of the connected car stay as they were.
             EXPECT_EQ(db.getEVModel().getEVBrand(), QString());
             EXPECT_EQ(db.getConnectedCarDetails(), (QJsonObject{{"EVCCID", "0A0B0C"}}));
         }},
        {"ChargeParamComplete", {post(chargeParam, kChargeParam)}, 200, "PostChargeParamRequest: Success",
         [](const cDatabase& db) { chargeParamStored(db, 1, 3); }},
        {"ChargeParamTenthKey", {post(chargeParam, chargeParamWith("EVExtra", 5))}, 202,
         "PostChargeParamRequest: UnknownParameter", [](const cDatabase& db) { chargeParamStored(db, 1, 3); }},
        {"ChargeParamFourPhasesCorrected", {post(chargeParam, chargeParamWith("EVNumCurrentPhases", 4))}, 201,
         "PostChargeParamRequest: MissingParameter", [](const cDatabase& db) { chargeParamStored(db, 1, 3); }},
        {"ChargeParamClassZeroCorrected", {post(chargeParam, chargeParamWith("EVCapaClass", 0))}, 201,
         "PostChargeParamRequest: MissingParameter", [](const cDatabase& db) { chargeParamStored(db, 1, 3); }},
        {"ChargeParamClassTwoRefused", {post(chargeParam, chargeParamWith("EVCapaClass", 2))}, 400,
         "PostChargeParamRequest: BadRequest", untouched},
        {"ChargeParamSocAsTextRefused", {post(chargeParam, chargeParamWith("EVTargetSoc", "80"))}, 400,
         "PostChargeParamRequest: BadRequest", untouched},
        {"PowerReqOwnCurrent", {post(powerReq, R"({"EVOwnCurrentReq":true})")}, 200, "PostPowerRequest: Success",
         [](const cDatabase& db) { EXPECT_TRUE(db.getEVChargeParam().getEVOwnCurrentReq()); }},
        {"PowerReqSecondKey", {post(powerReq, R"({"EVOwnCurrentReq":true,"x":1})")}, 202,
         "PostPowerRequest: UnknownParameter",
         [](const cDatabase& db) { EXPECT_TRUE(db.getEVChargeParam().getEVOwnCurrentReq()); }},
        {"PowerReqMissing", {post(powerReq, R"({"own":true})")}, 201, "PostPowerRequest: MissingParameter", untouched},
        {"PowerStatusComplete", {post(powerStatus, kPowerStatus)}, 200, "PostPowerStatus: Success",
         [](const cDatabase& db) {
             const cILFEVPowerStatus s = db.getEVPowerStatus();
             EXPECT_EQ(s.getSoc(), 42);
             // One Soc value lands in three places: the record, the current state of charge and,
             // as this is the first message, the initial state of charge.
             EXPECT_EQ(db.getStateOfCharge(), 42);
             EXPECT_EQ(db.getStartSOC(), 42);
             EXPECT_EQ(db.getBapLEDColour(), 3);
             EXPECT_EQ(db.getBapLEDState(), "blink");
             // Without V2G timer charging the end of charge is the departure.
             EXPECT_TRUE(s.getProfileCharging());
             EXPECT_FALSE(s.getTimerCharging());
             // The digits of the clock time stay as sent, with the offset +02:00 in place of the
             // Z. A conversion to local time would have shown 22:00 here.
             EXPECT_EQ(s.getEndOfChargeTime().toString(Qt::ISODate), "2024-05-01T20:00:00+02:00");
             // The departure sent was 18:30, but it is replaced by the end of charge, 20:00.
             EXPECT_EQ(s.getDepartTime(), s.getEndOfChargeTime());
         }},
        {"PowerStatusEighthKey", {post(powerStatus, powerStatusWith("extra", 1))}, 202,
         "PostPowerStatus: UnknownParameter", [](const cDatabase& db) { EXPECT_EQ(db.getEVPowerStatus().getSoc(), 42); }},
        {"PowerStatusLedCorrected",
         {post(powerStatus, R"({"Soc":50,"EVLedColour":6,"EVLedState":"ON"})")}, 201,
         "PostPowerStatus: MissingParameter",
         [](const cDatabase& db) {
             const cILFEVPowerStatus s = db.getEVPowerStatus();
             EXPECT_EQ(s.getSoc(), 50);
             // The colour 6 and the state "ON" are not accepted and fall back to 0 and an empty
             // text, yet the Soc of the same message is stored.
             EXPECT_EQ(s.getEVLedColour(), 0);
             EXPECT_EQ(s.getEVLedState(), QString());
             EXPECT_EQ(db.getBapLEDColour(), 0);
             EXPECT_FALSE(s.getProfileCharging());
         }},
        {"PowerStatusSocOutOfRange", {post(powerStatus, powerStatusWith("Soc", 101))}, 400,
         "PostPowerStatus: BadRequest", untouched},
        {"UnknownPath", {post("/v2gExt/ilf/VIN", vinBody)}, 400, "PostRequest: Bad request", untouched},
        {"OtherMethod", {"DELETE /v2gExt/ilf/vin HTTP/1.1\r\nHost: ev\r\n\r\n"}, 400, "BadRequest", untouched},
        {"GetOfPostPath", {"GET /v2gExt/bap/model HTTP/1.1\r\nHost: ev\r\n\r\n"}, 400, "GetRequest: Bad request",
         untouched},
        {"ChunkedHelloOneBlock", {chunkedHeader(vin) + "5\r\nhello\r\n0\r\n\r\n"}, 400, "ErrorJsonParsing", untouched},
        {"ChunkedHelloSplitAfterChunk", {chunkedHeader(vin) + "5\r\nhello\r\n", "0\r\n\r\n"}, 400, "ErrorJsonParsing",
         untouched},
        {"ChunkedHeaderAlone", {chunkedHeader(vin), "5\r\nhello\r\n0\r\n\r\n"}, 400, "ErrorJsonParsing", untouched},
        {"ChunkedVinCutInsideChunk",
         {chunkedHeader(vin) + chunk(vinBody).left(12), chunk(vinBody).mid(12), "0\r\n\r\n"}, 200,
         "PostVINRequest: Success", vinStored},
        {"ChunkedSizeLineCut", {chunkedHeader(vin) + "1", "b\r\n" + vinBody + "\r\n", "0\r\n\r\n"},
         200, "PostVINRequest: Success", vinStored},
        {"ChunkedInTwoChunks", {chunkedHeader(vin) + chunk(vinBody.left(5)) + chunk(vinBody.mid(5)) + "0\r\n\r\n"},
         200, "PostVINRequest: Success", vinStored},
        {"ChunkedWithoutLastChunkWaits", {chunkedHeader(vin) + chunk(vinBody)}, 0, {}, untouched},
        {"OtherEncodingCaseWaits", {chunkedHeader(vin, "Chunked") + chunk(vinBody) + "0\r\n\r\n"}, 0, {}, untouched},
    };
}

TEST_F(HandlerFixture, RouteTable)
{
    for (const Row& row : routeTable()) {
        SCOPED_TRACE(row.name);
        // Each row gets its own store, handler and driver in place of the fixture's, as the checks
        // for untouched values would otherwise see what an earlier row stored.
        cDatabase fresh;
        // Seeds one detail of the car, so that the rows for the model can show whether the others
        // survive.
        fresh.setConnectedCarDetails(QJsonObject{{"EVCCID", "0A0B0C"}});
        cILFHttpServer rowHandler(&fresh, QDBusConnection(QStringLiteral("none")), {}, {}, nullptr, nullptr);
        HandlerDriver rowDriver(rowHandler);
        const Response r = rowDriver.exchange(row.blocks);
        // No answer means that the worker is still waiting for the rest of the body.
        if (row.status == 0) {
            EXPECT_FALSE(r.answered) << r.raw.constData();
        } else {
            ASSERT_TRUE(r.answered);
            EXPECT_EQ(r.status, row.status) << r.raw.constData();
            EXPECT_EQ(r.body, row.body);
            EXPECT_TRUE(r.raw.contains("\r\nConnection: keep-alive\r\n")) << r.raw.constData();
            // The mirror sees the request's bytes as they came and the response as sent.
            EXPECT_EQ(rowDriver.mirroredRequests.join(), row.blocks.join());
            // Has to stop the test here, because taking the last element of an empty list is
            // undefined.
            ASSERT_FALSE(rowDriver.mirroredResponses.isEmpty());
            EXPECT_EQ(rowDriver.mirroredResponses.last(), r.raw);
        }
        row.stored(fresh);
    }
}

TEST_F(HandlerFixture, FirstPowerStatusSetsTheInitialStateOfCharge)
{
    ASSERT_EQ(db.getStartSOC(), -1);
    EXPECT_EQ(driver.exchange({post(powerStatus, R"({"Soc":30})")}).status, 201);
    // The status is 201 both times, since only one of the seven keys is sent. The initial value is
    // taken just once, while it is still -1: it stays at 30 when the current one moves on to 35.
    EXPECT_EQ(driver.exchange({post(powerStatus, R"({"Soc":35})")}).status, 201);
    EXPECT_EQ(db.getStartSOC(), 30);
    EXPECT_EQ(db.getStateOfCharge(), 35);
}

TEST_F(HandlerFixture, TimerChargingKeepsBothTimes)
{
    stationtest::LogCapture log;
    handler.setTimerCharging(true);
    EXPECT_TRUE(log.contains("[VAS] V2G timer charging state: true"));
    ASSERT_EQ(driver.exchange({post(powerStatus, kPowerStatus)}).status, 200);
    const cILFEVPowerStatus s = db.getEVPowerStatus();
    // With the flag on, the message counts as timer charging and the departure of 18:30 is kept.
    // The same body without the flag is stored as profile charging with both times at 20:00.
    EXPECT_TRUE(s.getTimerCharging());
    EXPECT_FALSE(s.getProfileCharging());
    EXPECT_EQ(s.getDepartTime().toString(Qt::ISODate), "2024-05-01T18:30:00+02:00");
    EXPECT_EQ(s.getEndOfChargeTime().toString(Qt::ISODate), "2024-05-01T20:00:00+02:00");
}

TEST_F(HandlerFixture, LogsAndCorrectionTexts)
{
    stationtest::LogCapture log;
    // Sends four of the nine keys, two of them out of range, so that one request produces the
    // messages for a missing value, a plain value and both corrections.
    driver.exchange({post(chargeParam, R"({"EVTargetEnergyReq":100,"EVTargetSoc":70,"EVCapaClass":0,"EVNumCurrentPhases":7})")});
    EXPECT_TRUE(log.contains("[VAS] [cILFHttpServer] Post ChargeParam req: Missing parameter"));
    EXPECT_TRUE(log.contains("[VAS] [ChargeParam] No valid EVMinPower received"));
    EXPECT_TRUE(log.contains("[VAS] [ChargeParam] EVTargetSOC: 70"));
    EXPECT_TRUE(log.contains("[VAS] [chargeParamValueRangeCheck] EVCapaClass requested: 0 Set to deafult value: 1"));
    EXPECT_TRUE(log.contains("[VAS] [chargeParamValueRangeCheck] EVNumCurrentPhases requested: 7 Set to deafult value: 3"));
    EXPECT_TRUE(log.contains("[TCPDUMP] signalVASTLSProxyClientMessage"));
    EXPECT_TRUE(log.contains("[TCPDUMP] signalVASTLSProxyServerMessage"));
}

TEST_F(HandlerFixture, ResetWritesTheDefaultsOnlyWithTheFeature)
{
    ASSERT_EQ(driver.exchange({post(chargeParam, kChargeParam)}).status, 200);
    ASSERT_EQ(driver.exchange({post(vin, vinBody)}).status, 200);
    ASSERT_EQ(driver.exchange({post(powerStatus, kPowerStatus)}).status, 200);
    handler.setTimerCharging(true);
    db.setFirstPowerParamRequest(true);
    handler.resetValues();
    const cILFEVChargeParam p = db.getEVChargeParam();
    // Class 1, three phases and symmetric currents are the defaults but also what was posted
    // before, so they prove little by themselves. The state of charge, going from 80 to -1, shows
    // that the record was really rewritten.
    EXPECT_EQ(p.getEVCapaClass(), 1);
    EXPECT_EQ(p.getEVNumCurrentPhases(), 3);
    EXPECT_TRUE(p.getEVSymmCurrentsOnly());
    EXPECT_EQ(p.getEVTargetSoc(), -1);
    EXPECT_EQ(db.getEVPowerStatus().getSoc(), -1);
    EXPECT_FALSE(db.getEVPowerStatus().getEndOfChargeTime().isValid());
    // The reset uses 255 for the colour, which differs from the 0 that replaces an invalid colour
    // in a message.
    EXPECT_EQ(db.getBapLEDColour(), 255);
    EXPECT_EQ(db.getBapLEDState(), QString());
    // The reset writes an empty VIN that counts as present, so hasVin alone does not tell whether
    // a vehicle has sent one.
    EXPECT_TRUE(db.getEVVin().hasVin());
    EXPECT_EQ(db.getEVVin().getVin(), QString());
    EXPECT_FALSE(db.getFirstPowerParamRequest());
    // The timer-charging flag went with the reset.
    ASSERT_EQ(driver.exchange({post(powerStatus, kPowerStatus)}).status, 200);
    // Profile charging is chosen only with the timer flag off, so this shows the flag from before
    // the reset is gone.
    EXPECT_TRUE(db.getEVPowerStatus().getProfileCharging());

    // Without the feature nothing is written.
    delete cBranding::instance().data();
    ASSERT_TRUE(stationtest::station().root.writeFile("/media/persistence/config/branding/featurelist.json", "[]"));
    // The message posted after the first reset left a Soc of 42. It would be -1 if this second
    // reset had written anything.
    handler.resetValues();
    EXPECT_EQ(db.getEVPowerStatus().getSoc(), 42);
    // The branding object is shared by the whole process, so the feature is switched on again for
    // the tests that follow.
    enableValueAddedServices();
}

TEST_F(HandlerFixture, ChunkedBodyWaitsWhileAnotherConnectionCompletes)
{
    // Two connections of the plain server: a chunked body in progress on one is not finished
    // by a complete request on the other.
    driver.worker.onSocketData(101, chunkedHeader(vin) + chunk(vinBody.left(5)));
    // A complete request on connection 102 must be answered at once, and must neither end the body
    // still open on 101 nor mix with it.
    driver.worker.onSocketData(102, post(vin, vinBody));
    ASSERT_EQ(driver.responses.size(), 1);
    driver.worker.onSocketData(101, chunk(vinBody.mid(5)));
    // All the bytes of the body have arrived by now, but it ends only with the zero-length chunk,
    // so there is still just one response.
    EXPECT_EQ(driver.responses.size(), 1);
    driver.worker.onSocketData(101, "0\r\n\r\n");
    ASSERT_EQ(driver.responses.size(), 2);
    EXPECT_EQ(vastest::parseResponse(driver.responses.last()).body, "PostVINRequest: Success");
}

// Resident memory of this process in KiB.
long residentKiB()
{
    // This Linux file holds a single line of counts in pages, and the second field is the resident
    // size.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // Turns pages into KiB: with pages of 4096 bytes the count is multiplied by 4. Like a file
    // that cannot be opened, a line with too few fields gives -1.
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

TEST_F(HandlerFixture, ABodyCutOffByItsConnectionsEndIsLetGo)
{
    // A vehicle that sends most of a large chunked body and drops the connection, again and
    // again: nothing of the bodies stays.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    // One valid chunk of a million blanks without the closing zero-length chunk, so each body
    // stays unfinished until its connection ends.
    const QByteArray block = chunk(QByteArray(1000 * 1000, ' '));
    const long before = residentKiB();
    // Rules out the -1 of a failed reading, which would make the difference at the end
    // meaningless.
    ASSERT_GT(before, 0);
    for (uint id = 200; id < 240; ++id) {
        driver.worker.onSocketData(id, chunkedHeader(vin) + block);
        driver.worker.onConnectionClosed(id);
        // The driver keeps its own copies of the mirrored requests. Left in place, they would add
        // up to about 40 MB and be counted as memory kept by the handler.
        driver.mirroredRequests.clear();
    }
    QLoggingCategory::setFilterRules(QString());
    // Bodies that stayed would add about 39000 KiB, far above the limit of 10240, while the limit
    // leaves room for what the allocator holds back.
    EXPECT_LT(residentKiB() - before, 10 * 1024) << "KiB kept after 40 cut-off bodies of 1 MB";
    EXPECT_TRUE(driver.responses.isEmpty());
}

TEST(ChunkedDecoder, StateRunsAcrossBlocks)
{
    // The size B stands for 11 bytes and includes a line break within the data, so the decoder has
    // to count bytes and must not take a line break for the end of a chunk.
    const QByteArray whole = "4\r\nWiki\r\n7\r\npedia i\r\nB\r\nn \r\nchunks.\r\n0\r\n\r\n";
    // Runs through every position, the two ends included, where one of the blocks is empty. The
    // cuts thus fall inside size lines, data and line breaks, and the decoder has to carry its
    // state over each of them.
    for (int cut = 0; cut <= whole.size(); ++cut) {
        vas::ChunkedDecoder decoder;
        QByteArray out;
        decoder.feed(whole.left(cut), out);
        decoder.feed(whole.mid(cut), out);
        EXPECT_TRUE(decoder.complete()) << cut;
        EXPECT_EQ(out, "Wikipedia in \r\nchunks.") << cut;
    }
    vas::ChunkedDecoder huge;
    QByteArray out;
    stationtest::LogCapture log;
    // Twenty hexadecimal digits need 80 bits and overflow a 64-bit size. The decoder must stop in
    // the Failed state and pass on none of the bytes that follow.
    huge.feed("FFFFFFFFFFFFFFFFFFFF\r\nabc", out);
    EXPECT_EQ(huge.state(), vas::ChunkedDecoder::State::Failed);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(log.contains("[VAS] [decodeChunkedHTTPData] Invalid data size present in requested VAS data:"));
}

} // namespace
