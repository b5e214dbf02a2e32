// Components: identity texts, request matching, criteria, activity and variable lookup.

#include "ModelFixture.h"
#include "VariableClasses.h"

#include <gtest/gtest.h>

using namespace dmtest;

namespace {

// Checks how components name themselves, match request records, answer criteria and look up their
// variables. Two helpers build the records as a request would carry them, and the fixture supplies
// components at station, EVSE and connector level, with variables registered on the EVSE alone.
// Tests that need more variables create them locally and add them to a component first. The
// recording observer and provider are shared by the fixture's components, so the notification test
// can read both the order of events and the stored text from them.
type::Component componentRecord(const QString& name, const QString& instance = QString(),
                                std::optional<int> evseId = std::nullopt, std::optional<int> connectorId = std::nullopt)
{
    type::Component c;
    c.name = name;
    c.instance = instance;
    if (evseId) {
        type::EVSE e;
        e.id = *evseId;
        e.connectorId = connectorId;
        c.evse = e;
    }
    return c;
}

type::Variable variableRecord(const QString& name, const QString& instance = QString())
{
    type::Variable v;
    v.name = name;
    v.instance = instance;
    return v;
}

const auto kInt = type::DataEnum(ocpp2_enum_decl::DataEnum::integer);

} // namespace

// Members are built in declaration order and destroyed in reverse, so the variables go before the
// components they point to, and the components before the observer and provider. Keep new members
// in that order. The last two constructor arguments of a component are its EVSE id and connector
// id.
struct ComponentTest : ::testing::Test
{
    RecordingObserver observer;
    RecordingProvider provider;
    TestComponent station{QStringLiteral("ChargingStation"), QString(), &observer, &provider};
    TestComponent evse{QStringLiteral("EVSE"), QString(), &observer, &provider, 1};
    TestComponent connector{QStringLiteral("Connector"), QString(), &observer, &provider, 1, 1};
    TestComponent lte{QStringLiteral("DataLink"), QStringLiteral("LTE"), &observer, &provider};
    // Two variables share a name and differ by instance, while the third has no instance, so
    // lookups can be tried with and without one.
    IntRO l1{&evse, 1, "ACPower", "L1", Chars(kInt)};
    IntRO l2{&evse, 2, "ACPower", "L2", Chars(kInt)};
    IntRO power{&evse, 3, "Power", Chars(kInt)};

    // The order of these calls matters: FindAndSelectVariables expects the selection in the order
    // of registration.
    void SetUp() override
    {
        evse.Add(&l1);
        evse.Add(&l2);
        evse.Add(&power);
    }
};

TEST_F(ComponentTest, UniqueNamesAndKeysCarryTheUnderscore)
{
    // The underscore stays when the instance is empty. The plain key leaves out the component's
    // instance part, and the variable's instance follows its name with no separator: ACPower and
    // L1 give ACPowerL1.
    EXPECT_EQ(station.GetUniqueName(), QStringLiteral("ChargingStation_"));
    EXPECT_EQ(lte.GetUniqueName(), QStringLiteral("DataLink_LTE"));
    EXPECT_EQ(l1.GetKey(), QStringLiteral("EVSE-ACPowerL1"));
    EXPECT_EQ(l1.GetUniqueKey(), QStringLiteral("EVSE_-ACPowerL1"));
}

TEST_F(ComponentTest, MatchesComponentRecords)
{
    struct Case
    {
        const IComponent* component;
        type::Component record;
        bool matches;
    };
    // Names and instances match regardless of case, but an instance present on one side only is a
    // mismatch. A requested EVSE or connector id of 0 or below does not narrow the match:
    // connector 1/1 accepts 1/0 and 0/-1 but refuses 1/2. The last row shows that an EVSE does not
    // answer for a connector that the record names.
    const Case cases[] = {
        {&station, componentRecord("chargingstation"), true},
        {&station, componentRecord("ChargingStation", "x"), false},
        {&station, componentRecord("ChargingStation", QString(), 0), true},
        {&station, componentRecord("ChargingStation", QString(), 1), false},
        {&lte, componentRecord("DataLink"), false},
        {&lte, componentRecord("datalink", "lte"), true},
        {&evse, componentRecord("EVSE", QString(), 0), true},
        {&evse, componentRecord("EVSE", QString(), -1), true},
        {&evse, componentRecord("EVSE", QString(), 2), false},
        {&connector, componentRecord("Connector", QString(), 1, 0), true},
        {&connector, componentRecord("Connector", QString(), 1, 1), true},
        {&connector, componentRecord("Connector", QString(), 1, 2), false},
        {&connector, componentRecord("Connector", QString(), 0, -1), true},
        {&evse, componentRecord("EVSE", QString(), 1, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.component->MatchesComponent(c.record), c.matches)
            << qPrintable(c.component->GetUniqueName()) << " vs " << qPrintable(c.record.name);
}

TEST_F(ComponentTest, ToComponentType)
{
    const auto s = station.ToComponentType();
    EXPECT_EQ(s.name, QStringLiteral("ChargingStation"));
    EXPECT_FALSE(s.evse.has_value());
    const auto e = evse.ToComponentType();
    // ASSERT rather than EXPECT, because the next lines dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(e.evse.has_value());
    EXPECT_EQ(e.evse->id, 1);
    EXPECT_FALSE(e.evse->connectorId.has_value());
    const auto c = connector.ToComponentType();
    ASSERT_TRUE(c.evse.has_value());
    EXPECT_EQ(c.evse->id, 1);
    EXPECT_EQ(c.evse->connectorId, 1);
    // With EVSE id 0 and connector id 2, the connector id also serves as the EVSE id, so the
    // record reads 2/2.
    TestComponent loose(QStringLiteral("Connector"), QString(), &observer, &provider, 0, 2);
    const auto l = loose.ToComponentType();
    ASSERT_TRUE(l.evse.has_value());
    EXPECT_EQ(l.evse->id, 2);
    EXPECT_EQ(l.evse->connectorId, 2);
    EXPECT_EQ(lte.ToComponentType().instance, QStringLiteral("LTE"));
}

TEST_F(ComponentTest, CriteriaAreAlternatives)
{
    using C = ocpp2_enum_decl::ComponentCriterionEnum;
    const std::vector<type::ComponentCriterionEnum> problemOrAvailable{C::Problem, C::Available};
    // One fulfilled criterion is enough: the station starts available and without a problem. The
    // flags then change step by step, so each expectation builds on the lines before it.
    EXPECT_TRUE(station.MatchesCriteria(problemOrAvailable));
    station.available = false;
    EXPECT_FALSE(station.MatchesCriteria(problemOrAvailable));
    station.problem = true;
    EXPECT_TRUE(station.MatchesCriteria(problemOrAvailable));
    // An empty list matches nothing here; it does not mean "no filter". A criterion number without
    // a known meaning is likewise not fulfilled.
    EXPECT_FALSE(station.MatchesCriteria({}));
    EXPECT_FALSE(station.MatchesCriterion(type::ComponentCriterionEnum::fromNumber(7)));
    EXPECT_TRUE(station.MatchesCriterion(C::Enabled));
    station.enabled = false;
    EXPECT_FALSE(station.MatchesCriterion(C::Enabled));
    EXPECT_FALSE(station.IsAvailableAndEnabled());
}

TEST_F(ComponentTest, IsActiveFromTheActiveText)
{
    // Without a variable named Active, the answer follows the available flag.
    EXPECT_TRUE(station.IsActive());
    station.available = false;
    EXPECT_FALSE(station.IsActive());

    // From here the variable decides. The station stays unavailable from the step above, so each
    // true result below can come only from the text.
    TVariable<QString, true, false> active(&station, "TRUE", "Active", Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::string)));
    station.Add(&active);
    for (const char* text : {"TRUE", "1", "Active", "true"}) {
        active.SetValue(QString::fromUtf8(text), false);
        EXPECT_TRUE(station.IsActive()) << text;
    }
    // The text is not trimmed, so " true" with a leading blank counts as inactive, as does an
    // empty text.
    for (const char* text : {"yes", "", " true", "0"}) {
        active.SetValue(QString::fromUtf8(text), false);
        EXPECT_FALSE(station.IsActive()) << text;
    }
    TestComponent other(QStringLiteral("X"), QString(), &observer, &provider);
    // The lower-case name and the boolean type show that the variable is found regardless of case
    // and is not tied to strings.
    BoolRO flag(&other, true, "active", Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::boolean)));
    other.Add(&flag);
    other.available = false;
    EXPECT_TRUE(other.IsActive());
}

TEST_F(ComponentTest, FindAndSelectVariables)
{
    EXPECT_EQ(evse.FindVariable(variableRecord("acpower", "l2")), &l2);
    // A record without an instance does not fall back to L1 or L2; it finds only a variable that
    // has no instance itself, as Power does.
    EXPECT_EQ(evse.FindVariable(variableRecord("ACPower")), nullptr);
    EXPECT_EQ(evse.FindVariable(variableRecord("power")), &power);
    const TestComponent& constEvse = evse;
    EXPECT_EQ(constEvse.FindVariable(variableRecord("ACPOWER", "L1")), &l1);
    // Lookup by key takes the unique key, with the underscore, and respects case, unlike lookup by
    // record.
    EXPECT_EQ(evse.FindVariableByKey(QStringLiteral("EVSE_-ACPowerL2")), &l2);
    EXPECT_EQ(evse.FindVariableByKey(QStringLiteral("EVSE_-acpowerL2")), nullptr);
    EXPECT_EQ(evse.FindVariableByKey(QStringLiteral("EVSE-ACPowerL2")), nullptr);

    QVector<IVariable*> selected;
    evse.SelectVariables(QStringLiteral("acpower"), QString(), selected);
    EXPECT_EQ(selected, (QVector<IVariable*>{&l1, &l2}));
    // An empty name or instance leaves that side unfiltered, and results are appended without
    // clearing the list or dropping duplicates: 2 entries, then 1, then all 3 make the 6 expected
    // below.
    evse.SelectVariables(QString(), QStringLiteral("l2"), selected);
    evse.SelectVariables(QString(), QString(), selected);
    EXPECT_EQ(selected, (QVector<IVariable*>{&l1, &l2, &l2, &l1, &l2, &power}));
}

TEST_F(ComponentTest, ObserverMayChangeOtherVariablesWhileNotified)
{
    IntRWP a(&station, 0, "A", Chars(kInt));
    IntRWP b(&station, 0, "B", Chars(kInt));
    station.Add(&a);
    station.Add(&b);
    station.Watch(&a);
    station.Watch(&b);
    observer.onChange = [&](IComponent& component, IVariable& variable) {
        // The nested write to b notifies this same observer; returning here keeps the body from
        // running a second time for it.
        if (&variable != &a)
            return;
        // Touches the component's lists while the change of a is still being handled.
        QVector<IVariable*> all;
        component.SelectVariables(QString(), QString(), all);
        b.SetValue(a.GetValue() * 2, true);
        component.GetMonitors().append(MonitoringRecord{});
    };
    // Setting a to 21 makes the observer set b to 42 before the handling of a has ended. The
    // change of A is therefore recorded first, but the monitor event of B comes before that of A.
    a.SetValue(21, true);
    EXPECT_EQ(b.GetValue(), 42);
    EXPECT_EQ(observer.changes, (QStringList{"ChargingStation-A", "ChargingStation-B"}));
    EXPECT_EQ(observer.monitorEvents, (QStringList{"B", "A"}));
    EXPECT_EQ(provider.table.value("ChargingStation-B"), QStringLiteral("42"));
}

TEST(Component, MeasurandNames)
{
    const QStringList names = MeasurandNames();
    // Stops the test on a wrong count, so that first(), last() and the index 4 below never touch a
    // list that is too short.
    ASSERT_EQ(names.size(), 25);
    EXPECT_EQ(names.first(), QStringLiteral("Current.Export"));
    EXPECT_EQ(names.last(), QStringLiteral("Voltage"));
    EXPECT_EQ(names[4], QStringLiteral("Energy.Active.Import.Register"));
}
