// Persisting and restoring: every value type written as its text and read back with force,
// the type-specific change tests of SetValue and WriteValue, and store failures.

#include "ModelFixture.h"
#include "SqliteModelStore.h"
#include "VariableClasses.h"

#include <stationtest/ScratchRoot.h>

#include <gtest/gtest.h>

using namespace dmtest;

namespace {

const auto kChars = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::string));

QString textOf(const IVariable& v)
{
    QString text;
    v.GetValueString(text);
    return text;
}

} // namespace

// Stores a variable holding stored, restores it into one holding initial, and returns the
// restored variable's text.
template <typename V, typename Store, typename T>
QString roundTrip(Store& store, IComponent* owner, const T& stored, const T& initial)
{
    V writer(owner, stored, "V", kChars);
    store.StoreVariable(writer);
    V reader(owner, initial, "V", kChars);
    EXPECT_TRUE(store.Restore(reader)) << qPrintable(textOf(writer));
    return textOf(reader);
}

template <typename Store>
void checkEveryValueType(Store& store, IComponent* o)
{
    EXPECT_EQ((roundTrip<IntRWP>(store, o, -2147483647 - 1, 0)), QStringLiteral("-2147483648"));
    EXPECT_EQ((roundTrip<IntROP>(store, o, 77, 0)), QStringLiteral("77"));
    EXPECT_EQ((roundTrip<UIntRWP>(store, o, 4294967295u, 0u)), QStringLiteral("4294967295"));
    // Six decimals only come back.
    EXPECT_EQ((roundTrip<DoubleRWP>(store, o, 1.23456789, 0.0)), QStringLiteral("1.234568"));
    EXPECT_EQ((roundTrip<DoubleRO>(store, o, -1e12, 0.0)), QStringLiteral("-1000000000000.000000"));
    EXPECT_EQ((roundTrip<BoolRWP>(store, o, true, false)), QStringLiteral("true"));
    EXPECT_EQ((roundTrip<BoolROP>(store, o, false, true)), QStringLiteral("false"));
    EXPECT_EQ((roundTrip<StringRWP>(store, o, QString::fromUtf8(" pa\xC3\xA9,word "), QString())),
              QString::fromUtf8(" pa\xC3\xA9,word "));
    EXPECT_EQ((roundTrip<StringROP>(store, o, QString(), QStringLiteral("x"))), QString());
    EXPECT_EQ((roundTrip<IntListRW>(store, o, QVector<int>{3, -1, 2}, QVector<int>{})), QStringLiteral("3, -1, 2"));
    // Elements lose the blanks at their ends.
    EXPECT_EQ((roundTrip<StringListRO>(store, o, QVector<QString>{" a", "b c"}, QVector<QString>{})),
              QStringLiteral("a, b c"));
    EXPECT_EQ((roundTrip<ConnectorStatusROP>(store, o, Option<type::ConnectorStatusEnum>(4),
                                             Option<type::ConnectorStatusEnum>(0))),
              QStringLiteral("Faulted"));
    EXPECT_EQ((roundTrip<LteNetworkRO>(store, o, Option<type::LTENetworkTypeEnum>(0), Option<type::LTENetworkTypeEnum>(2))),
              QStringLiteral("2G"));
    using Policy = Options<type::AuthCachePolicyOption>;
    EXPECT_EQ((roundTrip<CachePolicyRWP>(store, o, Policy{Option<type::AuthCachePolicyOption>(3), {}},
                                         Policy{Option<type::AuthCachePolicyOption>(0), {}})),
              QStringLiteral("CUSTOM"));
    using Rates = Members<type::ChargingRateUnitEnum>;
    EXPECT_EQ((roundTrip<RateUnitsROP>(
                  store, o, Rates{{Option<type::ChargingRateUnitEnum>(1), Option<type::ChargingRateUnitEnum>(0)}, {}},
                  Rates{})),
              QStringLiteral("A,W"));
    EXPECT_EQ((roundTrip<MeasurandsRWP>(store, o, Members<type::MeasurandEnum>{{Option<type::MeasurandEnum>(24)}, {}},
                                        Members<type::MeasurandEnum>{})),
              QStringLiteral("Voltage"));
    EXPECT_EQ((roundTrip<TimeSourcesRWP>(store, o,
                                         TimeSources{{Option<type::TimeSource>(1), Option<type::TimeSource>(0)}, {}},
                                         TimeSources{})),
              QStringLiteral("NTP,Heartbeat"));
}

struct PersistTest : ::testing::Test
{
    RecordingObserver observer;
    RecordingProvider provider;
    TestComponent owner{QStringLiteral("Ctrlr"), QString(), &observer, &provider};
};

TEST_F(PersistTest, EveryValueTypeComesBack)
{
    checkEveryValueType(provider, &owner);
    // Restoring with force persists nothing again.
    EXPECT_EQ(provider.stored.size(), 17);
    EXPECT_EQ(provider.stored[0].first, QStringLiteral("Ctrlr-V"));
}

TEST_F(PersistTest, EveryValueTypeComesBackThroughTheSettingsFile)
{
    stationtest::ScratchRoot root;
    SqliteModelStore store;
    ASSERT_TRUE(store.Open(root.path()));
    TestComponent stored(QStringLiteral("Ctrlr"), QString(), &observer, &store);
    checkEveryValueType(store, &stored);

    // A change of a persistent variable lands in its row at once.
    IntRWP heartbeat(&stored, 240, "HeartbeatInterval", kChars);
    heartbeat.MinSet = 60;
    heartbeat.WriteValue(30);
    IntRWP reader(&stored, 0, "HeartbeatInterval", kChars);
    EXPECT_TRUE(store.Restore(reader));
    EXPECT_EQ(reader.GetValue(), 60);
}

TEST_F(PersistTest, RefusedOrMissingStoredTextKeepsTheInitialValue)
{
    provider.table[QStringLiteral("Ctrlr-V")] = QStringLiteral("12abc");
    IntRWP i(&owner, 30, "V", kChars);
    EXPECT_FALSE(provider.Restore(i));
    EXPECT_EQ(i.GetValue(), 30);

    // The allowed options apply under force too.
    provider.table[QStringLiteral("Ctrlr-V")] = QStringLiteral("LFU");
    using Policy = Options<type::AuthCachePolicyOption>;
    CachePolicyRWP p(&owner, Policy{Option<type::AuthCachePolicyOption>(0), QVector<type::AuthCachePolicyOption>{Option<type::AuthCachePolicyOption>(0)}},
                     "V", kChars);
    EXPECT_FALSE(provider.Restore(p));
    EXPECT_EQ(textOf(p), QStringLiteral("LRU"));

    IntRWP other(&owner, 5, "W", kChars);
    EXPECT_FALSE(provider.Restore(other));
    EXPECT_EQ(other.GetValue(), 5);
    EXPECT_TRUE(observer.changes.isEmpty());

    // Bounds are skipped when restoring.
    provider.table[QStringLiteral("Ctrlr-V")] = QStringLiteral("10");
    i.MinSet = 60;
    EXPECT_TRUE(provider.Restore(i));
    EXPECT_EQ(i.GetValue(), 10);
}

TEST_F(PersistTest, FailedStoreNeitherUndoesNorBlocks)
{
    struct FailingProvider : RecordingProvider
    {
        void StoreVariable(const IVariable& variable) override
        {
            ++attempts;
            if (attempts > 1)
                RecordingProvider::StoreVariable(variable);
        }
        int attempts = 0;
    } failing;
    TestComponent c(QStringLiteral("C"), QString(), &observer, &failing);
    IntRWP v(&c, 1, "V", kChars);
    v.SetValue(2, true);
    EXPECT_EQ(v.GetValue(), 2);
    EXPECT_EQ(observer.changes.size(), 1);
    v.SetValue(3, true);
    EXPECT_EQ(failing.table.value(QStringLiteral("C-V")), QStringLiteral("3"));

    // Without a provider nothing is stored and nothing breaks.
    TestComponent bare(QStringLiteral("B"), QString(), &observer, nullptr);
    IntRWP w(&bare, 1, "V", kChars);
    w.WriteValue(9);
    EXPECT_EQ(w.GetValue(), 9);
}

TEST_F(PersistTest, TypeSpecificChangeTests)
{
    auto lengthLimited = kChars;
    lengthLimited.maxLimit = 3;
    StringRWP s(&owner, "abc", "S", lengthLimited);
    s.SetValue(QStringLiteral("abcd"), true); // invalid: dropped
    EXPECT_EQ(s.GetValue(), QStringLiteral("abc"));
    s.SetValue(QStringLiteral("abc"), true);
    EXPECT_TRUE(provider.stored.isEmpty());
    s.WriteValue(QStringLiteral("abcd")); // taken unchecked
    EXPECT_EQ(s.GetValue(), QStringLiteral("abcd"));
    EXPECT_FALSE(s.ValueDiffers(QStringLiteral("abcd")));
    EXPECT_TRUE(s.ValueDiffers(QStringLiteral("ABCD")));
    EXPECT_EQ(provider.stored.size(), 1);

    StringRO ro(&owner, "a", "R", kChars);
    ro.WriteValue(QStringLiteral("b"));
    EXPECT_EQ(ro.GetValue(), QStringLiteral("a"));

    IntListRW list(&owner, {1, 2}, "L", kChars);
    list.SetValue({1, 2}, true);
    EXPECT_EQ(observer.changes.size(), 1);
    list.WriteValue({2, 1});
    EXPECT_EQ(list.GetValue(), (QVector<int>{2, 1}));
    EXPECT_EQ(observer.changes.size(), 2);

    // An option list differing only in its allowed options is unchanged.
    using Policy = Options<type::AuthCachePolicyOption>;
    CachePolicyRWP p(&owner, Policy{Option<type::AuthCachePolicyOption>(0), {}}, "P", kChars);
    const QVector<type::AuthCachePolicyOption> onlyLru{Option<type::AuthCachePolicyOption>(0)};
    p.WriteValue(Policy{Option<type::AuthCachePolicyOption>(0), onlyLru});
    EXPECT_FALSE(p.GetValue().allowed.has_value());
    p.SetValue(Policy{Option<type::AuthCachePolicyOption>(2), onlyLru}, true);
    EXPECT_EQ(textOf(p), QStringLiteral("FIFO"));
    EXPECT_TRUE(p.GetValue().allowed.has_value());

    // A multiple-option list takes the new allowed options with a changed selection, and
    // its SetValue checks nothing against them.
    using Units = Members<type::MeasurandEnum>;
    MeasurandsRWP m(&owner, Units{{}, QVector<type::MeasurandEnum>{}}, "M", kChars);
    m.SetValue(Units{{Option<type::MeasurandEnum>(24)}, std::nullopt}, true);
    EXPECT_EQ(textOf(m), QStringLiteral("Voltage"));
    EXPECT_FALSE(m.GetValue().allowed.has_value());
    EXPECT_TRUE(m.ValueDiffers(Units{{Option<type::MeasurandEnum>(23)}, std::nullopt}));

    // Enumerations compare by text: two values outside the table are equal.
    ConnectorStatusROP e(&owner, type::ConnectorStatusEnum::fromNumber(-1), "E", kChars);
    const int before = observer.changes.size();
    e.SetValue(type::ConnectorStatusEnum::fromNumber(17), true);
    EXPECT_EQ(observer.changes.size(), before);
    e.SetValue(Option<type::ConnectorStatusEnum>(1), true);
    EXPECT_EQ(observer.changes.size(), before + 1);
    EXPECT_EQ(provider.table.value(QStringLiteral("Ctrlr-E")), QStringLiteral("Occupied"));

    BoolRWP b(&owner, false, "B", kChars);
    b.WriteValue(true);
    b.WriteValue(true);
    EXPECT_EQ(provider.table.value(QStringLiteral("Ctrlr-B")), QStringLiteral("true"));
    EXPECT_EQ(observer.changes.size(), before + 2);
}
