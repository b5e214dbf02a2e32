// The LED controller inside the running Murrik, reached over the bus; the bytes are those the
// co-processor simulator received. The application's interface is checked there too.

#include "core/cM4LEDController.h"

#include "DltReader.h"
#include "Introspection.h"
#include "SimImage.h"
#include "ToolRun.h"
#include "m4sim/M4SimClient.h"
#include "station/runtime.h"
#include "stationtest/CanBus.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

using stationtest::waitFor;

const QString kService = QStringLiteral("de.Velmora.RPMessage");
const QString kPath = QStringLiteral("/LEDController");
const QString kInterface = QStringLiteral("de.Velmora.RPMsg.LEDController");
// Written in the "type:PAYLOAD" form that ledFrames() builds, so it can be looked up in that list
// directly.
const char* const kMarker = "73:00"; // methM4AnimationStop closes every case

// Upper case matches the payload strings the simulator reports. The index must lie within
// builtInCurves(), because at() does not tolerate one outside it.
QString curveHex(int curve)
{
    return QString::fromLatin1(cM4LEDController::builtInCurves().at(curve).toHex().toUpper());
}

// Murrik with the simulator, shared by the tests of one suite: starting it is the slow part.
class LedBus : public ::testing::Test
{
protected:
    // The order matters. The station supplies the bus and the DLT port, the log reader runs before
    // Murrik so that start-up lines are caught, and both simulated boards answer before the daemon
    // looks for them. A failed ASSERT leaves this function at once, with the later pointers still
    // null, which TearDownTestSuite allows for.
    static void SetUpTestSuite()
    {
        stationtest::station();
        dlt = new logwelltest::DltReader(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
        // 41 42 43 44 is "ABCD" in ASCII, the serial number that
        // TheIcanInterfaceServesTheEepromItems expects to read back.
        const QString image = writeSimImage(QStringLiteral("led-image.json"), QStringLiteral("41424344"));
        ASSERT_FALSE(image.isEmpty());
        // The power board answers on the CAN bus, so the application finishes its start-up.
        canRoot = new stationtest::ScratchRoot(false);
        canBus = new stationtest::CanBus(*canRoot);
        ASSERT_TRUE(canBus->started());
        powerboard = new stationtest::DaemonRunner(stationtest::builtProgram(QStringLiteral("platform/sim/powerboard/powerboard")));
        ASSERT_TRUE(powerboard->start() && powerboard->waitForBusName(QStringLiteral("station.sim.PowerBoard")));
        sim = new m4sim::M4SimClient();
        ASSERT_TRUE(sim->start(image));
        murrik = new stationtest::DaemonRunner(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        ASSERT_TRUE(murrik->start());
        ASSERT_TRUE(murrik->waitForBusName(kService, 20000)) << murrik->output().toStdString();
        // Owning the bus name does not prove that the LED object is registered, so the first call
        // waits for this log line as well.
        ASSERT_TRUE(dlt->waitForLine(QStringLiteral("LEDController interface is registered on DBus]"), 10000));
    }

    // Runs after a failed set-up too, so a pointer may be null here. Each one is set back to null
    // because LedUnconfirmed inherits these statics and runs the same set-up again for its own
    // suite.
    static void TearDownTestSuite()
    {
        if (murrik)
            murrik->terminate(SIGKILL);
        delete murrik;
        murrik = nullptr;
        // After SIGKILL the name disappears only when the bus notices the closed connection.
        // Without this wait the next suite could take the old owner's name for its own new daemon.
        waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
        if (sim)
            sim->stop();
        delete sim;
        sim = nullptr;
        if (powerboard)
            powerboard->terminate();
        delete powerboard;
        powerboard = nullptr;
        delete canBus;
        canBus = nullptr;
        delete canRoot;
        canRoot = nullptr;
        delete dlt;
        dlt = nullptr;
    }

    // connectToBus() returns the existing connection when the name is already in use, so calling
    // this repeatedly opens just one. Using one connection also keeps the calls in the order they
    // were made.
    static QDBusConnection bus()
    {
        return QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("murrik-led-test"));
    }

    // The C++ type of each argument decides its D-Bus type: 8u goes out as u, 250 as i and 25.4 as
    // d. A wrong literal suffix would therefore ask for another signature. On a time-out the
    // returned message is an error, not a reply.
    static QDBusMessage call(const QString& method, const QVariantList& args, int timeoutMs = 5000)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        m.setArguments(args);
        return bus().call(m, QDBus::Block, timeoutMs);
    }

    // Frames to the LED core as "type:PAYLOAD", up to the closing marker.
    static QStringList ledFrames()
    {
        // The list is built anew from the simulator's whole record on each call, so it can be
        // polled in waitFor(). It also holds frames of earlier calls unless clearRequests() was
        // called first.
        QStringList out;
        for (const QJsonValue& v : sim->requests()) {
            const QJsonObject r = v.toObject();
            // Other parts of the daemon talk to the co-processor at the same time. Only frames to
            // destination 4, the one the LED controller sends to, belong in the comparison.
            if (r.value(QStringLiteral("dst")).toInt() != 4)
                continue;
            out << QStringLiteral("%1:%2").arg(r.value(QStringLiteral("type")).toInt()).arg(r.value(QStringLiteral("payload")).toString());
        }
        return out;
    }

    static logwelltest::DltReader* dlt;
    static m4sim::M4SimClient* sim;
    static stationtest::DaemonRunner* murrik;
    static stationtest::DaemonRunner* powerboard;
    static stationtest::ScratchRoot* canRoot;
    static stationtest::CanBus* canBus;
};

// Starting from null lets the tear-down tell what was created when the set-up stops half way.
stationtest::DaemonRunner* LedBus::powerboard = nullptr;
stationtest::ScratchRoot* LedBus::canRoot = nullptr;
stationtest::CanBus* LedBus::canBus = nullptr;

logwelltest::DltReader* LedBus::dlt = nullptr;
m4sim::M4SimClient* LedBus::sim = nullptr;
stationtest::DaemonRunner* LedBus::murrik = nullptr;

// One call and all it may cause. The frames are compared as a whole list, so their order counts
// and an empty list means that nothing may be sent.
struct LedCase {
    const char* name;
    const char* method;
    QVariantList args;
    QVariant result; // invalid for methods without a result
    QStringList frames;
};

// The head holds the bytes before the curve. In "01D0070000C800", 01 is the mask of LED 0, D007 is
// the period 2000 = 0x07D0 with its low byte first, and C8 is the maximum 200. The curve's own
// bytes are appended from the controller's table, so a changed table changes the expectation with
// it.
QString pulseFrame(const char* head, int curve)
{
    return QStringLiteral("35:") + QLatin1String(head) + curveHex(curve);
}

// The cases run one after another against the same daemon. Each clears the record, makes its call,
// then sends the animation stop as an end mark, so that a frame too many is noticed as surely as a
// missing one.
TEST_F(LedBus, EveryMethodSendsItsBytesOrNothing)
{
    // Blink 1 shows the arithmetic: mask 1 << 1 = 02, a frame that switches on, then a frame with
    // 250 / 100 = 02, 999 / 100 = 09 and 300 modulo 256 = 44 = 2C. Brightness is scaled to 255 and
    // rounded: 50 gives 127.5 and so 80, 1 gives 2.55 and so 03. Above 100 it is clipped to FF,
    // and index 12 addresses all LEDs. In a multi call "[0,2]" becomes 1 + 4 = 05, while
    // "[1,x,,3]" keeps 1 and 3 and becomes 2 + 8 = 0A.
    const QList<LedCase> cases = {
        {"turn on 8 refused", "methM4LEDturnOnOff", {8u, true}, false, {}},
        {"turn on 7", "methM4LEDturnOnOff", {7u, true}, true, {"33:8002000000"}},
        {"turn off 0", "methM4LEDturnOnOff", {0u, false}, true, {"33:0101000000"}},
        {"blink 1", "methM4LEDblinkOn", {1u, 250, 999, 300}, true, {"33:0202000000", "33:020302092C"}},
        {"blink 2", "methM4LEDblinkOn", {2u, 500, 1500, 3}, true, {"33:0402000000", "33:0403050F03"}},
        {"blink 8 refused", "methM4LEDblinkOn", {8u, 500, 500, 1}, false, {}},
        {"pulse all out of range", "methM4LEDpulseOn", {0u, 70000u, 20u, 9u}, false, {}},
        {"pulse max above 255", "methM4LEDpulseOn", {0u, 1000u, 256u, 0u}, false, {}},
        {"pulse index 9 taken as done", "methM4LEDpulseOn", {9u, 1000u, 100u, 0u}, true, {}},
        {"pulse index 9 before the input checks", "methM4LEDpulseOn", {9u, 70000u, 20u, 9u}, true, {}},
        {"pulse curve 7", "methM4LEDpulseOn", {0u, 2000u, 200u, 7u}, true, {pulseFrame("01D0070000C800", 7)}},
        {"pulse edges", "methM4LEDpulseOn", {5u, 65535u, 32u, 0u}, true, {pulseFrame("20FFFF00002000", 0)}},
        {"brightness half", "methM4LEDsetBrightness", {3u, 50u}, {}, {"54:0880"}},
        {"brightness clipped, all", "methM4LEDsetBrightness", {12u, 150u}, {}, {"54:FFFF"}},
        {"brightness rounds up", "methM4LEDsetBrightness", {1u, 1u}, {}, {"54:0203"}},
        {"brightness zero", "methM4LEDsetBrightness", {0u, 0u}, {}, {"54:0100"}},
        {"temp 25.4", "methM4LEDsetTemp", {25.4}, {}, {"27:E204"}},
        {"temp -3.5", "methM4LEDsetTemp", {-3.5}, {}, {"27:CA03"}},
        {"temp 2.5", "methM4LEDsetTemp", {2.5}, {}, {"27:0604"}},
        {"temp nan", "methM4LEDsetTemp", {qQNaN()}, {}, {}},
        {"colour negative", "methM4LEDsetColor", {2u, -1, 0, 0}, false, {}},
        {"colour 256", "methM4LEDsetColor", {2u, 0, 0, 256}, false, {}},
        {"colour index 8", "methM4LEDsetColor", {8u, 1, 2, 3}, false, {}},
        {"colour", "methM4LEDsetColor", {2u, 1, 128, 255}, true, {"29:040180FF"}},
        {"multi on", "methM4SyncMultiLEDs", {1, "[0,2]", 255u, 0u, 0u, 0u, 0u, 0u}, {}, {"29:05FF0000", "33:0502000000"}},
        {"multi index 9", "methM4SyncMultiLEDs", {1, "[0,9]", 255u, 0u, 0u, 0u, 0u, 0u}, {}, {}},
        {"multi colour 256", "methM4SyncMultiLEDs", {1, "[0]", 256u, 0u, 0u, 0u, 0u, 0u}, {}, {}},
        {"multi mode 7", "methM4SyncMultiLEDs", {7, "[0,2]", 255u, 0u, 0u, 0u, 0u, 0u}, {}, {"29:05FF0000"}},
        {"multi off, junk skipped", "methM4SyncMultiLEDs", {0, "[1,x,,3]", 0u, 0u, 0u, 0u, 0u, 0u}, {},
         {"29:0A000000", "33:0A01000000"}},
        {"multi blink", "methM4SyncMultiLEDs", {2, "[0]", 0u, 0u, 255u, 500u, 1500u, 3u}, {},
         {"29:010000FF", "33:0102000000", "33:0103050F03"}},
        {"multi pulse", "methM4SyncMultiLEDs", {3, "[0]", 0u, 0u, 0u, 2000u, 200u, 7u}, {},
         {"29:01000000", "33:0102000000", pulseFrame("01D0070000C800", 7)}},
        {"multi pulse refused", "methM4SyncMultiLEDs", {3, "[0]", 0u, 0u, 0u, 70000u, 20u, 9u}, {},
         {"29:01000000", "33:0102000000"}},
        {"brightness read", "methM4LEDgetBrightness", {300u}, {}, {"56:2C"}},
        {"animation", "methM4Animation", {258u}, {}, {"71:02"}},
    };
    for (const LedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the previous case's marker would still be in the record and end the wait
        // below before the new frames arrive.
        sim->clearRequests();
        const QDBusMessage reply = call(QLatin1String(c.method), c.args);
        // A refused input is still an ordinary reply, carrying false or nothing, and not a D-Bus
        // error.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // A method without a result must return no arguments at all, so an invalid result in the
        // table is checked differently from false.
        if (c.result.isValid()) {
            ASSERT_EQ(reply.arguments().size(), 1);
            EXPECT_EQ(reply.arguments().first(), c.result);
        } else {
            EXPECT_TRUE(reply.arguments().isEmpty());
        }
        // Sent after the method under test, so once its frame has arrived, those of the method are
        // in as well. This is what makes an empty frame list provable without a fixed sleep.
        call(QStringLiteral("methM4AnimationStop"), {});
        ASSERT_TRUE(waitFor([] { return ledFrames().contains(QLatin1String(kMarker)); }, 5000));
        QStringList frames = ledFrames();
        // The marker is the test's own addition and is taken out before the comparison.
        frames.removeAll(QLatin1String(kMarker));
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(LedBus, MessagesComeFromTheMainCoreWithFreshSequenceNumbers)
{
    sim->clearRequests();
    // A blink sends two messages from one call, which gives two consecutive ones to compare.
    call(QStringLiteral("methM4LEDblinkOn"), {3u, 100, 100, 1});
    ASSERT_TRUE(waitFor([] { return ledFrames().size() >= 2; }, 5000));
    // Filtering on type 33 leaves out anything else the daemon sent meanwhile. Exactly two must
    // remain.
    const QJsonArray requests = sim->requests(33);
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject first = requests.at(0).toObject();
    const QJsonObject second = requests.at(1).toObject();
    // A command answers no earlier message, so its return number is 0, while its own sequence
    // number must not be 0.
    for (const QJsonObject& r : {first, second}) {
        EXPECT_EQ(r.value(QStringLiteral("src")).toInt(), 1);
        EXPECT_EQ(r.value(QStringLiteral("retSeq")).toInt(), 0);
        EXPECT_NE(r.value(QStringLiteral("seq")).toInt(), 0);
    }
    EXPECT_EQ(second.value(QStringLiteral("seq")).toInt() % 255, (first.value(QStringLiteral("seq")).toInt() % 255) + 1);
}

TEST_F(LedBus, LogsTheCommandsAndWarnsOfBadPulses)
{
    // The log is shared by the suite, and earlier tests made some of the same calls. Counting the
    // lines first lets the searches below accept only what this test caused.
    const int from = dlt->lineCount();
    call(QStringLiteral("methM4LEDturnOnOff"), {7u, true});
    call(QStringLiteral("methM4LEDblinkOn"), {1u, 250, 999, 300});
    // All three values are out of range: 70000 does not fit the 65535 that the edge case accepts,
    // 20 is below the accepted 32, and 9 is no curve. The warning must name all three fields. In
    // the multi call below only the maximum of 300 is bad, so only that one is named.
    call(QStringLiteral("methM4LEDpulseOn"), {0u, 70000u, 20u, 9u});
    call(QStringLiteral("methM4LEDpulseOn"), {0u, 2000u, 200u, 7u});
    call(QStringLiteral("methM4SyncMultiLEDs"), {3, "[0]", 0u, 0u, 0u, 1000u, 300u, 2u});
    call(QStringLiteral("methM4SyncMultiLEDs"), {3, "[1]", 0u, 0u, 0u, 1000u, 200u, 2u});
    call(QStringLiteral("methM4SyncMultiLEDs"), {2, "[0,2]", 0u, 0u, 0u, 500u, 1500u, 3u});
    // The temperature is rounded to whole degrees, raised by 100 and multiplied by 10: 25.4 gives
    // 25 and so 1250 = 0x04E2, sent as E204. Halves go upwards, also below zero: 2.5 gives 3 and
    // so 1030, while -3.5 gives -3 and so 970.
    call(QStringLiteral("methM4LEDsetTemp"), {25.4});
    call(QStringLiteral("methM4LEDsetColor"), {2u, 1, 128, 255});
    // The bracket that closes a log line is part of each search text and pins the end of the line;
    // without it "turnOn 128" would also match a longer number. The 128 is the mask of LED 7 in
    // decimal.
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: turnOn 128]"), 5000, from));
    // The times are logged in the tenths of a second that are sent, but the count is logged as
    // given: 300, although the frame carries only its low byte.
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: blink with idx: 1 mask 0x2, onTime 2, offTime 9, times 300]"), 5000, from));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("methM4LEDpulseOn input value out of range period max curve]"), 5000, from));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("methM4LEDspulseOn input value out of range max]"), 5000, from));
    // Lines of several pieces: one blank between pieces, also after a piece's own blank.
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: Start pulsing on LED  0  with  2000 ms and Setting  7]"), 5000, from));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: pulse LEDs with idx:  [1]  period  1000  max  200  curve  2]"), 5000, from));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: blink LEDs with idx:  [0,2]  onTime  500  offTime  1500  times  3]"), 5000, from));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: setTemperature:  1250]"), 5000, from));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[M4Led]: setColor: LED 2, red 1(0x01), green 128(0x80), blue 255(0xFF)]"), 5000, from));
}

TEST_F(LedBus, OutsideClientsCallAndIntrospect)
{
    const QString address = station::qbusAddress();
    // busctl takes the types from the signature "uiii" and not from the object, so the call proves
    // that exactly these types are accepted. "b true" is its way of printing a boolean reply.
    EXPECT_EQ(runTool(QStringLiteral("busctl"), {QStringLiteral("--address=") + address, QStringLiteral("call"), kService, kPath,
                                             kInterface, QStringLiteral("methM4LEDblinkOn"), QStringLiteral("uiii"),
                                             QStringLiteral("1"), QStringLiteral("250"), QStringLiteral("999"), QStringLiteral("300")}),
              QStringLiteral("b true"));

    const QString xml = runTool(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--address"), address,
                                                      QStringLiteral("--dest"), kService, QStringLiteral("--object-path"), kPath});
    // The node lists several interfaces. The text is cut from this one's heading to the first "};"
    // after it, so that members of the standard interfaces are not counted.
    const int start = xml.indexOf(QLatin1String("interface ") + kInterface);
    ASSERT_GE(start, 0) << xml.toStdString();
    const int end = xml.indexOf(QLatin1String("};"), start);
    QStringList methods;
    for (QString line : xml.mid(start, end - start).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // gdbus puts each further parameter on a line of its own. Only the line with the method's
        // name and opening bracket is kept, which is why the expected entries mostly end in a
        // comma.
        if (line.startsWith(QLatin1String("meth")) && line.contains(QLatin1Char('(')))
            methods << line;
    }
    // The order of the methods is compared too, so moving a declaration in the interface fails
    // this test. Joining both sides into one text gives a readable difference.
    EXPECT_EQ(methods.join(QLatin1Char('\n')).toStdString(), QStringList({
                           "methM4LEDblinkOn(in  u ledIdx,",
                           "methM4LEDturnOnOff(in  u ledIdx,",
                           "methM4LEDpulseOn(in  u ledIdx,",
                           "methM4LEDsetBrightness(in  u ledIdx,",
                           "methM4LEDsetTemp(in  d temp);",
                           "methM4LEDsetColor(in  u ledIdx,",
                           "methM4Animation(in  u AnimationNumber);",
                           "methM4LEDgetBrightness(in  u ledidx);",
                           "methM4AnimationStop();",
                           "methM4SyncMultiLEDs(in  i LedMode,",
                       }).join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(xml.contains(QLatin1String("out b isSuccess")));
    // No signals, no properties.
    const int signalsAt = xml.indexOf(QLatin1String("signals:"), start);
    // simplified() folds the line breaks and indents into single blanks. Any signal or property
    // would leave text between or after the two headings.
    EXPECT_EQ(xml.mid(signalsAt, end - signalsAt).simplified(), QStringLiteral("signals: properties:")) << xml.toStdString();
}

// The application's interface beside the LED one, once its start-up with both boards is done.
TEST_F(LedBus, TheIcanInterfaceIsServedOnceTheApplicationAsks)
{
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("Registered iCanController on DBus]"), 10000));
    const QString xml = runTool(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--xml"),
                                                          QStringLiteral("--address"), station::qbusAddress(), QStringLiteral("--dest"),
                                                          kService, QStringLiteral("--object-path"), QStringLiteral("/iCanController")});
    int writable = 0;
    // The list names each member by kind, name and type. writable is filled by the same call and
    // counts the properties that can be set.
    const QStringList served = servedMembers(xml, QStringLiteral("de.Velmora.RPMsg.iCan"), &writable);
    EXPECT_EQ(served.filter(QRegularExpression(QStringLiteral("^signal "))).size(), 55);
    EXPECT_EQ(served.filter(QRegularExpression(QStringLiteral("^method "))).size(), 43);
    EXPECT_EQ(served.filter(QRegularExpression(QStringLiteral("^property "))).size(), 103);
    EXPECT_EQ(writable, 20);
    // The two positions pin the order: signals first, properties last. With 55 + 43 + 103 = 201
    // members, index 200 is the final one.
    EXPECT_EQ(served.value(0), QStringLiteral("signal sigIcanButton(u)"));
    EXPECT_EQ(served.value(200), QStringLiteral("property v2gPrivateHashes s read"));
}

QVariant busProperty(const QString& path, const QString& interface, const QString& name)
{
    // Get replies with a variant, which Qt delivers wrapped in a QDBusVariant, hence the double
    // unpacking. An error reply or a missing argument ends as an invalid QVariant, so callers must
    // check isValid().
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m.setArguments({interface, name});
    const QDBusMessage reply = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("murrik-led-test")).call(m);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// The EEPROM members of the application's interface carry the EEPROM interface's values.
TEST_F(LedBus, TheIcanInterfaceServesTheEepromItems)
{
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("Registered iCanController on DBus]"), 10000));
    const QString ican = QStringLiteral("/iCanController");
    const QString icanInterface = QStringLiteral("de.Velmora.RPMsg.iCan");
    const QString eep = QStringLiteral("/EEPController");
    const QString eepInterface = QStringLiteral("de.Velmora.RPMsg.EEPController");
    for (const char* name :
         {"propEepromVersion", "propEepComSerialNumber", "propEepPowerSerialNumber", "propEepSysSerialNumber",
          "propEepSysSerialNumberDeprecated", "propEepSysTimestamp", "propEepPowerTimestamp", "propEepComTimestamp",
          "propEepSystemDefaultSSID", "propEepSystemPartNumber", "propEepSystemBrandID", "propjEepCalibrationData",
          "propEepSysHostName", "propEepHlcGlobalEnabled", "propEepHlcPncTls", "propEepSysKoramIdentification",
          "propEepSysPartNumber", "propEepSysEcuHardwareNumber", "propEepSysEcuHardwareVersionNumber",
          "propEepSysEcuHardwareVersionVal", "propEepCustomerPartNumber", "propjIcanKomIdentHW"}) {
        // Validity is checked separately because two failed reads would both be invalid and so
        // compare equal.
        const QVariant value = busProperty(ican, icanInterface, QLatin1String(name));
        EXPECT_TRUE(value.isValid()) << name;
        EXPECT_EQ(value, busProperty(eep, eepInterface, QLatin1String(name))) << name;
    }
    // The bytes 41424344 of the image, seen through the application's interface. Item 18, read by
    // number further down, yields the same text.
    EXPECT_EQ(busProperty(ican, icanInterface, QStringLiteral("propEepSysSerialNumber")), QVariant(QStringLiteral("ABCD")));
    // Not yet members of the application: the defaults.
    EXPECT_EQ(busProperty(ican, icanInterface, QStringLiteral("propIcanUserMaximumCurrent")), QVariant(0u));
    EXPECT_EQ(busProperty(ican, icanInterface, QStringLiteral("propIcanDetectStateCarCable")), QVariant(false));

    QDBusMessage read = QDBusMessage::createMethodCall(kService, ican, icanInterface, QStringLiteral("methReadEEPData"));
    read.setArguments({18});
    EXPECT_EQ(bus().call(read).arguments().value(0), QVariant(QStringLiteral("ABCD")));

    // A write reaches the co-processor's EEPROM through the EEPROM controller.
    QDBusMessage set = QDBusMessage::createMethodCall(kService, ican, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    // Set takes its value as a variant, so the string has to be wrapped in a QDBusVariant; a bare
    // string would give the call the signature sss instead of ssv.
    set.setArguments({icanInterface, QStringLiteral("propEepSysHostName"),
                      QVariant::fromValue(QDBusVariant(QStringLiteral("ican-host")))});
    EXPECT_EQ(bus().call(set).type(), QDBusMessage::ReplyMessage);
    // The reply may come before the co-processor has stored the value, so the item is polled. The
    // host name is stored with a newline that the caller did not send.
    EXPECT_TRUE(waitFor([] { return sim->eepromItem(47) == QLatin1String(QByteArray("ican-host\n").toHex().toUpper()); }, 5000));
}

// An EEPROM write that one co-processor message cannot carry is an error to its bus caller on
// both interfaces and never leaves the daemon; one that fits to the byte is written.
TEST_F(LedBus, EepromWritesOneMessageCannotCarryAreErrorsOnBothInterfaces)
{
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("Registered iCanController on DBus]"), 10000));
    // Both interfaces take the same writes and give the same error text. Only the tag of the log
    // line tells which of them refused.
    const struct
    {
        const char* path;
        const char* interface;
        const char* tag;
    } interfaces[] = {{"/EEPController", "de.Velmora.RPMsg.EEPController", "[cM4EEPROMController]"},
                      {"/iCanController", "de.Velmora.RPMsg.iCan", "[ciCanApplication]"}};
    // Bytes count, not characters: 59 two-byte characters fit, 60 do not.
    const struct
    {
        const char* name;
        // The limit applies to the UTF-8 form. Both 0xE4 and 0xF6 take two bytes there, so 59 of
        // them make 118 bytes and 60 make 120.
        QString data;
        bool fits;
    } cases[] = {{"118 bytes", QString(118, QLatin1Char('a')), true},
                 {"59 two-byte characters", QString(59, QChar(0xE4)), true},
                 {"119 bytes", QString(119, QLatin1Char('b')), false},
                 {"60 two-byte characters", QString(60, QChar(0xF6)), false}};
    // The two fitting values follow each other in turn through both rounds, so each write changes
    // item 44. A value left by an earlier write can therefore not satisfy the wait below.
    for (const auto& target : interfaces) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(target.path) + " " + c.name);
            QDBusMessage write = QDBusMessage::createMethodCall(kService, QLatin1String(target.path),
                                                                QLatin1String(target.interface),
                                                                QStringLiteral("methWriteEEPData"));
            write.setArguments({44, c.data});
            const QDBusMessage reply = bus().call(write, QDBus::Block, 5000);
            const QByteArray bytes = c.data.toUtf8();
            if (c.fits) {
                EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
                // The reply does not show that the bytes have arrived; only the simulator's EEPROM
                // does.
                EXPECT_TRUE(waitFor([&] { return sim->eepromItem(44) == QLatin1String(bytes.toHex().toUpper()); }, 5000));
                continue;
            }
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
            // The size in the message is that of the encoded text, so 60 characters are reported
            // as 120 bytes.
            const QString refusal = QStringLiteral("EEPROM item 44: %1 bytes do not fit one co-processor message, which "
                                                   "carries 118").arg(bytes.size());
            EXPECT_EQ(reply.errorMessage().toStdString(), refusal.toStdString());
            EXPECT_TRUE(dlt->waitForLine(QLatin1String(target.tag) + QLatin1Char(' ') + refusal + QLatin1Char(']'), 5000));
        }
    }
    // Type 21 is the EEPROM write. Its payload is a two-byte item number and up to 118 bytes of
    // data, 120 in all, and the simulator reports two hex digits for each byte.
    for (const QJsonValue& v : sim->requests(21))
        EXPECT_LE(v.toObject().value(QStringLiteral("payload")).toString().size(), 2 * 120);
    // The sending layer has a length check of its own. Its line must not appear, which shows that
    // the oversized writes were turned away before they got that far.
    EXPECT_EQ(dlt->count(QStringLiteral("Payload too long, message refused")), 0);
}

// A co-processor that never confirms: the callers still get their answers at once.
class LedUnconfirmed : public LedBus
{
};

TEST_F(LedUnconfirmed, CallersDoNotWaitForTheCoProcessor)
{
    // The types of the LED commands seen in the table above, among them 33 for switching and 73
    // for the animation stop. The suite has its own daemon and simulator, so the silence does not
    // reach the LedBus tests.
    for (int type : {27, 29, 33, 35, 54, 56, 71, 73})
        sim->setSilent(type, true);
    QElapsedTimer timer;
    timer.start();
    for (uint i = 0; i < 8; ++i) {
        // The result must still be true: it says that the command was accepted, not that the
        // co-processor carried it out.
        const QDBusMessage reply = call(QStringLiteral("methM4LEDturnOnOff"), {i, true}, 2000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(reply.arguments().value(0), QVariant(true));
        call(QStringLiteral("methM4LEDsetTemp"), {20.0}, 2000);
    }
    // The limit covers all sixteen calls together. Waiting even 125 ms for a confirmation in each
    // of them would already use it up.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(murrik->isRunning());
}

} // namespace
