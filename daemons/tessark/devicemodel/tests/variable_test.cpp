// Typed variables: bounds, allowed values, change tests, persisting, notifying, keys and
// the numeric views.

#include "ModelFixture.h"

#include <stationtest/LogCapture.h>

#include <gtest/gtest.h>

#include <limits>

using namespace dmtest;

struct VariableTest : ::testing::Test
{
    RecordingObserver observer;
    RecordingProvider provider;
    TestComponent comm{QStringLiteral("OCPPCommCtrlr"), QString(), &observer, &provider};

    void reset()
    {
        observer.changes.clear();
        observer.monitorEvents.clear();
        provider.stored.clear();
    }
};

namespace {

type::VariableCharacteristics intChars(QStringList values = {})
{
    return Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::integer), true, values);
}

} // namespace

TEST_F(VariableTest, HeartbeatIntervalMinSetRefusesSetValueAndClampsWriteValue)
{
    TVariable<int, false, true> heartbeat(&comm, 240, QStringLiteral("HeartbeatInterval"), intChars());
    heartbeat.MinSet = 60;
    comm.Add(&heartbeat);
    comm.Watch(&heartbeat);

    heartbeat.SetValue(30, true);
    EXPECT_EQ(heartbeat.GetValue(), 240);
    EXPECT_TRUE(provider.stored.isEmpty());
    EXPECT_TRUE(observer.changes.isEmpty());

    heartbeat.WriteValue(30);
    EXPECT_EQ(heartbeat.GetValue(), 60);
    ASSERT_EQ(provider.stored.size(), 1);
    EXPECT_EQ(provider.stored[0].first, QStringLiteral("OCPPCommCtrlr-HeartbeatInterval"));
    EXPECT_EQ(provider.stored[0].second, QStringLiteral("60"));
    EXPECT_EQ(observer.changes, QStringList{QStringLiteral("OCPPCommCtrlr-HeartbeatInterval")});
    EXPECT_EQ(observer.monitorEvents, QStringList{QStringLiteral("HeartbeatInterval")});

    heartbeat.SetValue(90, true);
    heartbeat.SetValue(60, true);
    EXPECT_EQ(heartbeat.GetValue(), 60);
    EXPECT_EQ(provider.stored.size(), 3);
}

TEST_F(VariableTest, MinSetAndMaxSetReplaceLimitsEvenWhenWider)
{
    auto c = intChars();
    c.minLimit = 10;
    c.maxLimit = 20;
    TVariable<int, false, true> v(&comm, 15, QStringLiteral("V"), c);
    v.MinSet = 0;
    v.MaxSet = 100;
    v.SetValue(5, true);
    EXPECT_EQ(v.GetValue(), 5);
    v.SetValue(100, true);
    EXPECT_EQ(v.GetValue(), 100);
    v.SetValue(101, true);
    EXPECT_EQ(v.GetValue(), 100);
    v.SetValue(-1, true);
    EXPECT_EQ(v.GetValue(), 100);
}

TEST_F(VariableTest, DoubleChangeIsBeyondOneMillionth)
{
    TVariable<double, false, true> v(&comm, 0.0, QStringLiteral("LimitChangeSignificance"),
                                     Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::decimal)));
    v.SetValue(0.000001, true);
    EXPECT_EQ(v.GetValue(), 0.0);
    EXPECT_TRUE(provider.stored.isEmpty());
    EXPECT_TRUE(observer.changes.isEmpty());
    v.SetValue(0.000002, true);
    EXPECT_EQ(v.GetValue(), 0.000002);
    EXPECT_EQ(provider.stored.size(), 1);
    EXPECT_EQ(observer.changes.size(), 1);
}

TEST_F(VariableTest, SameValueNeitherPersistsNorNotifiesAndNotifyFalseOnlyStores)
{
    TVariable<int, false, true> v(&comm, 7, QStringLiteral("V"), intChars());
    comm.Watch(&v);
    v.SetValue(7, true);
    EXPECT_TRUE(provider.stored.isEmpty());
    EXPECT_TRUE(observer.changes.isEmpty());
    v.SetValue(8, false);
    EXPECT_EQ(v.GetValue(), 8);
    EXPECT_EQ(provider.stored.size(), 1);
    EXPECT_TRUE(observer.changes.isEmpty());
    EXPECT_TRUE(observer.monitorEvents.isEmpty());
}

TEST_F(VariableTest, AllowedValuesOfNumbers)
{
    TVariable<int, false, true> i(&comm, 10, QStringLiteral("I"), intChars({"10", "20"}));
    for (int refused : {1, 0})
        i.SetValue(refused, true);
    EXPECT_EQ(i.GetValue(), 10);
    i.SetValue(20, true);
    EXPECT_EQ(i.GetValue(), 20);
    i.SetValue(10, true);
    EXPECT_EQ(i.GetValue(), 10);

    // Doubles are looked up in their "%g" form.
    TVariable<double, false, true> d(&comm, 0.5, QStringLiteral("D"),
                                     Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::decimal), true,
                                           {"0.5", "16", "1.23457e+06"}));
    d.SetValue(16.0, true);
    EXPECT_EQ(d.GetValue(), 16.0);
    d.SetValue(1234567.0, true);
    EXPECT_EQ(d.GetValue(), 1234567.0);
    d.SetValue(16.5, true);
    EXPECT_EQ(d.GetValue(), 1234567.0);
}

TEST_F(VariableTest, MonitorsOnlyWhenSupportedAndIdsMatch)
{
    TestComponent evse(QStringLiteral("EVSE"), QString(), &observer, &provider, 1);
    TVariable<int, false, true> quiet(&evse, 0, QStringLiteral("Quiet"),
                                      Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::integer), false));
    TVariable<int, false, true> loud(&evse, 0, QStringLiteral("Loud"), intChars());
    evse.Watch(&quiet);
    evse.Watch(&loud);

    quiet.SetValue(1, true);
    EXPECT_EQ(observer.changes, QStringList{QStringLiteral("EVSE-Quiet")});
    EXPECT_TRUE(observer.monitorEvents.isEmpty());

    struct Case
    {
        int evse, connector;
        bool monitors;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, true}, Case{2, 0, false}, Case{-1, 0, true},
                          Case{1, 1, false}, Case{0, -3, true}}) {
        reset();
        loud.NotifyValueChanged(c.evse, c.connector);
        EXPECT_EQ(observer.changes.size(), 1);
        EXPECT_EQ(observer.monitorEvents.size(), c.monitors ? 1 : 0) << c.evse << " " << c.connector;
    }
}

TEST_F(VariableTest, WriteValueOnReadOnlyDoesNothingAndClampTruncatesBound)
{
    TVariable<int, true, true> ro(&comm, 1, QStringLiteral("RO"), intChars());
    ro.WriteValue(5);
    EXPECT_EQ(ro.GetValue(), 1);
    EXPECT_TRUE(provider.stored.isEmpty());
    EXPECT_TRUE(observer.changes.isEmpty());
    // The system itself still sets read-only values.
    ro.SetValue(5, true);
    EXPECT_EQ(ro.GetValue(), 5);

    auto c = intChars();
    c.maxLimit = 32.9;
    c.minLimit = -4.7;
    TVariable<int, false, true> i(&comm, 0, QStringLiteral("I"), c);
    i.WriteValue(40);
    EXPECT_EQ(i.GetValue(), 32);
    i.WriteValue(-10);
    EXPECT_EQ(i.GetValue(), -4);

    // A bound beyond the type's range clamps within it.
    auto u = intChars();
    u.maxLimit = -5.0;
    TVariable<unsigned int, false, true> ui(&comm, 7u, QStringLiteral("U"), u);
    ui.WriteValue(9u);
    EXPECT_EQ(ui.GetValue(), 0u);

    // Writing the bound that is already held changes nothing; allowed values are skipped.
    reset();
    i.WriteValue(-50);
    EXPECT_TRUE(provider.stored.isEmpty());
    TVariable<int, false, true> listed(&comm, 10, QStringLiteral("L"), intChars({"10", "20"}));
    listed.WriteValue(15);
    EXPECT_EQ(listed.GetValue(), 15);
    EXPECT_EQ(observer.changes.size(), 1);
}

TEST_F(VariableTest, KeysOfNamedAndInstancedVariables)
{
    TVariable<int, false, true> timeout(&comm, 30, QStringLiteral("MessageTimeout"), QStringLiteral("Default"),
                                        intChars());
    EXPECT_EQ(timeout.GetKey(), QStringLiteral("OCPPCommCtrlr-MessageTimeoutDefault"));
    EXPECT_EQ(timeout.GetUniqueKey(), QStringLiteral("OCPPCommCtrlr_-MessageTimeoutDefault"));
    TestComponent lte(QStringLiteral("DataLink"), QStringLiteral("LTE"), &observer, &provider);
    TVariable<QString, true, false> strength(&lte, QString(), QStringLiteral("SignalStrength"),
                                             Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::string)));
    EXPECT_EQ(strength.GetUniqueKey(), QStringLiteral("DataLink_LTE-SignalStrength"));
    EXPECT_EQ(strength.GetKey(), QStringLiteral("DataLink-SignalStrength"));
    const type::Variable record = timeout.ToVariableType();
    EXPECT_EQ(record.name, QStringLiteral("MessageTimeout"));
    EXPECT_EQ(record.instance, QStringLiteral("Default"));
    EXPECT_FALSE(timeout.HasMinSet());
    EXPECT_EQ(timeout.GetMaxSet(std::numeric_limits<double>::max()), std::numeric_limits<double>::max());
    timeout.MinSet = 5;
    EXPECT_TRUE(timeout.HasMinSet());
    EXPECT_EQ(timeout.GetMinSet(0), 5);
}

TEST_F(VariableTest, ToIntTable)
{
    const auto n = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::decimal));
    int out = 12345;
    EXPECT_TRUE((TVariable<unsigned int, false, true>(&comm, 4294967295u, "U", n).ToInt(out)));
    EXPECT_EQ(out, -1);
    EXPECT_TRUE((TVariable<double, true, false>(&comm, 2.9, "D", n).ToInt(out)));
    EXPECT_EQ(out, 2);
    EXPECT_TRUE((TVariable<double, true, false>(&comm, -2.9, "D", n).ToInt(out)));
    EXPECT_EQ(out, -2);
    EXPECT_TRUE((TVariable<int, true, false>(&comm, -77, "I", n).ToInt(out)));
    EXPECT_EQ(out, -77);
    EXPECT_TRUE((TVariable<bool, true, false>(&comm, true, "B", n).ToInt(out)));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE((TVariable<bool, true, false>(&comm, false, "B", n).ToInt(out)));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE((TVariable<type::ConnectorStatusEnum, true, true>(
                     &comm, type::ConnectorStatusEnum(ocpp2_enum_decl::ConnectorStatusEnum::Unavailable), "E", n)
                     .ToInt(out)));
    EXPECT_EQ(out, 3);
    type::TOptionList<type::AuthCachePolicyOption> fifo{
        type::AuthCachePolicyOption(ocpp2_enum_decl::AuthCachePolicyOption::FIFO), {}};
    EXPECT_TRUE((TVariable<type::TOptionList<type::AuthCachePolicyOption>, false, true>(&comm, fifo, "O", n).ToInt(out)));
    EXPECT_EQ(out, 2);
    out = 12345;
    EXPECT_FALSE((TVariable<QString, false, true>(&comm, "42", "S", n).ToInt(out)));
    EXPECT_FALSE((TVariable<QVector<int>, false, false>(&comm, {1}, "L", n).ToInt(out)));
    EXPECT_FALSE((TVirtualVariable<ocpp::type::DateTime>(&comm, {}, "T", n).ToInt(out)));
    EXPECT_EQ(out, 12345);
}

TEST_F(VariableTest, ExceedsThresholdIsStrict)
{
    const auto n = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::integer));
    TVariable<int, true, false> v(&comm, 32, "I", n);
    EXPECT_FALSE(v.ExceedsThreshold(true, 32));
    EXPECT_FALSE(v.ExceedsThreshold(false, 32));
    v.SetValue(33, false);
    EXPECT_TRUE(v.ExceedsThreshold(true, 32));
    v.SetValue(31, false);
    EXPECT_TRUE(v.ExceedsThreshold(false, 32));
    TVariable<bool, true, false> b(&comm, true, "B", n);
    EXPECT_TRUE(b.ExceedsThreshold(true, 0.5));
    EXPECT_FALSE(b.ExceedsThreshold(true, 1));
    TVariable<unsigned int, false, true> u(&comm, 4294967295u, "U", n);
    EXPECT_TRUE(u.ExceedsThreshold(true, 4294967294.0));
    EXPECT_FALSE((TVariable<QString, true, false>(&comm, "99", "S", n).ExceedsThreshold(true, 1)));
}

TEST_F(VariableTest, VirtualDateTimeReadsGetterOrLogsAndIsNull)
{
    const auto n = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::dateTime));
    int calls = 0;
    TVirtualVariable<ocpp::type::DateTime> clock(
        &comm,
        [&calls] {
            ++calls;
            return ocpp::type::DateTime(QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30, 456), Qt::UTC));
        },
        "DateTime", n);
    QString text = QStringLiteral("old");
    clock.GetValueString(text);
    EXPECT_EQ(text, QStringLiteral("2026-03-01T10:20:30Z"));
    clock.Value();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(clock.SetValueFromString(QStringLiteral("2026-03-01T10:20:30Z"), true));
    EXPECT_TRUE(clock.IsReadOnly());
    EXPECT_FALSE(clock.IsPersistent());

    stationtest::LogCapture log;
    TVirtualVariable<ocpp::type::DateTime> bare(&comm, {}, "DateTime", n);
    EXPECT_TRUE(bare.GetValue().m_time.isNull());
    const auto lines = log.lines(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("[OCPP-Model] ERROR illegal invocation. Missing getter of virtual variable DateTime"));
    EXPECT_TRUE(log.records()[0].file.isNull());
    text = QStringLiteral("kept");
    bare.GetValueString(text);
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST(Characteristics, UnitTextAndJoinedValues)
{
    auto c = MakeCharacteristics(type::DataEnum(ocpp2_enum_decl::DataEnum::integer), true,
                                 type::Unit(ocpp2_enum_decl::Unit::kWh), {"a", "b c", ""});
    EXPECT_EQ(c.unit, QStringLiteral("kWh"));
    EXPECT_EQ(c.valuesList, QStringLiteral("a,b c,"));
    EXPECT_FALSE(c.minLimit.has_value());
    EXPECT_FALSE(c.maxLimit.has_value());
    EXPECT_TRUE(c.supportsMonitoring);
    for (int unit : {33, 34, 1000})
        EXPECT_TRUE(MakeCharacteristics(c.dataType, false, type::Unit::fromNumber(unit)).unit.isEmpty());
    EXPECT_EQ(MakeCharacteristics(c.dataType, false, type::Unit::fromNumber(0)).unit, QStringLiteral("A"));
    EXPECT_TRUE(MakeCharacteristics(c.dataType, false, type::Unit::fromNumber(0), {}).valuesList.isEmpty());
}
