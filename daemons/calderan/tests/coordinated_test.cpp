// The load-control simulation, its file reader, the coordinated-charging use case and its
// simulation on a real provider: simulation files in the scratch root, both D-Bus objects on
// the private bus read and called by busctl, their signals witnessed by dbus-monitor, the
// bill timer on a manual clock and the tariff pause in real time.
#include "provider/CDatabase.h"
#include "provider/LoadLimitationsProvisioning.h"
#include "provider/cDebugDataReader.h"
#include "provider/cLoadControlSimulation.h"
#include "spine/CSimCoordChargUseCase.h"
#include "spine/cCoordinatedChargingUseCase.h"

#include "ManualLpcClock.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDateTime>
#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace zez_datagram;

// googletest finds PrintTo by argument-dependent lookup, and QString lives in the global
// namespace, so this overload must stay outside the anonymous namespace below. Inside it, failed
// comparisons would fall back to a generic dump of the string.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// Same lookup rule as for QString. The entries are joined with " | ", so a failure shows where one
// ends and the next begins, even if an entry contains spaces or commas.
void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

// The paths come from the reader's own constants, so the tests write exactly where the reader
// looks, below the scratch root.
const QString kCurrentFile = QString::fromLatin1(cDebugDataReader::kCurrentDataFile);
const QString kBillFile = QString::fromLatin1(cDebugDataReader::kBillFile);

stationtest::ScratchRoot& root()
{
    return stationtest::station().root;
}

// Writes the simulation files (a null text removes the file).
void simulationFiles(const std::optional<QByteArray>& current, const std::optional<QByteArray>& bills)
{
    root().makeDir(QStringLiteral("/media/persistency"));
    // Both files go first, so every call fully defines the state: std::nullopt leaves a file
    // absent, while an empty QByteArray creates a file without lines. The reader treats these two
    // cases differently, with dummy data for the first and default readings for the second.
    QFile::remove(root().file(kCurrentFile));
    QFile::remove(root().file(kBillFile));
    // ASSERT_TRUE needs a function returning void. On failure it leaves only this helper, so the
    // bill file is then not written and the calling test runs on.
    if (current)
        ASSERT_TRUE(root().writeFile(kCurrentFile, *current));
    if (bills)
        ASSERT_TRUE(root().writeFile(kBillFile, *bills));
}

// The order matches the columns of the current file, so an expected vector can be written like its
// line: "1;2;3;4;5;6" is l1 to l3, then p1 to p3.
std::vector<double> values(const currentMeasurementReading& r)
{
    return {r.l1(), r.l2(), r.l3(), r.p1(), r.p2(), r.p3()};
}
// The order matches the bill file: grid share, self-produced share, cost. triggerSimBillData takes
// the self-produced share first, so the two orders must not be mixed.
std::vector<double> values(const BillDataReading& r)
{
    return {r.getGridProducedEnergy(), r.getSelfProducedEnergy(), r.getCost()};
}

// ---- the simulation file reader ----

TEST(DebugDataReader, ReplaysTheFileSkippingMalformedLines)
{
    // The lines with five and seven fields are dropped, since a line counts only with exactly six.
    // In the fourth line "x" and the empty field have the right count and read as 0. In the bill
    // text only "1;2" is dropped, while ";;" has three empty fields and becomes three zeros.
    simulationFiles(QByteArray("1;2;3;4;5;6\n"
                               "1;2;3;4;5\n"
                               "1;2;3;4;5;6;7\n"
                               "x;;3.5;4;5;6\n"
                               "16;16;16;3680;3680;3680\n"),
                    QByteArray("20;40;1.5\n;;\n1;2\nabc;7;8\n"));
    // The capture has to exist before initialize, because the messages checked below are logged
    // while the files are read.
    stationtest::LogCapture log;
    cDebugDataReader reader;
    reader.initialize();
    // Two current lines and one bill line are skipped. The line break that ends each file adds no
    // entry and no message.
    EXPECT_EQ(log.count(QStringLiteral("Not enough arguments - skipping entry")), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("Adding dummy data")));
    const std::vector<std::vector<double>> lines{
        {1, 2, 3, 4, 5, 6}, {0, 0, 3.5, 4, 5, 6}, {16, 16, 16, 3680, 3680, 3680}, {1, 2, 3, 4, 5, 6}};
    // Three lines survive, so the fourth reading is the first line again: the replay wraps round
    // instead of ending.
    for (const auto& expected : lines)
        EXPECT_EQ(values(reader.getNextReading()), expected);
    const std::vector<std::vector<double>> bills{{20, 40, 1.5}, {0, 0, 0}, {0, 7, 8}, {20, 40, 1.5}};
    for (const auto& expected : bills)
        EXPECT_EQ(values(reader.getNextBillDataReading()), expected);
    EXPECT_TRUE(log.contains(QStringLiteral("Add  20 40 1.5")));

    // A new initialize reads the files again and starts from the first line.
    simulationFiles(QByteArray("9;9;9;9;9;9\n"), QByteArray("5;6;7\n"));
    // The old lists are replaced, not extended, and the read position goes back. The last reading
    // before was line one, so a kept position or appended data would not give the nines here.
    reader.initialize();
    EXPECT_EQ(values(reader.getNextReading()), (std::vector<double>{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(values(reader.getNextBillDataReading()), (std::vector<double>{5, 6, 7}));
}

// A missing file and an empty file are different inputs: the first is replaced by generated data,
// the second leaves the list empty and each read returns a default.
TEST(DebugDataReader, DummyDataWithoutFilesAndDefaultsForEmptyFiles)
{
    simulationFiles(std::nullopt, std::nullopt);
    stationtest::LogCapture log;
    cDebugDataReader reader, again;
    reader.initialize();
    again.initialize();
    // Two readers with two missing files each make four messages.
    EXPECT_EQ(log.count(QStringLiteral("Adding dummy data")), 4);
    // The dummy bills are multiples of the first row: row n is 20n, 40n, n, so row 3 is 60, 120,
    // 3. The periodic bill test further down relies on these rows.
    EXPECT_EQ(values(reader.getNextBillDataReading()), (std::vector<double>{20, 40, 1}));
    EXPECT_EQ(values(reader.getNextBillDataReading()), (std::vector<double>{40, 80, 2}));
    EXPECT_EQ(values(reader.getNextBillDataReading()), (std::vector<double>{60, 120, 3}));
    std::vector<std::vector<double>> first;
    // The loop takes exactly one full round of the dummy list, so the next read after it must be
    // the first reading again.
    for (int i = 0; i < 120; ++i) {
        const std::vector<double> v = values(reader.getNextReading());
        for (int f = 0; f < 6; ++f) {
            EXPECT_GE(v[f], 0);
            // Fields 0 to 2 are the currents, at most 19, and fields 3 to 5 the powers, at most
            // 119.
            EXPECT_LE(v[f], f < 3 ? 19 : 119);
            // The round trip through int shows that the generated values are whole numbers.
            EXPECT_EQ(v[f], double(int(v[f])));
        }
        EXPECT_EQ(values(again.getNextReading()), v) << "the generator is seeded alike";
        first.push_back(v);
    }
    EXPECT_EQ(values(reader.getNextReading()), first[0]) << "120 readings, then the loop";
    // Guards the wrap check above: if all the readings were equal, matching the first one would
    // prove nothing.
    EXPECT_NE(first[0], first[1]);

    // The files now exist without a line, so no dummy data is added and the count below stays at
    // 4. Each getter finds an empty list, logs it and returns 32 in every field.
    simulationFiles(QByteArray(), QByteArray());
    reader.initialize();
    EXPECT_EQ(values(reader.getNextReading()), std::vector<double>(6, 32.0));
    EXPECT_EQ(values(reader.getNextBillDataReading()), std::vector<double>(3, 32.0));
    EXPECT_EQ(log.count(QStringLiteral("Nothing in list, returning default!")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Adding dummy data")), 4);
}

// ---- the load-control simulation ----

// Runs busctl while our event loop answers its calls.
QString busctl(const QStringList& args)
{
    QProcess p;
    // busctl's calls are answered by objects in this very process. Starting it without blocking
    // and polling its state in waitFor keeps the event loop running; a blocking wait would stop
    // the replies that busctl is waiting for.
    p.start(QStringLiteral("busctl"),
            QStringList{QStringLiteral("--address=") + stationtest::station().bus.address()} + args);
    // The result is not checked: after 15 seconds the function goes on with the output there is,
    // and the comparison in the caller then fails.
    stationtest::waitFor([&] { return p.state() == QProcess::NotRunning; }, 15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList introspectedMembers(const QString& path, const QString& interface)
{
    QStringList members;
    // busctl prints one row per member, whose name starts with a dot, below a heading row. The
    // first three columns are kept, name, kind and signature, as in ".runSimulation method -". The
    // columns are padded with blanks, hence SkipEmptyParts.
    for (const QString& line : busctl({"introspect", "--no-pager", "de.tolvik.HEMS_Mgr", path, interface}).split('\n')) {
        if (line.startsWith('.'))
            members << QStringList(line.split(' ', Qt::SkipEmptyParts).mid(0, 3)).join(' ');
    }
    // Sorting makes the result independent of the order in which busctl lists the members, so the
    // expected lists must be written in sorted order too.
    members.sort();
    return members;
}

QList<cMeasurement> measurements(const CDatabase& db)
{
    QList<cMeasurement> list;
    db.GetMeasurementList(list);
    return list;
}
// Cuts a measurement down to the pair that the tests compare, so a whole list can be checked
// against one literal, order included.
std::vector<std::pair<unsigned, double>> idsAndValues(const QList<cMeasurement>& list)
{
    std::vector<std::pair<unsigned, double>> out;
    for (const cMeasurement& m : list)
        out.emplace_back(m.id(), m.value());
    return out;
}

// Follows one simulation through its life: start, fake data in the database, ticks from the file,
// stop and restart. The connection is not connected to a bus, so everything goes through direct
// calls.
TEST(LoadControlSimulation, RunWritesTheFakeDataAndTicksReplayTheFile)
{
    simulationFiles(QByteArray("1;2;3;10;20;30\n4;5;6;40;50;60\n7;8;9;70;80;90\n"), std::nullopt);
    QDBusConnection none(QStringLiteral("none"));
    CDatabase db;
    cLoadControlSimulation sim(db, none);
    QStringList updates;
    QObject::connect(&sim, &cLoadControlSimulation::LoadLimitUpdate, [&](const QString& t) { updates << t; });
    stationtest::LogCapture log;
    sim.runSimulation();
    // A second start while running does nothing, as the single start message below shows.
    sim.runSimulation();
    EXPECT_TRUE(sim.isRunning());
    EXPECT_EQ(log.count(QStringLiteral("[LoadControl Sim] Start Simulation")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadControl Sim] Set ICAN Fake Data")));

    QList<cCurrentMeasurementId> map;
    db.GetElectricalConnectionIdMap(map);
    ASSERT_EQ(map.size(), 8);
    // Each row is id, phase, lower and upper value. Ids 1 to 3 are currents, 4 to 6 powers, 7 the
    // energy and 8 the total power. Only the currents have the 6 to 30 range.
    const std::vector<std::tuple<int, QString, unsigned, unsigned>> expectedMap{
        {1, "L1", 6, 30}, {2, "L2", 6, 30}, {3, "L3", 6, 30}, {4, "L1", 0, 0},
        {5, "L2", 0, 0},  {6, "L3", 0, 0},  {7, "L1", 0, 0},  {8, "L1", 65534, 65534}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(map[i].id(), std::get<0>(expectedMap[i]));
        EXPECT_EQ(map[i].getMeasuredPhaseAsString(), std::get<1>(expectedMap[i]));
        EXPECT_EQ(map[i].lowerValue(), std::get<2>(expectedMap[i]));
        EXPECT_EQ(map[i].upperValue(), std::get<3>(expectedMap[i]));
    }
    EXPECT_EQ(map[0].measurementType(), int(MeasurementType::current));
    EXPECT_EQ(map[3].measurementType(), int(MeasurementType::power));
    EXPECT_EQ(map[6].measurementType(), int(MeasurementType::energy));
    EXPECT_EQ(map[7].scopeType(), int(ScopeType::acPowerTotal));
    // There are seven measurements for the eight map entries: id 8 is described in the map but
    // never gets a value.
    EXPECT_EQ(idsAndValues(measurements(db)),
              (std::vector<std::pair<unsigned, double>>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));

    scc::data::CConnectedCarDetails car;
    db.GetConnectedCarInfo(car);
    EXPECT_EQ(car.brand, QStringLiteral("Sardon"));
    EXPECT_EQ(car.model, QStringLiteral("Model"));
    EXPECT_EQ(car.OEMId, QStringLiteral("ZOL"));
    // Only the form of the pcid is checked, six digits, since its value is not fixed by the test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(car.pcid).hasMatch()) << car.pcid.toStdString();
    EXPECT_TRUE(car.EVCCID.isEmpty());
    EXPECT_EQ(int(db.GetDeviceDiagnosisOperatingStateEV()), 0);

    QList<cZezCurrentlimit> limits;
    db.GetLoadControlLimits(limits);
    ASSERT_EQ(limits.size(), 6);
    // The limits come in pairs per phase: i / 2 + 1 is the measurement id and i % 2 the category.
    // For i = 3 that is measurement 2, category 1 and scope 36, the entry shown as L2
    // "recommendation" in the JSON text below.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(limits[i].limitId(), unsigned(i));
        EXPECT_EQ(limits[i].measurementId(), unsigned(i / 2 + 1));
        EXPECT_EQ(limits[i].getCategory(), i % 2);
        EXPECT_EQ(limits[i].getScopeType(), i % 2 ? 36 : 37);
        EXPECT_EQ(limits[i].getLimitType(), 0);
        EXPECT_EQ(limits[i].getRangeMin(), 1.0);
        EXPECT_EQ(limits[i].getRangeMax(), 30.0);
        // The exact comparison holds because 0.1 is kept as a double; a step through float would
        // change the value and fail here.
        EXPECT_EQ(limits[i].getStepSize(), 0.1);
        EXPECT_FALSE(limits[i].getIsLimitActive());
        EXPECT_EQ(limits[i].currentLimit(), 0.0);
    }
    // The text is compared character by character. QJsonObject writes its keys in alphabetical
    // order, so a new key in the output lands at its sorted place and has to be added there.
    const QString reduced =
        QStringLiteral(R"([{"limit":0,"limitActive":false,"limitCategory":"obligation","measuredPhase":"L1"},)"
                       R"({"limit":0,"limitActive":false,"limitCategory":"recommendation","measuredPhase":"L1"},)"
                       R"({"limit":0,"limitActive":false,"limitCategory":"obligation","measuredPhase":"L2"},)"
                       R"({"limit":0,"limitActive":false,"limitCategory":"recommendation","measuredPhase":"L2"},)"
                       R"({"limit":0,"limitActive":false,"limitCategory":"obligation","measuredPhase":"L3"},)"
                       R"({"limit":0,"limitActive":false,"limitCategory":"recommendation","measuredPhase":"L3"}])");
    EXPECT_EQ(sim.json_loadLimits(), reduced);
    // The update may need the event loop to arrive, so the test waits for it instead of reading
    // the list at once. Later updates are allowed, hence last().
    ASSERT_TRUE(stationtest::waitFor([&] { return !updates.isEmpty(); }, 2000));
    EXPECT_EQ(updates.last(), reduced);

    // Index 2 is the first limit of L2. The text below names only phase and current, so each phase
    // appears twice, and only the first L2 entry changes to 12.5A.
    limits[2].setCurrentLimit(12.5);
    db.SetLoadControlLimits(limits);
    EXPECT_EQ(sim.createStringBaseJsonCurrentLimits(),
              QStringLiteral("L1: 0A \nL1: 0A \nL2: 12.5A \nL2: 0A \nL3: 0A \nL3: 0A \n"));
    // QDebug prints a QString quoted and with escapes, so a line break appears in the log as a
    // backslash and an n. The raw string literal holds exactly these characters.
    EXPECT_TRUE(log.contains(QStringLiteral(R"(Return new limit string  "L1: 0A \nL1: 0A \nL2: 12.5A \nL2: 0A \nL3: 0A \nL3: 0A \n")")));

    // One line per tick, replayed; id 7 takes the L3 power, id 8 stays out.
    const std::vector<std::vector<std::pair<unsigned, double>>> ticks{
        {{1, 1}, {2, 2}, {3, 3}, {4, 10}, {5, 20}, {6, 30}, {7, 30}},
        {{1, 4}, {2, 5}, {3, 6}, {4, 40}, {5, 50}, {6, 60}, {7, 60}},
        {{1, 7}, {2, 8}, {3, 9}, {4, 70}, {5, 80}, {6, 90}, {7, 90}},
        {{1, 1}, {2, 2}, {3, 3}, {4, 10}, {5, 20}, {6, 30}, {7, 30}}};
    for (const auto& expected : ticks) {
        // Calling the timer slot directly steps through the file without waiting a second per
        // line. The fourth call shows the wrap from the third line back to the first.
        sim.onUpdateTimer();
        EXPECT_EQ(idsAndValues(measurements(db)), expected);
    }

    sim.stopSimulation();
    // The second stop does nothing, like the second start; one stop message is expected for both
    // calls.
    sim.stopSimulation();
    EXPECT_FALSE(sim.isRunning());
    EXPECT_EQ(log.count(QStringLiteral("[LoadControl Sim] Stop Simulation")), 1);
    db.GetLoadControlLimits(limits);
    EXPECT_EQ(limits.size(), 6) << "stopping keeps the values";
    EXPECT_EQ(measurements(db).size(), 7);
    // Each start writes the fake data again.
    sim.runSimulation();
    // The last tick had left 1 in id 1, so the 0 shows that the restart wrote the start values
    // anew rather than keeping the old ones.
    EXPECT_EQ(idsAndValues(measurements(db)).front(), (std::pair<unsigned, double>{1, 0}));
    sim.stopSimulation();
}

TEST(LoadControlSimulation, TheTimerTicksOncePerSecondWhileRunning)
{
    simulationFiles(QByteArray("16;16;16;3680;3680;3680\n"), std::nullopt);
    QDBusConnection none(QStringLiteral("none"));
    CDatabase db;
    cLoadControlSimulation sim(db, none);
    sim.runSimulation();
    // The fake data holds 0 and the file holds 16, so 16 can only come from a timer tick. value(0)
    // returns a default measurement if the list is still empty, where at(0) would assert.
    ASSERT_TRUE(stationtest::waitFor([&] { return measurements(db).value(0).value() == 16.0; }, 3000));
    sim.stopSimulation();
    // The 5.0 is a marker: any further tick would overwrite it with the 16 from the file.
    db.SetMeasurementList({cMeasurement(1, 5.0)});
    // A condition that is never true turns waitFor into a plain run of the event loop for 1.3
    // seconds, longer than one timer period, so a timer still running would show itself.
    stationtest::waitFor([] { return false; }, 1300);
    EXPECT_EQ(measurements(db).value(0).value(), 5.0) << "no tick after the stop";
}

// Owns the service name on a private connection for the length of one test. A test must declare it
// before the objects that use its bus, so that they are destroyed while the connection is still
// there.
struct HemsBus
{
    HemsBus()
    {
        stationtest::Station& st = stationtest::station();
        bus = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("coordinated-service"));
        // ASSERT macros cannot be used in a constructor, so the outcome is kept in a flag which
        // the test asserts first. If the connection fails, no name is requested.
        registered = bus.isConnected() && bus.registerService(QStringLiteral("de.tolvik.HEMS_Mgr"));
    }
    ~HemsBus()
    {
        // The name is given back and the connection name removed, so that the next test can claim
        // both again in the same process.
        bus.unregisterService(QStringLiteral("de.tolvik.HEMS_Mgr"));
        QDBusConnection::disconnectFromBus(QStringLiteral("coordinated-service"));
    }
    // QDBusConnection has no default constructor. This unconnected one only fills the member until
    // the constructor body assigns the real connection.
    QDBusConnection bus{QStringLiteral("none")};
    bool registered = false;
};

TEST(LoadControlSimulationBus, MembersCallsAndTheLoadControlList)
{
    simulationFiles(std::nullopt, std::nullopt);
    HemsBus hems;
    ASSERT_TRUE(hems.registered);
    CDatabase db;
    LoadLimitationsProvisioning lpc(db, hems.bus);
    // Without this connection the provisioning object would not hear of the limits that the
    // simulation writes to the database, and the LoadControl list read below would not follow.
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LoadLimitationsProvisioning::onUpdateDatabaseData);

    // Path taken: the registration fails, warns and is tried again by a later Init.
    QObject squatter;
    // A path can hold only one object, so this plain QObject makes the registration in the first
    // Init fail.
    ASSERT_TRUE(hems.bus.registerObject(QStringLiteral("/LoadControlSimulation"), &squatter));
    cLoadControlSimulation sim(db, hems.bus);
    stationtest::LogCapture log;
    sim.Init();
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadControl Sim] Could not register LoadControl Sim on DBus")));
    hems.bus.unregisterObject(QStringLiteral("/LoadControlSimulation"));
    sim.Init();
    // Once registered, a further Init is without effect: three calls, one of them failed, give one
    // success message.
    sim.Init();
    EXPECT_EQ(log.count(QStringLiteral("[LoadControl Sim] Registered Load Control Sim on DBus")), 1);

    EXPECT_EQ(introspectedMembers("/LoadControlSimulation", "de.tolvik.HEMS_Mgr.LoadControlSimulation"),
              (QStringList{".json_loadLimits property s", ".runSimulation method -", ".stopSimulation method -"}));
    // The method returns nothing, so busctl prints nothing. That the call arrived is shown by
    // isRunning.
    EXPECT_EQ(busctl({"call", "de.tolvik.HEMS_Mgr", "/LoadControlSimulation", "de.tolvik.HEMS_Mgr.LoadControlSimulation",
                      "runSimulation"}),
              QString());
    EXPECT_TRUE(sim.isRunning());
    const QString simList = busctl({"get-property", "de.tolvik.HEMS_Mgr", "/LoadControlSimulation",
                                    "de.tolvik.HEMS_Mgr.LoadControlSimulation", "json_loadLimits"});
    // busctl prints a string property as the type letter s and the text in quotes, with the inner
    // quotes escaped. The expected text is built in the same way from the getter's value.
    EXPECT_EQ(simList, QStringLiteral("s \"") + sim.json_loadLimits().replace('"', QStringLiteral("\\\"")) + '"');

    // The LoadControl interface shows six inactive 0 A limits on L1, L2, L3 and the self-consumption object.
    QString text = busctl({"get-property", "de.tolvik.HEMS_Mgr", "/LoadControl", "de.tolvik.HEMS_Mgr.LoadControl",
                           "json_loadLimits"});
    ASSERT_TRUE(text.startsWith(QStringLiteral("s \""))) << text.toStdString();
    // Undoes busctl's format: three characters in front and the closing quote are cut, then the
    // inner quotes are unescaped. For a text of 6 characters such as s "ab" that is mid(3, 2),
    // which gives ab.
    text = text.mid(3, text.size() - 4).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    const QJsonArray list = QJsonDocument::fromJson(text.toUtf8()).array();
    ASSERT_EQ(list.size(), 7) << text.toStdString();
    for (int i = 0; i < 6; ++i) {
        const QJsonObject o = list[i].toObject();
        EXPECT_EQ(o.value("measuredPhase").toString(), QStringLiteral("L%1").arg(i / 2 + 1));
        // The defaults here and in the next check are values that fail, -1 and true, so a missing
        // key is not taken for 0 A or for inactive.
        EXPECT_EQ(o.value("limit").toDouble(-1), 0.0);
        EXPECT_FALSE(o.value("limitActive").toBool(true));
        EXPECT_EQ(o.value("scopeType").toString(), i % 2 ? "selfConsumption" : "overloadProtection");
    }
    EXPECT_EQ(list[6].toObject().value("scopeType").toString(), QStringLiteral("selfConsumptionInWatt"));

    busctl({"call", "de.tolvik.HEMS_Mgr", "/LoadControlSimulation", "de.tolvik.HEMS_Mgr.LoadControlSimulation",
            "stopSimulation"});
    EXPECT_FALSE(sim.isRunning());
    // Both paths are freed while the registered objects still exist.
    hems.bus.unregisterObject(QStringLiteral("/LoadControlSimulation"));
    hems.bus.unregisterObject(QStringLiteral("/LoadControl"));
}

// ---- the power table ----

struct SlotSpec
{
    // An empty optional leaves the field unset in the slot, which is not the same as zero: the
    // conversion stops at, skips or shortens a slot depending on which field is missing.
    std::optional<uint32_t> id;
    std::optional<int> seconds;
    // The value is given in tenths, min and max in whole units: 55 becomes 5.5, while 4000 stays
    // 4000.
    std::optional<int> value, min, max;
};

// Builds the series the use case would receive. With an empty start no time period is set at all,
// and the table then gets no header object.
TimeSeriesData powerSeries(const std::vector<SlotSpec>& specs, const std::string& start = {})
{
    TimeSeriesData series;
    series.setTimeSeriesId(1);
    if (!start.empty()) {
        TimePeriod period;
        period.setStartTime(start);
        series.setTimePeriod(period);
    }
    std::vector<TimeSeriesSlot> slotList;
    for (const SlotSpec& s : specs) {
        TimeSeriesSlot slot;
        if (s.id)
            slot.setTimeSeriesSlotId(*s.id);
        if (s.seconds)
            slot.setDuration(ZezDuration(uint64_t(*s.seconds), 0, false));
        // The second argument is the power of ten, so 55 with -1 stands for 5.5.
        if (s.value)
            slot.setValue(ZezScaledNumber(*s.value, -1).toScaledNumber());
        if (s.min)
            slot.setMinValue(ZezScaledNumber(*s.min, 0).toScaledNumber());
        if (s.max)
            slot.setMaxValue(ZezScaledNumber(*s.max, 0).toScaledNumber());
        slotList.push_back(slot);
    }
    series.setTimeSeriesSlot(slotList);
    return series;
}

struct PowerCase
{
    // Also becomes part of the test's name, so it must stay unique after every character other
    // than letters and digits is replaced by an underscore.
    const char* name;
    std::vector<SlotSpec> slotSpecs;
    int maxSlots;
    // A relative start text, or "@" and seconds from now for a date-time start.
    std::string start;
    // Expected [slotID, duration, startTime] per slot; the header offset (-1 for none).
    std::vector<std::array<int, 3>> expected;
    // Seconds from now to the start. 0 means that a header is expected with a start of 0, so only
    // -1 can stand for no header.
    int header;
    const char* logLine; // null for none
};

class PowerTable : public testing::TestWithParam<PowerCase>
{
};

// Runs one series through the conversion and checks the log line, the optional header and then the
// slots in order.
TEST_P(PowerTable, Converts)
{
    const PowerCase& c = GetParam();
    CDatabase db;
    CSimCoordChargUseCase sim(db);
    QDBusConnection none(QStringLiteral("none"));
    cCoordinatedChargingUseCase useCase(none, db, sim);
    // The limit is read from the database during the conversion, so it has to be set first; with 0
    // no slot gets through.
    db.SetSlotCountMax(c.maxSlots);
    stationtest::LogCapture log;
    std::string start = c.start;
    // The "@" offset is resolved here, when the test runs. A date-time fixed in the case table
    // would age while earlier tests run and miss the tolerance below.
    if (!start.empty() && start[0] == '@')
        start = QDateTime::currentDateTime().addSecs(std::stoi(start.substr(1))).toString(Qt::ISODate).toStdString();
    const QString text = useCase.powerTableToJsonString(powerSeries(c.slotSpecs, start));
    if (c.logLine)
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.lines().join('\n').toStdString();
    // With neither slots nor header there is nothing to write, and the result is a null string,
    // not an empty array. A header alone is enough for a table, as the "header alone" case shows.
    if (c.expected.empty() && c.header < 0) {
        EXPECT_TRUE(text.isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("[CoordCharg UseCase] Could not convert power Table to JSON")));
        return;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("\n    {"))) << "indented layout";
    const QJsonArray table = QJsonDocument::fromJson(text.toLatin1()).array();
    int index = 0;
    if (c.header >= 0) {
        const QJsonObject header = table[0].toObject();
        EXPECT_EQ(header.keys(), QStringList{"startTime"});
        // The text form of the start has whole seconds, and some time passes before the
        // conversion, so the offset may be slightly under the nominal value.
        EXPECT_NEAR(header.value("startTime").toDouble(), c.header, 2.0);
        ++index;
    }
    ASSERT_EQ(table.size(), index + int(c.expected.size())) << text.toStdString();
    // Slot starts count from now, not from the start of the table. The offset is taken from the
    // header as written, so its tolerance does not spread: with a header of 3599 the second slot
    // must start at exactly 3599 + 900 = 4499.
    const int offset = c.header > 0 ? table[0].toObject().value("startTime").toInt() : 0;
    for (const auto& e : c.expected) {
        const QJsonObject o = table[index++].toObject();
        EXPECT_EQ(o.value("slotID").toInt(), e[0]);
        EXPECT_EQ(o.value("duration").toInt(), e[1]);
        EXPECT_EQ(o.value("startTime").toInt(), offset + e[2]);
        EXPECT_TRUE(o.contains("Max"));
    }
}

// A slot with every field set: id 1, 900 seconds, value 5.5, min 6, max 4000.
const SlotSpec kFull{1, 900, 55, 6, 4000};

// Starts are the sum of the durations before: 900, 900 and 1800 give 0, 900 and 1800. A missing
// max or duration ends the table but keeps the slots already converted, so the valid third slot in
// "second without max" is absent. A slot without an id is passed over and counts neither for the
// limit nor for the time: with a limit of 1, slot 7 still comes through and starts at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerTable,
    testing::Values(
        PowerCase{"durations add up", {{1, 900, {}, {}, 4000}, {2, 900, {}, {}, 4000}, {3, 1800, {}, {}, 4000}}, 24, "",
                  {{{1, 900, 0}}, {{2, 900, 900}}, {{3, 1800, 1800}}}, -1,
                  "[CoordCharg UseCase] Start Time of this Slot: 900  Duration:  900"},
        PowerCase{"slot count bounds", {kFull, {2, 900, {}, {}, 1}, {3, 900, {}, {}, 1}}, 2, "",
                  {{{1, 900, 0}}, {{2, 900, 900}}}, -1,
                  "[CoordCharg UseCase] Too many slots skipping the rest - maxSlots:  2"},
        PowerCase{"slot count 0", {kFull}, 0, "", {}, -1,
                  "[CoordCharg UseCase] Too many slots skipping the rest - maxSlots:  0"},
        PowerCase{"second without max", {kFull, {2, 900, 1, 1, {}}, kFull}, 24, "", {{{1, 900, 0}}}, -1,
                  "[CoordCharg UseCase] max value not set - not a valid request!"},
        PowerCase{"without duration", {kFull, {2, {}, {}, {}, 1}}, 24, "", {{{1, 900, 0}}}, -1,
                  "[CoordCharg UseCase] duration not set - not a valid slot"},
        PowerCase{"without ids skipped", {{{}, 600, {}, {}, 1}, {7, 300, {}, {}, 2}}, 1, "", {{{7, 300, 0}}}, -1, nullptr},
        PowerCase{"no ids at all", {{{}, 600, {}, {}, 1}, {{}, 600, {}, {}, 1}}, 24, "", {}, -1, nullptr},
        PowerCase{"relative start has no header", {kFull}, 24, "PT10M", {{{1, 900, 0}}}, -1, nullptr},
        PowerCase{"date-time start", {kFull, {2, 60, {}, {}, 1}}, 24,
                  "@3600",
                  {{{1, 900, 0}}, {{2, 60, 900}}}, 3600, nullptr},
        PowerCase{"start in the past", {kFull}, 24,
                  "@-600", {{{1, 900, 0}}}, 0,
                  "[CoordCharg UseCase] Got negative start time - reset to 0"},
        PowerCase{"header alone", {}, 24, "@120",
                  {}, 120, nullptr}),
    [](const testing::TestParamInfo<PowerCase>& info) {
        std::string n = info.param.name;
        // googletest accepts only letters, digits and underscores in these names, so "slot count
        // 0" becomes slot_count_0. The cast is needed because std::isalnum is undefined for
        // negative char values.
        for (char& ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// Compares whole objects, so an extra key fails as well as a missing one. The second slot sets
// neither value nor min, and both keys must be absent rather than 0.
TEST(PowerTableValues, ScaledNumbersAndOptionalKeys)
{
    CDatabase db;
    CSimCoordChargUseCase sim(db);
    QDBusConnection none(QStringLiteral("none"));
    cCoordinatedChargingUseCase useCase(none, db, sim);
    db.SetSlotCountMax(24);
    const QJsonArray table =
        QJsonDocument::fromJson(useCase.powerTableToJsonString(powerSeries({kFull, {2, 900, {}, {}, 7000}})).toLatin1())
            .array();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0].toObject(),
              (QJsonObject{{"slotID", 1}, {"duration", 900}, {"startTime", 0}, {"value", 5.5}, {"Min", 6}, {"Max", 4000}}));
    EXPECT_EQ(table[1].toObject(), (QJsonObject{{"slotID", 2}, {"duration", 900}, {"startTime", 900}, {"Max", 7000}}));
}

// ---- the use case's reactions ----

struct UseCaseRig
{
    explicit UseCaseRig(QDBusConnection connection = QDBusConnection(QStringLiteral("none")),
                        std::shared_ptr<ILpcClock> clock = nullptr)
        : bus(connection), sim(db, nullptr, std::move(clock)), useCase(bus, db, sim)
    {
        // This connection drives the use case: a setter on the database emits its update, and the
        // use case answers with one of the signals recorded below. The lambdas run directly on
        // emission, so a test can check the lists right after the setter.
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &useCase,
                         &cCoordinatedChargingUseCase::onDatabaseDataUpdated);
        QObject::connect(&useCase, &cCoordinatedChargingUseCase::sigPowerTableUpdate, [this](const QString& t) { power << t; });
        QObject::connect(&useCase, &cCoordinatedChargingUseCase::sigTariffTableUpdate,
                         [this](const QString& t) { tariff << t; });
        QObject::connect(&useCase, &cCoordinatedChargingUseCase::sigCoordinatedChargingAvailabilityChanged,
                         [this](bool b) { availability << b; });
    }
    // Members are initialised in this order. The simulation takes a reference to the database, and
    // the use case takes both, so db and sim must stay above useCase.
    QDBusConnection bus;
    CDatabase db;
    CSimCoordChargUseCase sim;
    cCoordinatedChargingUseCase useCase;
    QStringList power, tariff;
    QList<bool> availability;
};

TEST(CoordinatedUseCase, ReactsToTheThreeUpdatesOnly)
{
    UseCaseRig rig;
    stationtest::LogCapture log;
    EXPECT_TRUE(rig.useCase.json_tariffPriceTable().isEmpty());
    // Set before the series, because the slot limit applies at the moment of conversion.
    rig.db.SetSlotCountMax(24);

    rig.db.SetAcPowerMaxWritable(powerSeries({kFull}));
    ASSERT_EQ(rig.power.size(), 1);
    // The signal and the property must carry the same text, so a client that reads late sees what
    // a listener was told.
    EXPECT_EQ(rig.power[0], rig.useCase.json_tariffPowerValues());
    EXPECT_TRUE(log.contains(QStringLiteral("[CoordCharg UseCase] trigger AcMaxPower Update")));
    // An unusable series is announced too, as the empty text.
    rig.db.SetAcPowerMaxWritable(powerSeries({{{}, 60, {}, {}, 1}}));
    ASSERT_EQ(rig.power.size(), 2);
    // The empty text tells listeners that the former table no longer holds; staying silent would
    // leave them with the old one.
    EXPECT_TRUE(rig.power[1].isEmpty());

    const QString tariffText = QStringLiteral(R"([{"startTime":0,"tiers":[{"boundary":1}]}])");
    rig.db.SetIncentiveTableData(tariffText, {});
    // The tariff text is passed on unchanged, not parsed and written again.
    EXPECT_EQ(rig.tariff, QStringList{tariffText});
    EXPECT_EQ(rig.useCase.json_tariffPriceTable(), tariffText);
    EXPECT_TRUE(log.contains(QStringLiteral("[CoordCharg UseCase] trigger TariffTable Update")));

    rig.db.SetCoordinatedChargingAvailable(true);
    rig.db.SetCoordinatedChargingAvailable(true);
    rig.db.SetCoordinatedChargingAvailable(false);
    // Setting true a second time is announced again: neither the database nor the use case filters
    // out unchanged values.
    EXPECT_EQ(rig.availability, (QList<bool>{true, true, false}));
    EXPECT_EQ(log.count(QStringLiteral("[CoordCharg UseCase] << Coordinated Charging Availability Changed  true")), 2);
    EXPECT_EQ(log.count(QStringLiteral("[CoordCharg UseCase] << Coordinated Charging Availability Changed  false")), 1);

    // Other ids and the power delivery request change nothing.
    rig.db.SetSlotCountMax(3);
    rig.db.SetIncentiveTableWriteable(true);
    // Text that is no JSON and a well-formed request are both accepted without a signal, so the
    // three counts below stay as they were.
    rig.useCase.powerDeliveryRequest(QStringLiteral("{not json"));
    rig.useCase.powerDeliveryRequest(QStringLiteral(R"({"slots":[]})"));
    EXPECT_EQ(rig.power.size(), 2);
    EXPECT_EQ(rig.tariff.size(), 1);
    EXPECT_EQ(rig.availability.size(), 3);
}

// ---- the simulation ----

TEST(SimCoordCharg, PowerDeliveryBeforeAnyDemandIsRefused)
{
    UseCaseRig rig;
    // An accepted request makes the tariff read-only. Starting from true therefore lets the last
    // check show that the refused one touched nothing.
    rig.db.SetIncentiveTableWriteable(true);
    stationtest::LogCapture log;
    rig.useCase.triggerSimPowerDeliveryRequest();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[SimCoordChargUseCase] Ignore trigger to send fake powerDeliveryRequest because of missing energy demand "
        "negotiation. Do a triggerFakeEnergyDemandNegotiation!")));
    TimeSeriesData plan;
    rig.db.GetAcMaxPowerPlan(plan);
    EXPECT_TRUE(plan.getTimeSeriesSlot().empty());
    EXPECT_TRUE(rig.db.GetIncentiveTableWriteable());
}

TEST(SimCoordCharg, DemandsNeverRepeatAndOpenTheTariff)
{
    UseCaseRig rig;
    // A fixed seed makes the sequence of demands the same in each run, so a failure can be
    // repeated.
    std::srand(7);
    stationtest::LogCapture log;
    // 0 lies below the smallest demand of 25, so the first round cannot clash with it.
    int last = 0;
    for (int i = 0; i < 200; ++i) {
        // Both flags are cleared in each round, so finding them true afterwards proves that this
        // very demand set them.
        rig.db.SetIncentiveTableWriteable(false);
        rig.db.SetIncentiveTableUpdateRequiredFlag(false);
        rig.useCase.triggerSimChargeParameterRequest();
        TimeSeriesData demand;
        rig.db.GetAcEnergySingleDemandData(demand);
        EXPECT_EQ(demand.getTimeSeriesId(), 3u);
        ASSERT_EQ(demand.getTimeSeriesSlot().size(), 1u);
        const TimeSeriesSlot& slot = demand.getTimeSeriesSlot()[0];
        const int value = int(slot.getValue().getNumber());
        EXPECT_NE(value, last);
        EXPECT_GE(value, 25);
        EXPECT_LE(value, 500);
        EXPECT_EQ(value, rig.sim.lastDemand());
        EXPECT_EQ(slot.getTimeSeriesSlotId(), 1u);
        // Nine hours are 32400000 milliseconds, which still fits an int.
        EXPECT_EQ(slot.getDuration().toMilliseconds(), 9 * 3600 * 1000);
        EXPECT_EQ(slot.getMinValue().getNumber(), 25);
        EXPECT_EQ(slot.getMaxValue().getNumber(), 500);
        EXPECT_TRUE(rig.db.GetIncentiveTableWriteable());
        EXPECT_TRUE(rig.db.GetIncentiveTableUpdateRequiredFlag());
        last = value;
    }
    EXPECT_EQ(log.count(QStringLiteral("[CoordCharg UseCase] trgger fake energy demand")), 200);
    EXPECT_EQ(log.count(QStringLiteral("[SimCoordChargUseCase] Trigger fake energy single demand")), 200);
}

// A seed of the process generator whose next two numbers give that demand and slot count.
unsigned seedFor(int demand, int slotCount)
{
    for (unsigned seed = 1; seed < 20000000; ++seed) {
        std::srand(seed);
        // The order of the two draws must be that of the simulation: first the demand, 25 to 499,
        // then the slot count, 1 to 10. One pair in 475 * 10 = 4750 matches, so the search
        // normally ends long before its bound.
        if (25 + std::rand() % 475 == demand && std::rand() % 10 + 1 == slotCount) {
            // The check has used up the two numbers, so the same seed is set again to make them
            // come next.
            std::srand(seed);
            return seed;
        }
    }
    return 0;
}

TEST(SimCoordCharg, PowerPlanSlotsFollowTheDemand)
{
    auto clock = std::make_shared<calderantest::ManualClock>();
    UseCaseRig rig(QDBusConnection(QStringLiteral("none")), clock);
    struct Case
    {
        int demand, n;
    };
    // The demands differ from case to case because a demand never repeats the one before. The
    // shares per slot are 30 / 2 + 1 = 16, raised to 25, then 161, 27 and 500, so the lower bound,
    // the middle and a share above every maximum are covered.
    for (const Case c : {Case{30, 2}, Case{480, 3}, Case{260, 10}, Case{499, 1}}) {
        // Must come directly before the two triggers, since it leaves the generator ready for
        // them.
        ASSERT_NE(seedFor(c.demand, c.n), 0u);
        rig.useCase.triggerSimChargeParameterRequest();
        ASSERT_EQ(rig.sim.lastDemand(), c.demand);
        rig.useCase.triggerSimPowerDeliveryRequest();
        TimeSeriesData plan;
        rig.db.GetAcMaxPowerPlan(plan);
        EXPECT_EQ(plan.getTimeSeriesId(), 2u);
        // The end is given as a duration, not as a date: n slots of one hour each. The start below
        // is a date-time.
        EXPECT_EQ(plan.getTimePeriod().getEndTime(), ZezDuration(uint64_t(c.n) * 3600, 0, false).toString());
        EXPECT_LT(std::abs(QDateTime::currentDateTime().secsTo(QDateTime::fromString(
                      QString::fromStdString(plan.getTimePeriod().getStartTime()), Qt::ISODate))),
                  5);
        ASSERT_EQ(int(plan.getTimeSeriesSlot().size()), c.n) << c.demand;
        // Integer division plus one, so the slots together cover at least the demand: 480 / 3 + 1
        // = 161, and 3 * 161 = 483.
        const int perSlot = qMax(25, c.demand / c.n + 1);
        for (int i = 0; i < c.n; ++i) {
            const TimeSeriesSlot& slot = plan.getTimeSeriesSlot()[i];
            EXPECT_EQ(slot.getTimeSeriesSlotId(), unsigned(i + 1));
            EXPECT_EQ(slot.getDuration().toMilliseconds(), 3600 * 1000);
            // The two candidates (maximum 100-199, minimum 25 up to below the share) in order,
            // the share clamped between them.
            const int low = int(slot.getMinValue().getNumber()), high = int(slot.getMaxValue().getNumber());
            // Minimum and maximum are drawn independently and then put in order, so the drawn
            // maximum can end up as the lower one. With a maximum of 150 and a minimum of 300 the
            // slot runs from 150 to 300, and 150 is found through low. If both lie within 100 to
            // 199 the choice does not matter, as the checks hold either way.
            const int maxCandidate = (high >= 100 && high <= 199) ? high : low;
            const int minCandidate = maxCandidate == high ? low : high;
            EXPECT_LE(low, high);
            EXPECT_GE(maxCandidate, 100);
            EXPECT_LE(maxCandidate, 199);
            EXPECT_GE(minCandidate, 25);
            // For a share of 25 there is nothing below it to draw from, so the minimum is 25
            // itself.
            EXPECT_LE(minCandidate, perSlot == 25 ? 25 : perSlot - 1);
            // A share of 500 in a slot from 150 to 300 is cut to 300, so a plan can deliver less
            // than the demand.
            EXPECT_EQ(slot.getValue().getNumber(), qBound(low, perSlot, high)) << c.demand;
        }
        // The tariff is read-only for the pause, then writeable again.
        EXPECT_FALSE(rig.db.GetIncentiveTableWriteable());
        // The pause is 5000 ms on the manual clock: one millisecond short it still holds, and the
        // next one ends it. Finishing it here also gives the next case a writeable tariff to start
        // from.
        clock->advance(4999);
        EXPECT_FALSE(rig.db.GetIncentiveTableWriteable());
        clock->advance(1);
        EXPECT_TRUE(rig.db.GetIncentiveTableWriteable());
    }
}

TEST(SimCoordCharg, FakeBillAndThePeriodicFeed)
{
    // Without files the feed replays the dummy bills, whose rows are listed in readings below.
    simulationFiles(std::nullopt, std::nullopt);
    auto clock = std::make_shared<calderantest::ManualClock>();
    UseCaseRig rig(QDBusConnection(QStringLiteral("none")), clock);
    rig.useCase.triggerSimBillData(40, 60, 7.5);
    EXPECT_TRUE(rig.db.GetBillingHemsSupport());
    EXPECT_EQ(rig.db.GetSelfProducedEnergyPercentage(), 40.0);
    EXPECT_EQ(rig.db.GetGridElectricPercentage(), 60.0);
    QJsonObject bill;
    rig.db.GetBillListData(bill);
    // The cost comes from the call, while the value 23 and the currency are constant. The
    // comparison is on UTF-8 bytes, so this source file must be saved as UTF-8 for the euro sign
    // to match.
    EXPECT_EQ(QJsonDocument(bill).toJson(QJsonDocument::Compact), QByteArray(R"({"cost":7.5,"currency":"€","value":23})"));

    stationtest::LogCapture log;
    // The id grows by one with each new bill, so the difference from this start value counts the
    // updates.
    const quint32 before = rig.db.GetBillDataChangedId();
    rig.useCase.triggerSimPeriodicBillUpdate();
    EXPECT_TRUE(log.contains(QStringLiteral("[CSimCoordChargUseCase] Start periodic Bill Update")));
    EXPECT_EQ(rig.db.GetCurrentConnectedHEMS(), QStringLiteral(R"({"id":"EINHEMS","ski":"DEADBEEF123"})"));
    const std::vector<std::vector<double>> readings{{20, 40, 1}, {40, 80, 2}, {60, 120, 3}};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // One millisecond short of the minute. The short run of the event loop after it gives an
        // update that came too early the chance to show up before the id is checked.
        clock->advance(59999);
        stationtest::waitFor([] { return false; }, 20);
        EXPECT_EQ(rig.db.GetBillDataChangedId(), before + i);
        clock->advance(1);
        // The update is delivered through the event loop, so the test waits for the id and only
        // then reads the values.
        ASSERT_TRUE(stationtest::waitFor([&] { return rig.db.GetBillDataChangedId() == before + i + 1; }, 2000));
        // Column 0 is the grid share and column 1 the self-produced share, the order of the bill
        // file.
        EXPECT_EQ(rig.db.GetGridElectricPercentage(), readings[i][0]);
        EXPECT_EQ(rig.db.GetSelfProducedEnergyPercentage(), readings[i][1]);
        rig.db.GetBillListData(bill);
        EXPECT_EQ(bill.value("cost").toDouble(), readings[i][2]);
        EXPECT_EQ(bill.value("value").toInt(), 23);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[CSimCoordChargUseCase] New Bill Data  60 120 3")));
}

// ---- "/CoordiatedCharging" on the bus ----

TEST(CoordinatedBus, MembersMethodsPropertiesAndSignals)
{
    simulationFiles(std::nullopt, std::nullopt);
    HemsBus hems;
    ASSERT_TRUE(hems.registered);
    stationtest::DbusMonitor monitor;
    // The monitor has to listen before the first signal is sent, as D-Bus does not repeat signals
    // for late listeners.
    ASSERT_TRUE(monitor.start());
    UseCaseRig rig(hems.bus);

    QObject squatter;
    // The spelling of this path is part of the bus interface, as it is for the interface name
    // below; clients find the object only under exactly this text.
    ASSERT_TRUE(hems.bus.registerObject(QStringLiteral("/CoordiatedCharging"), &squatter));
    stationtest::LogCapture log;
    rig.useCase.Init();
    EXPECT_TRUE(log.contains(QStringLiteral("[CoordCharg UseCase] Could not register Coordinated Charging on DBus")));
    hems.bus.unregisterObject(QStringLiteral("/CoordiatedCharging"));
    rig.useCase.Init();
    // Repeating Init on a registered object must leave it in place, which the member list below
    // confirms.
    rig.useCase.Init();

    const QString iface = QStringLiteral("de.tolvik.HEMS_Mgr.CoordiatedCharging");
    // The full list is compared, so adding, removing or retyping any exported member fails here.
    // Signatures are D-Bus type codes: s is a string, b a boolean, d a double.
    EXPECT_EQ(introspectedMembers("/CoordiatedCharging", iface),
              (QStringList{".coordinatedChargingAvailable property b", ".json_tariffPowerValues property s",
                           ".json_tariffPriceTable property s", ".powerDeliveryRequest method s",
                           ".sigCoordinatedChargingAvailabilityChanged signal b", ".sigPowerTableUpdate signal s",
                           ".sigTariffTableUpdate signal s", ".triggerSimBillData method ddd",
                           ".triggerSimChargeParameterRequest method -", ".triggerSimPeriodicBillUpdate method -",
                           ".triggerSimPowerDeliveryRequest method -"}));
    // The lambdas run busctl as a separate process, so each read or call really crosses the bus
    // instead of going straight to the object.
    auto get = [&](const char* property) {
        return busctl({"get-property", "de.tolvik.HEMS_Mgr", "/CoordiatedCharging", iface, property});
    };
    auto call = [&](QStringList args) {
        return busctl(QStringList{"call", "de.tolvik.HEMS_Mgr", "/CoordiatedCharging", iface} + args);
    };
    EXPECT_EQ(get("coordinatedChargingAvailable"), QStringLiteral("b false"));
    EXPECT_EQ(get("json_tariffPriceTable"), QStringLiteral("s \"\""));
    EXPECT_EQ(get("json_tariffPowerValues"), QStringLiteral("s \"\""));

    // The three signals reach the bus with their types.
    rig.db.SetSlotCountMax(24);
    rig.db.SetAcPowerMaxWritable(powerSeries({kFull}));
    rig.db.SetIncentiveTableData(QStringLiteral("[]"), {});
    rig.db.SetCoordinatedChargingAvailable(true);
    // The monitor is another process and sees the signals with some delay, so each one is awaited
    // before its type and arguments are read.
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigCoordinatedChargingAvailabilityChanged")));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigPowerTableUpdate")));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigTariffTableUpdate")));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("sigPowerTableUpdate")), QStringLiteral("s"));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("sigTariffTableUpdate")), QStringLiteral("s"));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("sigCoordinatedChargingAvailabilityChanged")), QStringLiteral("b"));
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigCoordinatedChargingAvailabilityChanged")), QStringList{"true"});
    // The monitor keeps the quotes around strings, while the boolean above comes as a bare word.
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigTariffTableUpdate")), QStringList{"\"[]\""});
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigPowerTableUpdate")).size(), 1);
    EXPECT_EQ(get("coordinatedChargingAvailable"), QStringLiteral("b true"));
    EXPECT_EQ(get("json_tariffPriceTable"), QStringLiteral("s \"[]\""));
    // The table is indented JSON, which puts a blank after the colon, and busctl escapes the
    // quotes; both show in the expected piece of text.
    EXPECT_TRUE(get("json_tariffPowerValues").contains(QStringLiteral("\\\"Max\\\": 4000")));

    // Every method.
    EXPECT_EQ(call({"triggerSimBillData", "ddd", "40", "60", "7.5"}), QString());
    EXPECT_EQ(rig.db.GetSelfProducedEnergyPercentage(), 40.0);
    // Broken JSON must not lead to output or end the service; the calls that follow need it alive.
    EXPECT_EQ(call({"powerDeliveryRequest", "s", "{not json"}), QString());
    EXPECT_EQ(call({"triggerSimChargeParameterRequest"}), QString());
    EXPECT_GE(rig.sim.lastDemand(), 25);
    EXPECT_EQ(call({"triggerSimPeriodicBillUpdate"}), QString());
    EXPECT_EQ(rig.db.GetCurrentConnectedHEMS(), QStringLiteral(R"({"id":"EINHEMS","ski":"DEADBEEF123"})"));

    // During the tariff pause the loop serves: a property read is answered at once.
    QElapsedTimer pause;
    // Started before the call, so the measured time includes all of the pause and the lower bound
    // of 5000 ms below is valid.
    pause.start();
    EXPECT_EQ(call({"triggerSimPowerDeliveryRequest"}), QString());
    EXPECT_FALSE(rig.db.GetIncentiveTableWriteable());
    EXPECT_EQ(get("coordinatedChargingAvailable"), QStringLiteral("b true"));
    // A pause that blocked the event loop would hold back the property read for about 5 seconds.
    // Under 4 seconds with the tariff still read-only proves that the read was answered during the
    // pause.
    EXPECT_LT(pause.elapsed(), 4000);
    EXPECT_FALSE(rig.db.GetIncentiveTableWriteable());
    // Here the pause runs on real time, as the rig got no manual clock. Waiting up to 7 seconds
    // leaves room for a slow machine after the 5 seconds.
    ASSERT_TRUE(stationtest::waitFor([&] { return rig.db.GetIncentiveTableWriteable(); }, 7000));
    EXPECT_GE(pause.elapsed(), 5000);
    hems.bus.unregisterObject(QStringLiteral("/CoordiatedCharging"));
}

} // namespace
