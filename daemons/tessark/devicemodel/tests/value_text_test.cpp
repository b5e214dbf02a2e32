// Text forms: what every variable class accepts with and without force, what it shows, and
// the conversions, option lists and value-list helpers beneath.

#include "ModelFixture.h"
#include "VariableClasses.h"

#include <stationtest/LogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace dmtest;

namespace {

// Drives the variable classes with tables of input texts and checks the result, the text shown
// afterwards, the notification and the store. A row is one such input; checkRows builds a new rig
// and a new variable for it, so the shown text of a refused row is the variable's initial value.
// The later tests call the conversions, the option matching and the list parser directly, where
// log lines, untouched targets and length counting matter. Throughout, force lifts range and list
// limits but never makes an unreadable text acceptable.
struct Row
{
    QString text;
    bool force;
    bool ok;
    QString shown; // the text form afterwards
};

// The component is given the addresses of the observer and the provider, so they are declared
// before it and outlive it.
struct Rig
{
    RecordingObserver observer;
    RecordingProvider provider;
    TestComponent component{QStringLiteral("Ctrlr"), QString(), &observer, &provider};
};

QString shownOf(const IVariable& v)
{
    QString text;
    v.GetValueString(text);
    return text;
}

// Each row on a fresh variable: result, text form, one notification per success, and a
// store only for an unforced success of a writable persistent class.
template <typename V>
void checkRows(const char* name, const std::function<std::unique_ptr<V>(IComponent*)>& make,
               const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        Rig rig;
        // Declared after the rig, so the variable goes before the component whose address it was
        // given.
        auto v = make(&rig.component);
        const bool ok = v->SetValueFromString(row.text, row.force);
        const QString where = QStringLiteral("%1 \"%2\" force=%3").arg(name, row.text).arg(row.force);
        EXPECT_EQ(ok, row.ok) << qPrintable(where);
        EXPECT_EQ(shownOf(*v), row.shown) << qPrintable(where);
        // Also tells apart rows whose text alone proves nothing: "False" on a variable that is
        // already false shows "false" whether accepted or refused, but only acceptance notifies.
        EXPECT_EQ(rig.observer.changes.size(), row.ok ? 1 : 0) << qPrintable(where);
        // Taken from the variable's own flags, so one table can serve several classes. For IntRWP,
        // an unforced "42" gives one change and one store, while a forced "3" gives one change and
        // no store.
        const bool persisted = row.ok && !row.force && v->IsPersistent() && !v->IsReadOnly();
        EXPECT_EQ(rig.provider.stored.size(), persisted ? 1 : 0) << qPrintable(where);
    }
}

type::DataEnum dt(ocpp2_enum_decl::DataEnum d)
{
    return type::DataEnum(d);
}

using D = ocpp2_enum_decl::DataEnum;

} // namespace

TEST(SetValueFromString, Integers)
{
    // Unforced writes are refused whatever the text, so the initial 1 stays. Force opens the write
    // and surrounding blanks are dropped, but "12abc" is still no integer.
    const std::vector<Row> readOnly = {{"5", false, false, "1"}, {"5", true, true, "5"}, {" -5 ", true, true, "-5"},
                                       {"12abc", true, false, "1"}, {"99999", true, true, "99999"}};
    // The class is named explicitly because the compiler cannot deduce V from a lambda through the
    // std::function parameter.
    checkRows<IntRO>("IntRO", [](IComponent* c) { return std::make_unique<IntRO>(c, 1, "I", Chars(dt(D::integer))); },
                     readOnly);
    checkRows<IntROP>("IntROP", [](IComponent* c) { return std::make_unique<IntROP>(c, 1, "I", Chars(dt(D::integer))); },
                      readOnly);

    // Two lower bounds apply: minLimit 0 from the characteristics and MinSet 5 on the variable
    // itself. "3" lies within 0 to 100 but below MinSet, so it is refused without force, while "5"
    // is just accepted.
    auto writable = [](IComponent* c) {
        auto ch = Chars(dt(D::integer));
        ch.minLimit = 0;
        ch.maxLimit = 100;
        auto v = std::make_unique<IntRWP>(c, 1, "I", ch);
        v->MinSet = 5;
        return v;
    };
    // Force lets 3 and 101 past the bounds, but not 2147483648, which is one more than an int
    // holds; -2147483648 still fits. Decimal, exponent and hexadecimal forms are not integers
    // here, even where the value would be whole, as in "1.0".
    checkRows<IntRWP>("IntRWP", writable,
                      {{" 42 ", false, true, "42"},  {"+7", false, true, "7"},     {"5", false, true, "5"},
                       {"3", false, false, "1"},     {"3", true, true, "3"},       {"101", false, false, "1"},
                       {"101", true, true, "101"},   {"1.0", false, false, "1"},   {"1e3", false, false, "1"},
                       {"0x10", false, false, "1"},  {"12abc", true, false, "1"},  {"", false, false, "1"},
                       {"2147483648", true, false, "1"}, {"-2147483648", true, true, "-2147483648"},
                       {"1 2", true, false, "1"},    {"--1", true, false, "1"},    {"+", true, false, "1"}});

    // With a values list, only listed numbers pass unforced: 15 lies between the two items and is
    // refused, yet force sets it.
    auto listed = [](IComponent* c) { return std::make_unique<IntRWP>(c, 10, "I", Chars(dt(D::integer), true, {"10", "20"})); };
    checkRows<IntRWP>("IntRWP listed", listed,
                      {{"20", false, true, "20"}, {"15", false, false, "10"}, {"15", true, true, "15"}});

    // 4294967295 is the largest 32-bit unsigned value and the next one overflows. A minus sign is
    // refused even in "-0", whose value would fit, whereas a plus sign is allowed.
    checkRows<UIntRWP>("UIntRWP",
                       [](IComponent* c) { return std::make_unique<UIntRWP>(c, 1u, "U", Chars(dt(D::integer))); },
                       {{"4294967295", false, true, "4294967295"}, {"4294967296", true, false, "1"},
                        {"-1", true, false, "1"}, {"-0", true, false, "1"}, {"+3", false, true, "3"}});
}

TEST(SetValueFromString, Doubles)
{
    // The shown form has six decimals, whatever the input looked like.
    checkRows<DoubleRO>("DoubleRO",
                        [](IComponent* c) { return std::make_unique<DoubleRO>(c, 1.0, "D", Chars(dt(D::decimal))); },
                        {{"2", false, false, "1.000000"}, {"2", true, true, "2.000000"}});
    auto writable = [](IComponent* c) {
        auto ch = Chars(dt(D::decimal));
        ch.maxLimit = 2000;
        return std::make_unique<DoubleRWP>(c, 1.0, "D", ch);
    };
    // Precision is lost only in the shown text: "0.0000004" is accepted and appears as 0.000000.
    // Force lifts the limit of 2000 for "3000", but not-a-number, the infinities and "1e999",
    // which exceeds the range of a double, stay refused, as do a decimal comma and hexadecimal
    // notation.
    checkRows<DoubleRWP>("DoubleRWP", writable,
                         {{"1e3", false, true, "1000.000000"}, {" 0.1 ", false, true, "0.100000"},
                          {"0.0000004", false, true, "0.000000"}, {"-0.5", false, true, "-0.500000"},
                          {"16", false, true, "16.000000"}, {".5", false, true, "0.500000"},
                          {"3000", false, false, "1.000000"}, {"3000", true, true, "3000.000000"},
                          {"0,5", true, false, "1.000000"}, {"nan", true, false, "1.000000"},
                          {"inf", true, false, "1.000000"}, {"-infinity", true, false, "1.000000"},
                          {"1e999", true, false, "1.000000"}, {"0x1p3", true, false, "1.000000"},
                          {"1e", true, false, "1.000000"}, {".", true, false, "1.000000"},
                          {"", true, false, "1.000000"}});
    // The list items use the short form with six significant digits that AllowedValueText gives.
    // So "16.0" matches the item 16, and 1234567 matches 1.23457e+06 although the digits differ.
    auto listed = [](IComponent* c) {
        return std::make_unique<DoubleRWP>(c, 0.5, "D", Chars(dt(D::decimal), true, {"0.5", "16", "1.23457e+06"}));
    };
    checkRows<DoubleRWP>("DoubleRWP listed", listed,
                         {{"16.0", false, true, "16.000000"}, {"1234567", false, true, "1234567.000000"},
                          {"16.5", false, false, "0.500000"}});
}

TEST(SetValueFromString, Bools)
{
    // Case is ignored, but blanks are not trimmed as they are for numbers: " true" is refused.
    // Words and digits such as "yes" and "1" are no booleans, and force does not change that.
    const std::vector<Row> writable = {{"TRUE", false, true, "true"}, {"False", false, true, "false"},
                                       {"TRUE", true, true, "true"},  {" true", false, false, "false"},
                                       {"yes", false, false, "false"}, {"1", true, false, "false"},
                                       {"", true, false, "false"}};
    // The pointer argument only carries the type and is never dereferenced, which is why the calls
    // below can pass null.
    auto mk = [](auto* tag) {
        using V = std::remove_pointer_t<decltype(tag)>;
        return std::function<std::unique_ptr<V>(IComponent*)>(
            [](IComponent* c) { return std::make_unique<V>(c, false, "B", Chars(dt(D::boolean))); });
    };
    checkRows<BoolRW>("BoolRW", mk(static_cast<BoolRW*>(nullptr)), writable);
    checkRows<BoolRWP>("BoolRWP", mk(static_cast<BoolRWP*>(nullptr)), writable);
    const std::vector<Row> readOnly = {{"true", false, false, "false"}, {"TRUE", true, true, "true"},
                                       {"true ", true, false, "false"}};
    checkRows<BoolRO>("BoolRO", mk(static_cast<BoolRO*>(nullptr)), readOnly);
    checkRows<BoolROP>("BoolROP", mk(static_cast<BoolROP*>(nullptr)), readOnly);
}

TEST(SetValueFromString, Strings)
{
    // For strings, the limits bound the length: one to five units.
    auto limited = [](IComponent* c) {
        auto ch = Chars(dt(D::string));
        ch.maxLimit = 5;
        ch.minLimit = 1;
        return std::make_unique<StringRWP>(c, "init", "S", ch);
    };
    // Force accepts both the six-character text and the empty one. The five lone surrogates count
    // as five units and come back unchanged, so the check does not need well-formed text.
    checkRows<StringRWP>("StringRWP", limited,
                         {{"abcde", false, true, "abcde"}, {"abcdef", false, false, "init"},
                          {"abcdef", true, true, "abcdef"}, {"", false, false, "init"}, {"", true, true, ""},
                          {"init", false, true, "init"}, {QString(5, QChar(0xD800)), false, true, QString(5, QChar(0xD800))},
                          {QString(3000, 'x'), false, false, "init"}});
    // List items match with exact case: "a" is not "A". With force the text is taken as typed and
    // not changed to the listed spelling.
    auto listed = [](IComponent* c) { return std::make_unique<StringRWP>(c, "W", "S", Chars(dt(D::string), true, {"A", "W"})); };
    checkRows<StringRWP>("StringRWP listed", listed,
                         {{"a", false, false, "W"}, {"A", false, true, "A"}, {"a", true, true, "a"}});
    // An empty item in the list makes the empty text a valid value. " A" is refused because
    // strings are not trimmed before they are compared.
    auto empties = [](IComponent* c) { return std::make_unique<StringRWP>(c, "x", "S", Chars(dt(D::string), true, {"A", ""})); };
    checkRows<StringRWP>("StringRWP empty item", empties, {{"", false, true, ""}, {" A", false, false, "x"}});
    const std::vector<Row> readOnly = {{"new", false, false, "old"}, {"new", true, true, "new"}};
    checkRows<StringRO>("StringRO", [](IComponent* c) { return std::make_unique<StringRO>(c, "old", "S", Chars(dt(D::string))); },
                        readOnly);
    checkRows<StringROP>("StringROP", [](IComponent* c) { return std::make_unique<StringROP>(c, "old", "S", Chars(dt(D::string))); },
                         readOnly);
}

TEST(SetValueFromString, Lists)
{
    // The values list does not restrict this class, so 7 is accepted although only 1 to 3 are
    // listed. Empty items between commas are skipped, but a blank one is an error, and a single
    // bad item refuses the whole text: "1,x,2" leaves the 9 in place, forced or not.
    auto ints = [](IComponent* c) {
        return std::make_unique<IntListRW>(c, QVector<int>{9}, "L", Chars(dt(D::SequenceList), true, {"1", "2", "3"}));
    };
    checkRows<IntListRW>("IntListRW", ints,
                         {{"1, 2,,3,", false, true, "1, 2, 3"}, {"7", false, true, "7"}, {"", false, true, ""},
                          {"1,x,2", false, false, "9"}, {"1,x,2", true, false, "9"}, {"1, ,2", false, false, "9"},
                          {" 4 ,5", true, true, "4, 5"}});
    // Items are trimmed one by one and shown joined with comma and blank. A text of commas alone
    // gives an empty list and counts as success.
    auto strings = [](IComponent* c) {
        return std::make_unique<StringListRO>(c, QVector<QString>{"z"}, "L", Chars(dt(D::string)));
    };
    checkRows<StringListRO>("StringListRO", strings,
                            {{"a,b", false, false, "z"}, {" a , b ", true, true, "a, b"}, {"a, ,b", true, false, "z"},
                             {",,", true, true, ""}});
}

TEST(SetValueFromString, Enumerations)
{
    // Names match without regard to case and are shown in their proper spelling, so "faulted"
    // becomes "Faulted". Blanks are not trimmed and the empty text is refused.
    const auto enumChars = Chars(dt(D::OptionList));
    checkRows<ConnectorStatusROP>("ConnectorStatusROP",
                                  [&](IComponent* c) {
                                      return std::make_unique<ConnectorStatusROP>(c, Option<type::ConnectorStatusEnum>(0), "E",
                                                                                  enumChars);
                                  },
                                  {{"Faulted", false, false, "Available"}, {"faulted", true, true, "Faulted"},
                                   {" Faulted", true, false, "Available"}, {"", true, false, "Available"}});
    checkRows<LteNetworkRO>("LteNetworkRO",
                            [&](IComponent* c) { return std::make_unique<LteNetworkRO>(c, Option<type::LTENetworkTypeEnum>(2), "E", enumChars); },
                            {{"4g", true, true, "4G"}, {"4G", false, false, "Automatic"}});
    // The initial number 9 has no name, so the text form is empty, and it is still empty after
    // "bad" was refused.
    checkRows<LteSignalRO>("LteSignalRO",
                           [&](IComponent* c) { return std::make_unique<LteSignalRO>(c, Option<type::LTESignalStrengthEnum>(9), "E", enumChars); },
                           {{"GOOD", true, true, "good"}, {"bad", true, false, ""}});
    checkRows<LteStateRO>("LteStateRO",
                          [&](IComponent* c) { return std::make_unique<LteStateRO>(c, Option<type::LTEStateEnum>(0), "E", enumChars); },
                          {{"fallbackTo2G", true, true, "fallbackTo2G"}});
    checkRows<WlanEncryptionRO>("WlanEncryptionRO",
                                [&](IComponent* c) { return std::make_unique<WlanEncryptionRO>(c, Option<type::WLANEcryptionTypeEnum>(0), "E", enumChars); },
                                {{"wpa3", true, true, "WPA3"}, {"wpa3", false, false, "WPA2"}});
    checkRows<WlanSignalRO>("WlanSignalRO",
                            [&](IComponent* c) { return std::make_unique<WlanSignalRO>(c, Option<type::WLANSignalStrengthEnum>(0), "E", enumChars); },
                            {{"Excellent", true, true, "excellent"}});
}

TEST(SetValueFromString, OptionLists)
{
    const auto chars = Chars(dt(D::OptionList), true, {"FIFO"});
    // valuesList does not restrict an option list; only allowed does, forced or not.
    auto open = [&](IComponent* c) {
        return std::make_unique<CachePolicyRWP>(c, Options<type::AuthCachePolicyOption>{Option<type::AuthCachePolicyOption>(0), {}}, "P", chars);
    };
    checkRows<CachePolicyRWP>("CachePolicyRWP", open,
                              {{"fifo", false, true, "FIFO"}, {"LFU", false, true, "LFU"}, {"LRU", true, true, "LRU"},
                               {" FIFO", false, false, "LRU"}, {"", true, false, "LRU"}});
    // Only options 0 and 2 are allowed. "OncePerTransaction" is a known name but not among them,
    // so it is refused even with force and the value stays at "Never".
    auto restricted = [&](IComponent* c) {
        return std::make_unique<PublicKeyRWP>(
            c, Options<type::PublicKeyWithSignedMeterValueOption>{Option<type::PublicKeyWithSignedMeterValueOption>(0),
                                                                  QVector<type::PublicKeyWithSignedMeterValueOption>{
                                                                      Option<type::PublicKeyWithSignedMeterValueOption>(0),
                                                                      Option<type::PublicKeyWithSignedMeterValueOption>(2)}},
            "P", chars);
    };
    checkRows<PublicKeyRWP>("PublicKeyRWP", restricted,
                            {{"EveryMeterValue", false, true, "EveryMeterValue"},
                             {"OncePerTransaction", false, false, "Never"},
                             {"OncePerTransaction", true, false, "Never"}});
    // An allowed list that is present but empty permits nothing, not even the current "Disabled"
    // with force. That differs from the {} used for the open variable above, which sets no
    // restriction.
    auto none = [&](IComponent* c) {
        return std::make_unique<PvModeRWP>(c, Options<type::PVChargingMode>{Option<type::PVChargingMode>(0), QVector<type::PVChargingMode>{}}, "P", chars);
    };
    checkRows<PvModeRWP>("PvModeRWP", none, {{"Disabled", true, false, "Disabled"}, {"SolarOnly", false, false, "Disabled"}});
}

TEST(SetValueFromString, MultipleOptionLists)
{
    const auto chars = Chars(dt(D::MemberList));
    // Members are shown joined with a bare comma, unlike the integer and string lists. Order and
    // duplicates are kept, so "A,A" stays as it is; empty items are skipped, and the empty text is
    // a valid way to clear the list.
    auto rates = [&](IComponent* c) {
        return std::make_unique<RateUnitsROP>(c, Members<type::ChargingRateUnitEnum>{{Option<type::ChargingRateUnitEnum>(1)}, {}}, "M", chars);
    };
    checkRows<RateUnitsROP>("RateUnitsROP", rates,
                            {{"W, A", true, true, "W,A"}, {"A,A", true, true, "A,A"}, {"W", false, false, "A"},
                             {"W,X", true, false, "A"}, {"", true, true, ""}, {",,", true, true, ""}, {"w,", true, true, "W"}});
    // Starts without members and allows only option 1, the one shown as "A" above. Force does not
    // get "W" past the allowed list.
    auto onlyA = [&](IComponent* c) {
        Members<type::ChargingRateUnitEnum> m{{}, QVector<type::ChargingRateUnitEnum>{Option<type::ChargingRateUnitEnum>(1)}};
        return std::make_unique<RateUnitsROP>(c, m, "M", chars);
    };
    checkRows<RateUnitsROP>("RateUnitsROP allowed A", onlyA, {{"W", true, false, ""}, {"a", true, true, "A"}});
    // With nothing allowed, even the current member "FTP" is refused, but "" and "," succeed: they
    // name no member, so there is nothing to check.
    auto emptyAllowed = [&](IComponent* c) {
        Members<type::FileTransferProtocol> m{{Option<type::FileTransferProtocol>(0)}, QVector<type::FileTransferProtocol>{}};
        return std::make_unique<ProtocolsROP>(c, m, "M", chars);
    };
    checkRows<ProtocolsROP>("ProtocolsROP empty allowed", emptyAllowed,
                            {{"FTP", true, false, "FTP"}, {"", true, true, ""}, {",", true, true, ""}});
    checkRows<FormatsRO>("FormatsRO", [&](IComponent* c) { return std::make_unique<FormatsRO>(c, Members<type::MessageFormatEnum>{}, "M", chars); },
                         {{"utf8,HTML", true, true, "UTF8,HTML"}, {"ASCII", false, false, ""}});
    checkRows<PrioritiesRO>("PrioritiesRO", [&](IComponent* c) { return std::make_unique<PrioritiesRO>(c, Members<type::MessagePriorityEnum>{}, "M", chars); },
                            {{"InFront", true, true, "InFront"}});
    checkRows<TxPointsRO>("TxPointsRO", [&](IComponent* c) { return std::make_unique<TxPointsRO>(c, Members<type::TxStartStopPoint>{}, "M", chars); },
                          {{"Authorized,EVConnected", true, true, "Authorized,EVConnected"}, {"Authorized", false, false, ""}});
    // Unforced writes work here, unlike on the read-only lists above, and "soc" is shown as "SoC"
    // in the order typed.
    checkRows<MeasurandsRWP>("MeasurandsRWP",
                             [&](IComponent* c) { return std::make_unique<MeasurandsRWP>(c, Members<type::MeasurandEnum>{}, "M", chars); },
                             {{"Voltage, soc", false, true, "Voltage,SoC"}, {"Voltage", true, true, "Voltage"},
                              {"Volt", false, false, ""}});
    // Order and repetition survive: the second NTP is neither dropped nor moved.
    checkRows<TimeSourcesRWP>("TimeSourcesRWP",
                              [&](IComponent* c) { return std::make_unique<TimeSourcesRWP>(c, TimeSources{}, "M", Chars(dt(D::SequenceList))); },
                              {{"NTP,Heartbeat,NTP", false, true, "NTP,Heartbeat,NTP"}, {"GPS", true, true, "GPS"},
                               {"Moon", false, false, ""}});
}

TEST(ValueText, ListConversionsLogEveryBadItem)
{
    stationtest::LogCapture log;
    // A known content shows that a failed conversion leaves the target alone: the good items 1 and
    // 2 are discarded along with the bad ones.
    QVector<int> ints{5};
    EXPECT_FALSE(ValueFromString(QStringLiteral("1, x ,2,y"), ints));
    EXPECT_EQ(ints, QVector<int>{5});
    QVector<QString> strings;
    EXPECT_FALSE(ValueFromString(QStringLiteral("a,  ,b"), strings));
    QVector<type::MeasurandEnum> measurands;
    EXPECT_FALSE(ValueFromString(QStringLiteral("Voltage,Volts"), measurands));
    // Conversion goes on after the first bad item, so both "x" and "y" are reported. The messages
    // quote the item before trimming, blanks included, and the lines come in input order.
    EXPECT_EQ(log.lines(QtCriticalMsg),
              (QStringList{QStringLiteral("[OCPP2-Model] ERROR Invalid integer conversion. \" x \" is not a valid integer."),
                           QStringLiteral("[OCPP2-Model] ERROR Invalid integer conversion. \"y\" is not a valid integer."),
                           QStringLiteral("[OCPP2-Model] ERROR Invalid QString. \"  \" is not a valid member of QString"),
                           QStringLiteral("[OCPP2-Model] ERROR Invalid Measurand. \"Volts\" is not a valid member of "
                                          "ocpp2::type::MeasurandEnum.")}));
    // Emptied so that the count below covers only the calls that must not log.
    log.clear();
    // Scalars and option matching stay silent.
    int i = 0;
    double d = 0;
    bool b = false;
    EXPECT_FALSE(ValueFromString(QStringLiteral("x"), i));
    EXPECT_FALSE(ValueFromString(QStringLiteral("x"), d));
    EXPECT_FALSE(ValueFromString(QStringLiteral("x"), b));
    Members<type::MeasurandEnum> m;
    EXPECT_FALSE(m.FromString(QStringLiteral("x")));
    EXPECT_EQ(log.size(), 0);

    // The earlier failure does not stick: a good text fills the same vector.
    EXPECT_TRUE(ValueFromString(QStringLiteral("soc, Voltage"), measurands));
    QString text;
    // Number 99 has no name, so it is left out of the text altogether, without an empty item or a
    // trailing separator.
    measurands.append(type::MeasurandEnum::fromNumber(99));
    ValueToString(measurands, text);
    EXPECT_EQ(text, QStringLiteral("SoC, Voltage"));
    // A null string is a valid empty list: the call succeeds and removes the 5 that the failed
    // conversion had left.
    EXPECT_TRUE(ValueFromString(QString(), ints));
    EXPECT_TRUE(ints.isEmpty());
}

TEST(ValueText, FormsAndDateTimes)
{
    QString text;
    ValueToString(16.0, text);
    EXPECT_EQ(text, QStringLiteral("16.000000"));
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have a wider type and not test the int form.
    ValueToString(-2147483647 - 1, text);
    EXPECT_EQ(text, QStringLiteral("-2147483648"));
    ValueToString(QVector<QString>{"a", "b"}, text);
    EXPECT_EQ(text, QStringLiteral("a, b"));
    // Six significant digits, against the six decimals of ValueToString: 16.0 is shown as
    // 16.000000, but list items are compared in this shorter form.
    EXPECT_EQ(AllowedValueText(1234567.0), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(AllowedValueText(0.5), QStringLiteral("0.5"));

    // Starts at a different date, so that the parsed value cannot be confused with the initial
    // one.
    ocpp::type::DateTime t(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(ValueFromString(QStringLiteral("2026-05-04T03:02:01.5+02:00"), t));
    ValueToString(t, text);
    // The offset is kept and not converted to UTC, and the half second is cut off rather than
    // rounded up.
    EXPECT_EQ(text, QStringLiteral("2026-05-04T03:02:01+02:00"));
    // A text that is no date leaves the earlier value in place, as the unchanged text below shows.
    EXPECT_FALSE(ValueFromString(QStringLiteral("yesterday"), t));
    ValueToString(t, text);
    EXPECT_EQ(text, QStringLiteral("2026-05-04T03:02:01+02:00"));
}

TEST(ValueText, IsValidValueCountsUtf16UnitsAndKeepsEmptyItems)
{
    Rig rig;
    // The items include an empty one and one that itself contains a comma; both influence what is
    // valid below.
    auto ch = Chars(dt(D::string), true, {"", "ab", "A,B"});
    ch.maxLimit = 2;
    StringRWP v(&rig.component, "", "S", ch);
    EXPECT_TRUE(v.IsValidValue(QString()));
    EXPECT_TRUE(v.IsValidValue(QStringLiteral("ab")));
    EXPECT_FALSE(v.IsValidValue(QStringLiteral("AB")));
    // The item "A,B" acts as the two items A and B, so "A" alone is accepted.
    EXPECT_TRUE(v.IsValidValue(QStringLiteral("A")));
    auto emoji = Chars(dt(D::string));
    emoji.maxLimit = 1;
    StringRWP e(&rig.component, "", "S", emoji);
    EXPECT_FALSE(e.IsValidValue(QString::fromUtf8("\xF0\x9F\x98\x80"))); // two UTF-16 units
    // Two bytes in UTF-8 but one UTF-16 unit, so it fits the limit of 1.
    EXPECT_TRUE(e.IsValidValue(QString::fromUtf8("\xC3\xA9")));
    // MinSet and MaxSet take no part in the text check.
    e.MaxSet = 100;
    // Three units against a maxLimit of 1: raising MaxSet to 100 does not widen the length.
    EXPECT_FALSE(e.IsValidValue(QStringLiteral("abc")));
}

TEST(ValueText, ParseValuesList)
{
    const char text[] = "a, b,,c";
    // The length excludes the terminating null. The empty item between the two commas disappears.
    EXPECT_EQ(ParseValuesList(text, sizeof text - 1), (QStringList{"a", "b", "c"}));
    // The length is obeyed rather than the terminator: the first four characters are "a, b".
    EXPECT_EQ(ParseValuesList(text, 4), (QStringList{"a", "b"}));
    const char withNul[] = "x,y\0,z";
    // A null byte inside the given length ends the text early, so the z after it is not seen.
    EXPECT_EQ(ParseValuesList(withNul, sizeof withNul - 1), (QStringList{"x", "y"}));
    // A null pointer with a positive length, a zero length and a negative one all give an empty
    // list.
    EXPECT_TRUE(ParseValuesList(nullptr, 5).isEmpty());
    EXPECT_TRUE(ParseValuesList(text, 0).isEmpty());
    EXPECT_TRUE(ParseValuesList(text, -3).isEmpty());
    // Empty items go before trimming: a blank item stays as an empty one.
    const char blank[] = "a, ,b";
    EXPECT_EQ(ParseValuesList(blank, sizeof blank - 1), (QStringList{"a", "", "b"}));
    // Tabs are trimmed like blanks, and the accented letters survive because the bytes are read as
    // UTF-8.
    const char utf8[] = " \xC3\xA9t\xC3\xA9 ,\t1 ";
    EXPECT_EQ(ParseValuesList(utf8, sizeof utf8 - 1), (QStringList{QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "1"}));
}

TEST(ValueText, SameTextAgainNotifiesAgain)
{
    Rig rig;
    // The variable already holds 5, so neither call changes anything. A set is not compared with
    // the old value: two calls give two notifications and two stores.
    IntRWP v(&rig.component, 5, "I", Chars(dt(D::integer)));
    EXPECT_TRUE(v.SetValueFromString(QStringLiteral("5"), false));
    EXPECT_TRUE(v.SetValueFromString(QStringLiteral("5"), false));
    EXPECT_EQ(rig.observer.changes.size(), 2);
    EXPECT_EQ(rig.provider.stored.size(), 2);
}
