// Reading interface descriptions and converting scripted values to the declared wire types.

#include "InterfaceModel.h"
#include "MeterFeed.h"
#include "ServedInterface.h"

#include <QDBusVariant>
#include <QJsonDocument>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace standin;

namespace {

// Holds one example of each case the tests need: an output without a name, a method without
// arguments, and change signals that carry the property's type, another type or nothing.
const QByteArray kDescription = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="de.test.Sample">
    <method name="twoOuts">
      <arg name="flag" type="b" direction="in"/>
      <arg name="text" type="s" direction="in"/>
      <arg type="b" direction="out"/>
      <arg name="count" type="u" direction="out"/>
    </method>
    <method name="none"/>
    <property name="level" type="i" access="readwrite"/>
    <property name="text" type="s" access="read"/>
    <property name="state" type="u" access="read"/>
    <signal name="levelChanged"><arg name="level" type="i" direction="out"/></signal>
    <signal name="sigStateChanged"><arg name="state" type="s" direction="out"/></signal>
    <signal name="textChanged"/>
  </interface>
</node>
)";

TEST(StandinModel, ReadsMembersAndKeepsTheInterfaceText)
{
    InterfaceModel model;
    QString error;
    ASSERT_TRUE(parseInterface(kDescription, model, &error)) << error.toStdString();
    EXPECT_EQ(model.name, "de.test.Sample");
    ASSERT_EQ(model.methods.size(), 2);
    // The unnamed first output still has its place in outTypes, so position and type count there
    // and not the name.
    const MethodModel* m = model.method(QStringLiteral("twoOuts"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->inSignature, "bs");
    EXPECT_EQ(m->inNames, (QStringList{"flag", "text"}));
    EXPECT_EQ(m->outTypes, (QStringList{"b", "u"}));
    EXPECT_TRUE(model.method(QStringLiteral("none"))->inSignature.isEmpty());
    EXPECT_TRUE(model.property(QStringLiteral("level"))->writable);
    EXPECT_FALSE(model.property(QStringLiteral("text"))->writable);
    EXPECT_EQ(model.signal(QStringLiteral("levelChanged"))->signature(), "i");
    // Only the interface element is kept, without the DOCTYPE and the node around it.
    EXPECT_TRUE(model.xml.startsWith("<interface name=\"de.test.Sample\">"));
    EXPECT_TRUE(model.xml.endsWith("</interface>"));
}

TEST(StandinModel, RefusesTextWithoutInterface)
{
    InterfaceModel model;
    QString error;
    EXPECT_FALSE(parseInterface("<node></node>", model, &error));
    // Here an interface does begin, but the text breaks off before its end; a name alone is not
    // enough.
    EXPECT_FALSE(parseInterface("<node><interface name=\"x\">", model, &error));
    EXPECT_FALSE(error.isEmpty());
}

// One row of the table: a value, the D-Bus type code it should become, and the result expected
// with its exact Qt type.
struct Conversion
{
    const char* type;
    QVariant in;
    QVariant out; // invalid: refused
};

// Numbers convert only when nothing is lost. 7.0 becomes the int 7 but 1.5 is refused;
// 4294967295.0 is above the int limit of 2147483647 yet just fits u. Texts and booleans do not
// count as numbers, nor numbers as texts. Objects and lists turn into compact JSON when a text is
// wanted.
TEST(StandinModel, ConvertsToTheDeclaredTypeOrRefuses)
{
    const QVariantMap object{{"a", 1}};
    // 9007199254740993 is 2^53 + 1. A double would round it to 9007199254740992, so that row fails
    // if the conversion ever goes through one.
    const Conversion table[] = {
        {"s", QString("x"), QString("x")},
        {"s", 5, QVariant()},
        {"s", object, QString("{\"a\":1}")},
        {"s", QVariantList{1, "b"}, QString("[1,\"b\"]")},
        {"b", true, true},
        {"b", 1, QVariant()},
        {"i", 7.0, 7},
        {"i", -3, -3},
        {"i", 1.5, QVariant()},
        {"i", 4294967295.0, QVariant()},
        {"i", QString("7"), QVariant()},
        {"i", true, QVariant()},
        {"u", 4294967295.0, 4294967295u},
        {"u", -1, QVariant()},
        {"d", 2, 2.0},
        {"d", QString("2"), QVariant()},
        {"ay", QString("ab"), QByteArray("ab")},
        {"u", QVariant::fromValue(QDBusVariant(5)), 5u},
        // 64 bits whole, beyond what a double holds.
        {"t", QVariant::fromValue(qulonglong(9007199254740993ULL)), QVariant::fromValue(qulonglong(9007199254740993ULL))},
        {"t", QVariant::fromValue(qlonglong(12)), QVariant::fromValue(qulonglong(12))},
        {"t", 3000.0, QVariant::fromValue(qulonglong(3000))},
        {"t", -1, QVariant()},
        {"t", 1.5, QVariant()},
        {"t", QString("1"), QVariant()},
        {"x", 1, QVariant()},
    };
    for (const Conversion& c : table) {
        const QVariant got = toWireType(c.in, QString::fromLatin1(c.type));
        EXPECT_EQ(got.isValid(), c.out.isValid()) << c.type << " " << c.in.toString().toStdString();
        if (c.out.isValid()) {
            // Compared on its own because QVariant's equality converts between number types: an
            // int 5 equals an unsigned 5 there, while on the bus i and u are different types.
            EXPECT_EQ(got.userType(), c.out.userType()) << c.type;
            EXPECT_EQ(got, c.out) << c.type;
        }
    }
}

// A pairing needs a matching name and, if the signal has an argument, a matching type. Going by
// the name alone would announce a number through a signal declared with a text.
TEST(StandinModel, FindsTheChangeSignalOfAProperty)
{
    InterfaceModel model;
    ASSERT_TRUE(parseInterface(kDescription, model, nullptr));
    ServedInterface served(model);
    ASSERT_NE(served.changeSignalOf(QStringLiteral("level")), nullptr);
    EXPECT_EQ(served.changeSignalOf(QStringLiteral("level"))->name, "levelChanged");
    // sigStateChanged carries a text, the property is a number: no pairing.
    EXPECT_EQ(served.changeSignalOf(QStringLiteral("state")), nullptr);
    // A change signal without arguments pairs too: the receiver reads again.
    EXPECT_EQ(served.changeSignalOf(QStringLiteral("text"))->name, "textChanged");
}

// twoOuts returns b and u. One value is too few, -1 does not fit u, and {true, 3} is taken.
TEST(StandinModel, ScriptedRepliesMustFitTheMethod)
{
    InterfaceModel model;
    ASSERT_TRUE(parseInterface(kDescription, model, nullptr));
    ServedInterface served(model);
    ScriptedReply reply;
    reply.kind = ScriptedReply::Kind::Values;
    reply.values = {true};
    QString error;
    EXPECT_FALSE(served.setReply(QStringLiteral("twoOuts"), reply, &error));
    reply.values = {true, -1};
    EXPECT_FALSE(served.setReply(QStringLiteral("twoOuts"), reply, &error));
    reply.values = {true, 3};
    ASSERT_TRUE(served.setReply(QStringLiteral("twoOuts"), reply, &error));
    // The int 3 was stored as unsigned, so the answer already has the declared type when it goes
    // out.
    EXPECT_EQ(served.reply(QStringLiteral("twoOuts")).values, (QVariantList{true, 3u}));
    // The reply is the one just accepted, so the unknown method is the only ground for refusal.
    EXPECT_FALSE(served.setReply(QStringLiteral("missing"), reply, &error));
    // No values are needed here although the method has two outputs: Kind::Default asks for the
    // built-in answer.
    EXPECT_TRUE(served.setReply(QStringLiteral("twoOuts"), ScriptedReply(), &error));
    EXPECT_EQ(served.reply(QStringLiteral("twoOuts")).kind, ScriptedReply::Kind::Default);
}

// The meter's register takes what the vehicle drew on its first reading only; every reading
// carries the time it was taken (wall clock and monotonic seconds), and the rest of each reading stays as it was.
TEST(StandinMeter, AddsToTheImportRegisterAndStampsEveryReading)
{
    // Two readings, so that the test can tell the first, which grows, from the second, which has
    // to stay at 10.
    const QJsonArray imported = QJsonDocument::fromJson(R"([
        {"measurand": "Energy.Active.Import.Register", "meterid": 0, "sample": 1234.5,
         "timestamp": "2026-01-01T00:00:00Z", "unit": "Wh"},
        {"measurand": "Energy.Active.Import.Register", "meterid": 1, "sample": 10,
         "timestamp": "2026-01-01T00:00:00Z", "unit": "Wh"}])").array();
    // The quarter of a second shows that milliseconds survive into the written timestamp.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-18T04:41:07.250Z"), Qt::ISODateWithMs);
    struct Case
    {
        double added;
        double first;
    };
    // Every case starts again from the same input, so the amounts do not add up across cases:
    // 1234.5 + 3.07 gives 1237.57, and the last one 1234.5 + 1000 = 2234.5. Adding 0 still has to
    // renew the stamps.
    for (const Case& c : {Case{0.0, 1234.5}, Case{3.07, 1237.57}, Case{1000.0, 2234.5}}) {
        const QJsonArray next = MeterFeed::advanced(imported, c.added, now, 4242);
        ASSERT_EQ(next.size(), 2) << c.added;
        EXPECT_DOUBLE_EQ(next.at(0)[QStringLiteral("sample")].toDouble(), c.first);
        EXPECT_DOUBLE_EQ(next.at(1)[QStringLiteral("sample")].toDouble(), 10.0);
        for (const QJsonValue& reading : next) {
            EXPECT_EQ(reading[QStringLiteral("timestamp")].toString(), QStringLiteral("2026-12-18T04:41:07.250Z"));
            EXPECT_EQ(reading[QStringLiteral("monotonicTimestampBegin")].toDouble(), 4242.0);
            EXPECT_EQ(reading[QStringLiteral("unit")].toString(), QStringLiteral("Wh"));
            EXPECT_EQ(reading[QStringLiteral("measurand")].toString(), QStringLiteral("Energy.Active.Import.Register"));
        }
    }
    // Without a first reading there is nowhere to add the 5.0, and none is made up.
    EXPECT_TRUE(MeterFeed::advanced(QJsonArray(), 5.0, now, 4242).isEmpty());
}

} // namespace
