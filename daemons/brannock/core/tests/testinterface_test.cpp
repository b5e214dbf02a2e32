// The laboratory interface "/TestInterface": called with busctl on the daemon in the driver
// program, its values checked in the daemon's store; the records it builds checked directly.

#include "DriverFixture.h"

#include "core/dbus/SccTexts.h"

#include "clients/secc/SccDbusInterface.h"
#include "station/runtime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {


// Callers pass the method name and, for a method with arguments, the busctl type signature
// followed by one string per argument, such as {"setPVMode", "i", "3"}.
QString testCall(const QStringList& methodAndArguments)
{
    return busctl(QStringList{"call", kService, "/TestInterface", "de.tolvik.SCC.TestInterface"} + methodAndArguments);
}

// One tariff entry with a price of the given type and scale.
QJsonObject priceEntry(const QString& type, int scale)
{
    // Amount 30 and boundary 0 are the same in every entry, so two entries of one type differ in
    // nothing but the scale. That lets a test state the expected result of a rescaling as another
    // priceEntry().
    return QJsonObject{{"tiers", QJsonArray{QJsonObject{
                                     {"boundary", 0},
                                     {"values", QJsonArray{QJsonObject{{"type", type}, {"value", 30}, {"scale", scale}}}}}}}};
}

// Serves both as the argument sent to the daemon and as the text searched for in its output. The
// search is literal, so any other JSON layout would not match.
QString compact(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// One daemon for the suite: it takes its service name only four seconds after start. Its
// simulated session runs a hundred times faster.
class TestInterface : public BrannockDriver
{
protected:
    // The base set-up runs for each test, the start only while s_shared is empty. If the bus name
    // does not appear, ASSERT_TRUE returns before s_shared is set, and the next test tries a new
    // start.
    void SetUp() override
    {
        BrannockDriver::SetUp();
        if (!s_shared) {
            startDaemon(true, {QStringLiteral("BRANNOCK_DRIVER_FAST_SIMULATION=1")});
            // The 10 seconds have to cover the four second delay before the service name is taken.
            ASSERT_TRUE(m_daemon->waitForBusName(kService, 10000));
            s_shared = m_daemon;
        }
        m_daemon = s_shared;
    }
    // Gives up this test's reference only; s_shared keeps the daemon running for the next test.
    void TearDown() override { m_daemon.reset(); }
    static void TearDownTestSuite()
    {
        // Still null when no test got its daemon up; there is then nothing to end.
        if (s_shared) {
            EXPECT_EQ(s_shared->terminate(), 0);
        }
        s_shared.reset();
        BrannockDriver::TearDownTestSuite();
    }
    // State inside the daemon carries over from test to test. The tests therefore stop the fakes
    // they started and set propFakeHemsSendTables back to true.
    static std::shared_ptr<stationtest::DaemonRunner> s_shared;
};
std::shared_ptr<stationtest::DaemonRunner> TestInterface::s_shared;
} // namespace

TEST_F(TestInterface, FakeTablesAnswerATariffRequestOnlyWhileTheFakeHemsRuns)
{
    // Two price types in one table: the absolute cost must come back with another scale, the
    // percentage must come back as sent.
    const QJsonArray tariff{priceEntry("absoluteCost", 2), priceEntry("relativePricePercentage", 2)};
    EXPECT_EQ(testCall({"setFakeTables", "ss", "[{\"slotID\":0}]", compact(tariff)}), "");
    // The shared daemon's output keeps growing, so each step notes its present length and searches
    // from there. Text of an earlier step would otherwise satisfy or spoil the check.
    const int start = m_daemon->output().size();
    command("tariffrequest 1");
    command("tariffrequest 0");
    EXPECT_EQ(m_daemon->output().indexOf("HEMSTariffTable=", start), -1) << "no fake HEMS running";

    // Tables handed over before the start must still be there afterwards, as they are not sent
    // again.
    EXPECT_EQ(testCall({"startFakeHEMS"}), "");
    const int from = m_daemon->output().size();
    command("tariffrequest 1");
    ASSERT_TRUE(waitForOutput("HEMSTariffTable=", 10000, from)) << m_daemon->output().toStdString();
    // The absolute cost gains 5 on its scale, 2 + 5 = 7, with the value still 30.
    const QJsonArray scaled{priceEntry("absoluteCost", 7), priceEntry("relativePricePercentage", 2)};
    EXPECT_TRUE(m_daemon->output().contains("HEMSTariffTable=" + compact(scaled))) << m_daemon->output().toStdString();

    // Texts that are no arrays keep the tables; the bus sees no error.
    EXPECT_EQ(testCall({"setFakeTables", "ss", "{}", "no json"}), "");
    EXPECT_TRUE(m_dlt.waitForLine("[cSCCTest] Could not set Fake Tariff Table no json]", 5000));
    const int again = m_daemon->output().size();
    command("tariffrequest 0");
    ASSERT_TRUE(waitForOutput("HEMSTariffTable=", 10000, again));
    // One table for request 1 and one for request 0, counted from the start of the test. The
    // second came after the refused texts, so an equal table shows that they changed nothing.
    EXPECT_EQ(m_daemon->output().mid(start).count("HEMSTariffTable=" + compact(scaled)), 2);

    // With sending switched off the fake HEMS keeps its tables (a later command shows the
    // request has been handled).
    EXPECT_EQ(busctl({"set-property", kService, "/TestInterface", "de.tolvik.SCC.TestInterface",
                      "propFakeHemsSendTables", "b", "false"}),
              "");
    const int off = m_daemon->output().size();
    command("tariffrequest 1");
    command("readi PVExcessMode");
    EXPECT_EQ(m_daemon->output().indexOf("HEMSTariffTable=", off), -1);
    // Put back for the other tests, which use the same daemon.
    EXPECT_EQ(busctl({"set-property", kService, "/TestInterface", "de.tolvik.SCC.TestInterface",
                      "propFakeHemsSendTables", "b", "true"}),
              "");
    EXPECT_EQ(testCall({"stopFakeHEMS"}), "");
}

TEST_F(TestInterface, OutOfRangeInputIsLoggedAndIgnored)
{
    // Refused because the fake is not running. The 5 sent after the start is refused for its
    // value, so the two calls reach different checks.
    EXPECT_EQ(testCall({"setOCPPType", "i", "2"}), "");
    EXPECT_TRUE(m_dlt.waitForLine("[cSCCTest] fake OCPP is not running]", 5000));
    EXPECT_EQ(testCall({"startFakeOCPP"}), "");
    EXPECT_EQ(testCall({"setOCPPType", "i", "5"}), "");
    EXPECT_TRUE(m_dlt.waitForLine("[cSCCTest] wrong type input]", 5000));
    // A refused type must not stop the fake.
    EXPECT_EQ(busctl({"get-property", kService, "/TestInterface", "de.tolvik.SCC.TestInterface", "propFakeOCPPRunning"}),
              "b true");

    EXPECT_EQ(testCall({"setPVMode", "i", "3"}), "");
    EXPECT_TRUE(m_dlt.waitForLine("[cSCCTest] Invalid PV Excess mode value: 3]", 5000));
    // Expects the mode to be 0 beforehand, so no earlier test on the shared daemon may change it.
    EXPECT_EQ(busctl({"get-property", kService, "/", "de.tolvik.SCC", "propPVExcessMode"}), "i 0");
    // The counterpart with a valid value: it shows that the setter does reach the property, so the
    // 0 above comes from the refusal.
    EXPECT_EQ(testCall({"setPVMode", "i", "1"}), "");
    EXPECT_EQ(busctl({"get-property", kService, "/", "de.tolvik.SCC", "propPVExcessMode"}), "i 1");
    EXPECT_EQ(testCall({"stopFakeOCPP"}), "");
}

TEST_F(TestInterface, SimulationStartedOnTheServedInterfaceRunsASessionAndIsPersisted)
{
    // A client of the served interface through its generated proxy.
    QDBusConnection listener = station::connectPrivateBus(QStringLiteral("charge-state-listener"));
    SccDbusInterface scc(kService, QStringLiteral("/"), listener);
    // Collects the states in order of arrival; the checks below depend on that order.
    QList<int> states;
    QObject::connect(&scc, &SccDbusInterface::chargingStateChanged, [&states](int state) { states << state; });

    EXPECT_EQ(busctl({"call", kService, "/", "de.tolvik.SCC", "methStartSimulationMode"}), "");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Enable Simulation]", 5000));
    command("readi SimulationOnOff");
    EXPECT_TRUE(waitForOutput("read SimulationOnOff 1"));
    // Plugged, precharge, charging, then paused or finished, and back to unplugged.
    ASSERT_TRUE(stationtest::waitFor([&] { return states.size() >= 4 && states.mid(4).contains(0); }, 15000))
        << states.size();
    // The wait demands a 0 behind the first four entries, so at least five exist here and
    // states[3] can be read without a further check.
    EXPECT_EQ(states.mid(0, 3), (QList<int>{1, 3, 5}));
    EXPECT_TRUE(states[3] == 4 || states[3] == 6) << states[3];
    // Switching the simulation off must end in a reboot request, which shows up in the driver
    // program's output.
    EXPECT_EQ(busctl({"call", kService, "/", "de.tolvik.SCC", "methStopSimulationMode"}), "");
    EXPECT_TRUE(waitForOutput("reboot requested"));
}

TEST(TestInterfaceRecords, OnlyAbsoluteCostsAreRescaled)
{
    // Besides the prices, the table holds an object without tiers, a bare number and tiers made of
    // a number and a string. Each must pass through unchanged and keep its position.
    const QJsonArray table{priceEntry("absoluteCost", 2), priceEntry("absoluteCost", 0), priceEntry("AbsoluteCost", 2),
                           QJsonObject{{"slotId", 1}}, QJsonValue(3), QJsonObject{{"tiers", QJsonArray{7, "x"}}}};
    // Qt's JSON classes hand out copies, so the scale is removed from the innermost object and
    // every level is then put back, from the inside out. A change to a copy alone would not reach
    // the entry.
    QJsonArray noScale{priceEntry("absoluteCost", 0)};
    QJsonObject tier = noScale[0].toObject()["tiers"].toArray()[0].toObject();
    QJsonObject value = tier["values"].toArray()[0].toObject();
    value.remove("scale");
    tier["values"] = QJsonArray{value};
    QJsonObject entry = noScale[0].toObject();
    entry["tiers"] = QJsonArray{tier};

    const QJsonArray scaled = scc_texts::scaleAbsoluteCosts(table);
    EXPECT_EQ(scaled[0], priceEntry("absoluteCost", 7));
    EXPECT_EQ(scaled[1], priceEntry("absoluteCost", 5));
    EXPECT_EQ(scaled[2], priceEntry("AbsoluteCost", 2)) << "the type is compared case-sensitively";
    EXPECT_EQ(scaled[3], table[3]);
    EXPECT_EQ(scaled[4], table[4]);
    EXPECT_EQ(scaled[5], table[5]) << "tiers that are no objects stay";
    // The result equals an entry with an explicit scale of 5, so the missing key is added and not
    // merely treated as 0.
    EXPECT_EQ(scc_texts::scaleAbsoluteCosts(QJsonArray{entry})[0], priceEntry("absoluteCost", 5)) << "absent is 0";
}


// Another object holds "/TestInterface" on the daemon's connection before the daemon starts.
class TestInterfacePathTaken : public BrannockDriver
{
};

TEST_F(TestInterfacePathTaken, RegistrationFailureLeavesTheDaemonRunningWithoutIt)
{
    startDaemon(true, {QStringLiteral("BRANNOCK_DRIVER_TAKE_TEST_PATH=1")});
    // The driver prints this when it could not occupy the path. The test would then prove nothing,
    // so it stops here.
    ASSERT_FALSE(m_daemon->output().contains("test path not taken"));
    EXPECT_TRUE(m_dlt.waitForLine("[cSCCTest] Could not register Test Interface on DBus]", 5000));

    // Reached by its unique name: the service name only comes after the start delay.
    const auto match = QRegularExpression(QStringLiteral("unique name (:\\S+)")).match(m_daemon->output());
    // Takes the colon and everything up to the next white space, for instance ":1.42".
    ASSERT_TRUE(match.hasMatch()) << m_daemon->output().toStdString();
    const QString daemon = match.captured(1);
    EXPECT_TRUE(busctl({"introspect", daemon, "/", "de.tolvik.SCC"}).contains("ChargeState"));
    const QString test = busctl({"introspect", daemon, "/TestInterface"});
    // Some object does answer at the path, so the missing interface below is not just a failed
    // introspection.
    EXPECT_TRUE(test.contains("org.freedesktop.DBus.Introspectable")) << test.toStdString();
    EXPECT_FALSE(test.contains("de.tolvik.SCC.TestInterface")) << test.toStdString();
    const QString call = busctl({"call", daemon, "/TestInterface", "de.tolvik.SCC.TestInterface", "startFakeHEMS"});
    EXPECT_TRUE(call.contains("Call failed")) << call.toStdString();

    // The rest of the daemon works on: a store change is persisted, and SIGTERM ends it cleanly.
    command("plug 4294967302");
    // 4294967302 is 2^32 + 6; the key read back holds the low 32 bits, 6.
    EXPECT_EQ(readKey("PlugSession"), 6u);
    EXPECT_EQ(m_daemon->terminate(), 0);
    m_daemon.reset();
    // Counted after the daemon has ended, so the number covers its whole run.
    EXPECT_EQ(m_dlt.count("[cSCCTest] Could not register Test Interface on DBus]"), 1);
}
