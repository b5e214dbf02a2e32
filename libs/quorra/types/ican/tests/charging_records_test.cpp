// Charging-road records of the iCAN interface: round trips, the all-or-nothing readers, the
// whole-number rule, the current-limit tolerance and the per-key measurement reader.

#include "types/ican/ChargingRecords.h"
#include "types/ican/ICanEnums.h"

#include <QFile>
#include <QJsonDocument>
#include <QMetaEnum>

#include <gtest/gtest.h>

using namespace iCan::data;

namespace {

QJsonObject parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

QString golden(const char* name)
{
    QFile f(qEnvironmentVariable("STATION_SOURCE_DIR") + "/libs/quorra/types/ican/tests/data/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

CICanStateCharging sampleState()
{
    CICanStateCharging s;
    s.State_System = 4;
    s.Reason_CutOff = 1;
    s.Reason_Derating = 2;
    s.State_PE_Grid = true;
    s.Grid_Hz = 50;
    s.State_EVSE = 3;
    s.State_GroundMonitor = true;
    s.DetectStateCarCable = false;
    s.PhaseDetected_L1 = 1;
    s.PhaseDetected_L2 = 0;
    s.PhaseDetected_L3 = 1;
    s.VehicleCableCurrent = 32;
    s.ChargeLock = true;
    s.ActualPhaseTerminals = 3;
    s.PhaseSwitchingMode = true;
    return s;
}

bool sameState(const CICanStateCharging& a, const CICanStateCharging& b)
{
    return QJsonObject(a) == QJsonObject(b);
}

QJsonObject reparsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

TEST(QuorraICanStateCharging, RoundTripKeepsEveryFieldInItsOwnPlace)
{
    const CICanStateCharging written = sampleState();
    const QJsonObject object = written;
    EXPECT_EQ(object.size(), 15);

    CICanStateCharging read;
    ASSERT_TRUE(read.Deserialize(reparsed(written.ToString())));
    EXPECT_TRUE(sameState(read, written));
    // The two neighbouring flags must not swap places.
    EXPECT_TRUE(read.State_GroundMonitor);
    EXPECT_FALSE(read.DetectStateCarCable);
}

TEST(QuorraICanStateCharging, ToStringIsTheIndentedSortedDocument)
{
    EXPECT_EQ(sampleState().ToString(), golden("state_charging.json"));
}

struct StateCase
{
    const char* name;
    const char* key;
    const char* value; // JSON text of the value, nullptr = key removed
    bool ok;
    int gridHz; // expected Grid_Hz after the read
};

class QuorraICanStateChargingRead : public ::testing::TestWithParam<StateCase>
{
};

TEST_P(QuorraICanStateChargingRead, AllOrNothing)
{
    const StateCase& c = GetParam();
    QJsonObject object = sampleState();
    object.insert("Grid_Hz", 60);
    if (c.value)
        object.insert(c.key, parse((std::string("{\"v\":") + c.value + "}").c_str()).value("v"));
    else
        object.remove(c.key);

    CICanStateCharging record; // all zero
    record.PhaseDetected_L2 = 7;
    EXPECT_EQ(record.Deserialize(object), c.ok);
    EXPECT_EQ(record.Grid_Hz, c.gridHz);
    if (c.ok) {
        EXPECT_EQ(record.PhaseDetected_L2, 0);
        EXPECT_EQ(record.VehicleCableCurrent, 32);
    } else {
        EXPECT_EQ(record.PhaseDetected_L2, 7); // untouched
        EXPECT_EQ(record.VehicleCableCurrent, 0);
        EXPECT_FALSE(record.ChargeLock);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraICanStateChargingRead,
    ::testing::Values(StateCase{"ChargeLockMissing", "ChargeLock", nullptr, false, 0},
                      StateCase{"ChargeLockAsNumber", "ChargeLock", "1", false, 0},
                      StateCase{"GridHzAsString", "Grid_Hz", "\"50\"", false, 0},
                      StateCase{"GridHzAsBool", "Grid_Hz", "true", false, 0},
                      StateCase{"GridHzNull", "Grid_Hz", "null", false, 0},
                      StateCase{"GridHzWhole", "Grid_Hz", "50", true, 50},
                      StateCase{"GridHzFraction", "Grid_Hz", "49.9", true, 0},
                      StateCase{"GridHzHalf", "Grid_Hz", "2.5", true, 0},
                      StateCase{"GridHzBeyondInt", "Grid_Hz", "1e10", true, 0},
                      StateCase{"GridHzNegativeBeyondInt", "Grid_Hz", "-1e10", true, 0},
                      StateCase{"GridHzBigInteger", "Grid_Hz", "10000000000", true, 0},
                      StateCase{"GridHzJustBeyondInt", "Grid_Hz", "-2147483649", true, 0},
                      StateCase{"GridHzIntMax", "Grid_Hz", "2147483647", true, 2147483647},
                      StateCase{"GridHzIntMin", "Grid_Hz", "-2147483648", true, -2147483648LL},
                      StateCase{"GridHzWrittenAsDouble", "Grid_Hz", "50.0", true, 50},
                      StateCase{"UnknownKeyIgnored", "Extra", "\"x\"", true, 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuorraICanStateCharging, NonObjectValuesReadAsFailure)
{
    CICanStateCharging record = sampleState();
    EXPECT_FALSE(record.Deserialize(QJsonObject()));
    EXPECT_FALSE(record.Deserialize(QJsonDocument::fromJson("[1,2]").object()));
    EXPECT_TRUE(sameState(record, sampleState()));
}

TEST(QuorraICanCable, NestedFormAndRoundTrip)
{
    CICanCable cable;
    cable.CurrentLimitFP_CarCable = 20;
    cable.CurrentSelection = 16;
    cable.NetSelection = static_cast<int>(PhaseTypeSelected::threePhase);
    cable.NumPhaseTerminals = 3;
    cable.PPSDomain = 1;

    const QJsonObject object = cable;
    EXPECT_EQ(object.keys(), (QStringList{"CarCable", "GridCable"}));
    EXPECT_EQ(object.value("CarCable").toObject().keys(), QStringList{"CurrentLimitFP_CarCable"});
    EXPECT_EQ(object.value("GridCable").toObject().size(), 4);

    CICanCable read;
    ASSERT_TRUE(read.Deserialize(reparsed(cable.ToString())));
    EXPECT_EQ(QJsonObject(read), object);
}

TEST(QuorraICanCable, ToStringOfZeroRecord)
{
    EXPECT_EQ(CICanCable().ToString(), golden("cable_zero.json"));
}

TEST(QuorraICanCable, ReaderTable)
{
    const struct
    {
        const char* text;
        bool ok;
        int currentSelection;
        int netSelection;
    } cases[] = {
        {R"({"CarCable":{"CurrentLimitFP_CarCable":20},"GridCable":{"CurrentSelection":10,"NetSelection":5,"NumPhaseTerminals":1,"PPSDomain":0}})", true, 10, 5},
        // Values outside the enumerations are taken unchanged.
        {R"({"CarCable":{"CurrentLimitFP_CarCable":20},"GridCable":{"CurrentSelection":16,"NetSelection":255,"NumPhaseTerminals":1,"PPSDomain":0}})", true, 16, 255},
        {R"({"CarCable":{"CurrentLimitFP_CarCable":20},"GridCable":{"CurrentSelection":255,"NetSelection":7.5,"NumPhaseTerminals":1,"PPSDomain":0}})", true, 255, 0},
        {R"({"CarCable":{"CurrentLimitFP_CarCable":20},"GridCable":"x"})", false, 9, 9},
        {R"({"GridCable":{"CurrentSelection":10,"NetSelection":5,"NumPhaseTerminals":1,"PPSDomain":0}})", false, 9, 9},
        {R"({"CarCable":{"CurrentLimitFP_CarCable":"20"},"GridCable":{"CurrentSelection":10,"NetSelection":5,"NumPhaseTerminals":1,"PPSDomain":0}})", false, 9, 9},
        {R"({"CarCable":{"CurrentLimitFP_CarCable":20},"GridCable":{"CurrentSelection":10,"NetSelection":5,"NumPhaseTerminals":1}})", false, 9, 9},
        // Flat keys at the top level are not the cable form.
        {R"({"CurrentLimitFP_CarCable":20,"CurrentSelection":10,"NetSelection":5,"NumPhaseTerminals":1,"PPSDomain":0})", false, 9, 9},
    };
    for (const auto& c : cases) {
        CICanCable cable;
        cable.CurrentLimitFP_CarCable = 9;
        cable.CurrentSelection = 9;
        cable.NetSelection = 9;
        EXPECT_EQ(cable.Deserialize(parse(c.text)), c.ok) << c.text;
        EXPECT_EQ(cable.CurrentSelection, c.currentSelection) << c.text;
        EXPECT_EQ(cable.NetSelection, c.netSelection) << c.text;
        EXPECT_EQ(cable.CurrentLimitFP_CarCable, c.ok ? 20 : 9) << c.text;
    }
}

TEST(QuorraICanCurrentLimit, RoundTripAndAllOrNothing)
{
    CICanCurrentLimit limit;
    limit.HWLimit = 32;
    limit.CarCableLimit = 20;
    limit.UserSettingLimit = 16;
    limit.SystemLimit = 16;
    limit.LimitL1 = 16.5;
    limit.LimitL2 = 0.1;
    limit.LimitL3 = -3;

    CICanCurrentLimit read;
    ASSERT_TRUE(read.Deserialize(QJsonObject(limit)));
    EXPECT_TRUE(read == limit);

    QJsonObject broken = limit;
    broken.insert("LimitL3", "16");
    CICanCurrentLimit untouched;
    EXPECT_FALSE(untouched.Deserialize(broken));
    EXPECT_TRUE(untouched == CICanCurrentLimit());

    broken = QJsonObject(limit);
    broken.insert("SystemLimit", 15.5); // a fraction in an int field reads as 0
    ASSERT_TRUE(read.Deserialize(broken));
    EXPECT_EQ(read.SystemLimit, 0);
    EXPECT_EQ(read.LimitL1, 16.5);
}

TEST(QuorraICanCurrentLimit, EqualityTolerance)
{
    const struct
    {
        double a;
        double b;
        bool equal;
    } cases[] = {
        {0.0, 1e-17, true},
        {0.0, 1e-15, false},
        {0.0, 2.220446049250313e-16, false}, // below, not at, the epsilon
        {16.0, 16.0, true},
        {16.0, 16.000000000000004, false}, // the next double after 16
        {-6.0, -6.0, true},
    };
    for (const auto& c : cases) {
        for (int phase = 0; phase < 3; ++phase) {
            CICanCurrentLimit x;
            CICanCurrentLimit y;
            double* fx[] = {&x.LimitL1, &x.LimitL2, &x.LimitL3};
            double* fy[] = {&y.LimitL1, &y.LimitL2, &y.LimitL3};
            *fx[phase] = c.a;
            *fy[phase] = c.b;
            EXPECT_EQ(x == y, c.equal) << c.a << " vs " << c.b << " on phase " << phase;
        }
    }
    CICanCurrentLimit x;
    CICanCurrentLimit y;
    y.UserSettingLimit = 1;
    EXPECT_FALSE(x == y);
}

TEST(QuorraICanMeasurements, RoundTripWithinRanges)
{
    ElCurrenMeasurements m;
    m.L1 = {16.25, 3700.5, 230.1};
    m.L2 = {30000, -15000000, 229};
    m.L3 = {0, 15000000, 0};

    ElCurrenMeasurements read;
    ASSERT_TRUE(ElCurrenMeasurements::FromJSON(reparsed(m.ToString()), read));
    EXPECT_EQ(QJsonObject(read), QJsonObject(m));
    EXPECT_EQ(QJsonObject(m).value("L1").toObject().keys(), (QStringList{"Ampere", "Power", "Volts"}));
}

TEST(QuorraICanMeasurements, PhaseReaderTable)
{
    const struct
    {
        const char* text;
        bool ok;
        double ampere;
        double power;
        double volts;
    } cases[] = {
        {R"({"Ampere":30000,"Power":1,"Volts":2})", true, 30000, 1, 2},
        {R"({"Ampere":30000.5,"Power":1,"Volts":2})", true, 0, 1, 2},
        {R"({"Ampere":-1,"Power":1,"Volts":2})", true, 0, 1, 2},
        {R"({"Ampere":0,"Power":-15000000,"Volts":-5})", true, 0, -15000000, -5},
        {R"({"Ampere":1,"Power":-15000000.5,"Volts":2})", true, 1, 0, 2},
        {R"({"Ampere":1,"Power":15000001,"Volts":2})", true, 1, 0, 2},
        {R"({"Ampere":1,"Power":2,"Volts":3,"Frequency":50})", true, 1, 2, 3},
        // A string current fails the phase, yet the other keys are stored.
        {R"({"Ampere":"16","Power":100,"Volts":230})", false, 9, 100, 230},
        {R"({"Ampere":16,"Volts":230})", false, 16, 9, 230},
        {R"({"Ampere":16,"Power":100,"Volts":null})", false, 16, 100, 9},
        {R"({})", false, 9, 9, 9},
    };
    for (const auto& c : cases) {
        ElCurrenMeasurement m{9, 9, 9};
        EXPECT_EQ(ElCurrenMeasurement::FromJSON(parse(c.text), m), c.ok) << c.text;
        EXPECT_EQ(m.Ampere, c.ampere) << c.text;
        EXPECT_EQ(m.Power, c.power) << c.text;
        EXPECT_EQ(m.Volts, c.volts) << c.text;
    }
}

TEST(QuorraICanMeasurements, ThreePhaseReader)
{
    // A failing first phase does not stop the others.
    ElCurrenMeasurements m;
    m.L1 = {9, 9, 9};
    EXPECT_FALSE(ElCurrenMeasurements::FromJSON(
        parse(R"({"L1":{"Ampere":"x","Power":1,"Volts":2},"L2":{"Ampere":3,"Power":4,"Volts":5},"L3":{"Ampere":6,"Power":7,"Volts":8}})"), m));
    EXPECT_EQ(m.L1.Ampere, 9);
    EXPECT_EQ(m.L1.Volts, 2);
    EXPECT_EQ(m.L2.Volts, 5);
    EXPECT_EQ(m.L3.Volts, 8);

    // A missing phase changes nothing at all.
    ElCurrenMeasurements untouched;
    untouched.L1 = {1, 1, 1};
    EXPECT_FALSE(ElCurrenMeasurements::FromJSON(
        parse(R"({"L1":{"Ampere":3,"Power":4,"Volts":5},"L2":{"Ampere":3,"Power":4,"Volts":5}})"), untouched));
    EXPECT_EQ(untouched.L1.Volts, 1);
    EXPECT_EQ(untouched.L2.Volts, 0);

    // A phase that is not an object reads as an empty one.
    EXPECT_FALSE(ElCurrenMeasurements::FromJSON(
        parse(R"({"L1":5,"L2":{"Ampere":3,"Power":4,"Volts":5},"L3":{"Ampere":3,"Power":4,"Volts":5}})"), untouched));
    EXPECT_EQ(untouched.L1.Volts, 1);
    EXPECT_EQ(untouched.L3.Volts, 5);

    // The co-processor daemon's own text with "Frequency" in L1 reads.
    ElCurrenMeasurements own;
    EXPECT_TRUE(ElCurrenMeasurements::FromJSON(
        parse(R"({"L1":{"Ampere":16,"Frequency":50,"Power":3680,"Volts":230},"L2":{"Ampere":0,"Power":0,"Volts":0},"L3":{"Ampere":0,"Power":0,"Volts":0}})"), own));
    EXPECT_EQ(own.L1.Power, 3680);
}

TEST(QuorraICanEnums, KnownByNameToTheMetaObject)
{
    const QMetaEnum phases = QMetaEnum::fromType<PhaseTypeSelected>();
    EXPECT_EQ(phases.keyToValue("onePhase"), 5);
    EXPECT_EQ(phases.keyToValue("threePhase"), 7);
    EXPECT_STREQ(phases.valueToKey(255), "errorValue");
    const QMetaEnum currents = QMetaEnum::fromType<CurrentSelection>();
    EXPECT_EQ(currents.keyToValue("minValue"), 6);
    EXPECT_EQ(currents.keyToValue("maxValue"), 15);
    EXPECT_STREQ(currents.valueToKey(253), "resetValue");
    EXPECT_STREQ(currents.valueToKey(254), "initValue");
    EXPECT_STREQ(QMetaEnum::fromType<PhaseTypeSelected>().enclosingMetaObject()->className(), "iCan::data");
}
