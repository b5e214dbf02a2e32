// The proxy frame: getters convert a value of another D-Bus type than declared, setters only
// for read-write properties write the declared type, blocking overloads only for several
// out-arguments; and every group's generated header carries the converting getters.

#include "FrameProbe.h"

#include "buspeers/ProxyFixture.h"
#include "buspeers/QtPrinters.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusObjectPath>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>
#include <type_traits>

namespace {

using buspeers::ProxyFixture;

// Adds a proxy for the peer's "/probe" object and a count of the property reads that reached the
// peer.
class ProxyFrame : public ProxyFixture
{
protected:
    // Builds a new proxy on each call. Returning it by value works only because the object is
    // constructed in place: a QObject can be neither copied nor moved.
    FrameProbe probe() { return FrameProbe(peer.service(), QStringLiteral("/probe"), bus); }
    // A running total, so a test that reads repeatedly compares it before and after a read.
    int gets() const { return peer.callsOf(QStringLiteral("Get")).size(); }
};

// What one getter gives for a value the peer sends: the same type, a convertible other
// type, or one that cannot be converted.
struct ReadCase
{
    // Has to be a name that read() tells apart.
    const char* property;
    QVariant sent;
    // Written in the getter's own type, because the test compares the type as well: 9u for an
    // unsigned property, not 9.
    QVariant expected;
    bool refused = false; // a value that cannot be converted: the read's error tells it
};

// Calls the getter that belongs to the name and wraps its result in a variant that keeps the
// getter's return type. The last line takes "level" and every unknown name, so a new property
// needs its own line here, or its rows would read the level instead.
QVariant read(FrameProbe& p, const QByteArray& property)
{
    if (property == "text") return p.text();
    if (property == "flag") return p.flag();
    if (property == "signedNumber") return p.signedNumber();
    if (property == "unsignedNumber") return p.unsignedNumber();
    if (property == "real") return p.real();
    if (property == "bytes") return p.bytes();
    if (property == "Label") return p.Label();
    return p.level();
}

// A map arrives from the bus as a QDBusArgument, which proxyConverted refuses before it tries a
// conversion; it stands for the containers that have no value in a simple type.
QVariantMap structure()
{
    return {{QStringLiteral("a"), 1}};
}

// Sends each value through the peer and reads it back by the typed getter, so marshalling,
// conversion and error reporting are tested together.
TEST_F(ProxyFrame, GettersConvertAValueOfAnotherType)
{
    const QVariant objectPath = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/a/b")));
    // The number rows probe the range check, which works on the value as a double. Text
    // "4294967295" for an int is above 2147483647 and is refused before Qt could wrap it; 1 << 33
    // is 8589934592, above the unsigned limit of 4294967295. NaN fails both comparisons and so
    // counts as outside. "abc" is no number, skips the range check and fails in the conversion
    // itself. A bool skips the check too and becomes 1. The object path becomes text because its
    // path is taken out first.
    const ReadCase cases[] = {
        {"text", QStringLiteral("plain"), QStringLiteral("plain")},
        {"text", 5, QStringLiteral("5")},
        {"text", -5, QStringLiteral("-5")},
        {"text", 7u, QStringLiteral("7")},
        {"text", 2.5, QStringLiteral("2.5")},
        {"text", true, QStringLiteral("true")},
        {"text", QByteArray("bytes"), QStringLiteral("bytes")},
        {"text", objectPath, QStringLiteral("/a/b")},
        {"text", structure(), QString(), true},
        {"flag", true, true},
        {"flag", QStringLiteral("true"), true},
        {"flag", QStringLiteral("false"), false},
        {"flag", 1, true},
        {"flag", 0u, false},
        {"flag", structure(), false, true},
        {"signedNumber", -42, -42},
        {"signedNumber", QStringLiteral("42"), 42},
        {"signedNumber", QStringLiteral("-7"), -7},
        {"signedNumber", 42u, 42},
        {"signedNumber", 2.0, 2},
        {"signedNumber", true, 1},
        {"signedNumber", qlonglong(-9), -9},
        {"signedNumber", QStringLiteral("abc"), 0, true},
        {"signedNumber", QStringLiteral("4294967295"), 0, true},
        {"signedNumber", std::numeric_limits<uint>::max(), 0, true},
        {"signedNumber", structure(), 0, true},
        {"unsignedNumber", 9u, 9u},
        {"unsignedNumber", 9, 9u},
        {"unsignedNumber", QStringLiteral("9"), 9u},
        {"unsignedNumber", -1, 0u, true},
        {"unsignedNumber", QStringLiteral("-1"), 0u, true},
        {"unsignedNumber", qlonglong(1) << 33, 0u, true},
        {"unsignedNumber", QStringLiteral("4294967296"), 0u, true},
        {"signedNumber", std::numeric_limits<double>::quiet_NaN(), 0, true},
        {"real", 2.5, 2.5},
        {"real", QStringLiteral("2.5"), 2.5},
        {"real", -3, -3.0},
        {"real", 7u, 7.0},
        {"real", QStringLiteral("abc"), 0.0, true},
        {"bytes", QByteArray("\x00\x01", 2), QByteArray("\x00\x01", 2)},
        {"bytes", QStringLiteral("text"), QByteArray("text")},
        {"bytes", structure(), QByteArray(), true},
        {"Label", 12, QStringLiteral("12")},
        {"level", QStringLiteral("3"), 3},
    };
    FrameProbe p = probe();
    for (const ReadCase& c : cases) {
        // Rows of the same property replace each other's value, so it has to be set right before
        // the read.
        peer.setProperty(QString::fromLatin1(c.property), c.sent);
        const int before = gets();
        const QVariant got = read(p, c.property);
        EXPECT_EQ(got, c.expected) << c.property << " sent as " << c.sent.typeName() << " "
                                   << c.sent.toString().toStdString() << ", got " << got.toString().toStdString();
        // Comparing two variants may convert one of them, so equal values alone do not prove equal
        // types.
        EXPECT_EQ(got.userType(), c.expected.userType()) << c.property;
        // One read each, whatever the type; only a value that cannot be converted is an error.
        EXPECT_EQ(gets() - before, 1) << c.property << " sent as " << c.sent.typeName();
        // Must follow the read with no other getter or setter between, since each of them
        // overwrites the thread's error. NoError in a row after a refused one also shows that the
        // old error was cleared.
        EXPECT_EQ(quorra::lastPropertyError().type(), c.refused ? QDBusError::InvalidSignature : QDBusError::NoError)
            << c.property << " sent as " << c.sent.typeName();
    }
}

// Goes through three ways a read can fail: the property is missing, the service is missing, and
// the peer stops between two reads.
TEST_F(ProxyFrame, FailedReadsGiveTheEmptyValue)
{
    FrameProbe p = probe();
    // The peer has no such property.
    EXPECT_EQ(p.text(), QString());
    // The peer did answer here, with an error reply, and its error reaches the caller as it was
    // sent.
    EXPECT_EQ(quorra::lastPropertyError().type(), QDBusError::UnknownProperty);
    EXPECT_EQ(p.unsignedNumber(), 0u);
    // Two getters, two calls: a failed read is not tried again.
    EXPECT_EQ(gets(), 2);

    FrameProbe absent(QStringLiteral("de.test.AbsentProbe"), QStringLiteral("/probe"), bus);
    // The getters don't look at this; they send their call anyway and take the error from the
    // reply.
    EXPECT_FALSE(absent.isValid());
    EXPECT_FALSE(absent.flag());
    // This answer comes from the bus daemon, which finds no owner for the name.
    EXPECT_EQ(quorra::lastPropertyError().type(), QDBusError::ServiceUnknown);
    EXPECT_EQ(absent.real(), 0.0);
    EXPECT_TRUE(absent.bytes().isEmpty());

    // A peer gone after a value of another type: the second read fails too.
    peer.setProperty(QStringLiteral("signedNumber"), QStringLiteral("5"));
    EXPECT_EQ(p.signedNumber(), 5);
    peer.stop();
    // 0 and not the earlier 5, because a getter keeps no value from one read to the next.
    EXPECT_EQ(p.signedNumber(), 0);
    EXPECT_EQ(p.text(), QString());
}

// Reader threads share their daemon's connection. Qt's blocking call keeps each reply's error in
// the connection without a lock, so two threads taking error replies at once freed its text
// twice: reads and writes of a peer that is away, from several threads at once, must each
// give their own error.
TEST_F(ProxyFrame, ThreadsReadAndWriteAnAbsentPeerOnOneConnection)
{
    // Shared by all the threads and built before they start; the reads and writes take only its
    // names, connection and timeout.
    FrameProbe absent(QStringLiteral("de.test.AbsentProbe"), QStringLiteral("/probe"), bus);
    // The threads only count their mismatches, and the one expectation is made after they have
    // ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // The getter is evaluated first, so the error is the one of this read. It is kept
                // per thread, so another thread's result cannot show up here.
                if (absent.flag() || quorra::lastPropertyError().type() != QDBusError::ServiceUnknown)
                    ++wrong;
                // Takes the reply itself instead of using the setter, so the write's error is
                // checked on the message and not through the per-thread error.
                const QDBusMessage set = quorra::proxySetPropertyReply(absent, "level", 3);
                if (set.type() != QDBusMessage::ErrorMessage || readers::IsRegistered(bus, absent.service()))
                    ++wrong;
            }
        });
    // The lambdas hold references to the proxy and the counter, so the threads must end before
    // these go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Checks the writes twice: in the recorded messages, and by reading the values back.
TEST_F(ProxyFrame, SettersWriteTheDeclaredType)
{
    // Both starting values differ from the ones written later, so the read-back at the end can't
    // pass without the writes.
    peer.setProperty(QStringLiteral("Label"), QString());
    peer.setProperty(QStringLiteral("level"), 0);
    FrameProbe p = probe();
    p.setLabel(QStringLiteral("north"));
    p.setLevel(-4);
    const auto sets = peer.callsOf(QStringLiteral("Set"));
    // An assertion, because the lines below index both entries.
    ASSERT_EQ(sets.size(), 2);
    // Interface name, property name, and the value in a variant.
    EXPECT_EQ(sets[0].signature, "ssv");
    EXPECT_EQ(sets[0].arguments.value(0).toString(), "de.test.FrameProbe");
    EXPECT_EQ(sets[0].arguments.value(1).toString(), "Label");
    // The value travels inside a QDBusVariant, which has to be unwrapped before the comparison.
    EXPECT_EQ(qvariant_cast<QDBusVariant>(sets[0].arguments.value(2)).variant(), QVariant(QStringLiteral("north")));
    EXPECT_EQ(qvariant_cast<QDBusVariant>(sets[1].arguments.value(2)).variant(), QVariant(-4));
    EXPECT_EQ(p.Label(), "north");
    EXPECT_EQ(p.level(), -4);
}

// Compile-time shape of the generated class.
template <typename P, typename = void>
struct HasSetText : std::false_type {};
// Chosen only when the call in decltype compiles; otherwise the general template above answers
// false. This lets a test state that a member is absent without breaking the build.
template <typename P>
struct HasSetText<P, std::void_t<decltype(std::declval<P&>().setText(QString()))>> : std::true_type {};
template <typename P, typename = void>
struct HasBlockingCount : std::false_type {};
// Passes a uint lvalue, as a blocking overload would need one to write its out-argument to.
template <typename P>
struct HasBlockingCount<P, std::void_t<decltype(std::declval<P&>().count(std::declval<uint&>()))>> : std::true_type {};

// From here on a wrong shape of the generated class stops the build, before any test runs.
static_assert(!HasSetText<FrameProbe>::value, "no setter for a read-only property");
static_assert(!HasBlockingCount<FrameProbe>::value, "no blocking overload for one out-argument");
static_assert(std::is_same<decltype(std::declval<FrameProbe&>().ping(QString())), QDBusPendingReply<>>::value, "");
static_assert(std::is_same<decltype(std::declval<FrameProbe&>().count()), QDBusPendingReply<uint>>::value, "");
// With several out-arguments there are two forms: the asynchronous one carries all the types in
// its pending reply, the blocking one returns the first and writes the others through references.
static_assert(std::is_same<decltype(std::declval<FrameProbe&>().pair(QString())), QDBusPendingReply<bool, QByteArray>>::value, "");
static_assert(std::is_same<decltype(std::declval<FrameProbe&>().pair(QString(), std::declval<QByteArray&>())), QDBusReply<bool>>::value, "");
static_assert(std::is_same<decltype(std::declval<FrameProbe&>().triple(std::declval<double&>(), std::declval<QString&>())), QDBusReply<int>>::value, "");

// Compares the generated class with its interface description: names, property table, and how the
// two forms of a call treat a reply that is too short.
TEST_F(ProxyFrame, FrameOfTheGeneratedClass)
{
    EXPECT_STREQ(FrameProbe::staticInterfaceName(), "de.test.FrameProbe");
    FrameProbe p = probe();
    EXPECT_EQ(p.interface(), "de.test.FrameProbe");
    EXPECT_EQ(p.service(), peer.service());
    EXPECT_EQ(p.path(), "/probe");
    const QMetaObject& mo = FrameProbe::staticMetaObject;
    EXPECT_EQ(mo.superClass(), &QDBusAbstractInterface::staticMetaObject);
    struct Row { const char* name; const char* type; bool writable; };
    const Row rows[] = {{"text", "QString", false}, {"flag", "bool", false}, {"signedNumber", "int", false},
                        {"unsignedNumber", "uint", false}, {"real", "double", false}, {"bytes", "QByteArray", false},
                        {"Label", "QString", true}, {"level", "int", true}};
    for (const Row& r : rows) {
        const int index = mo.indexOfProperty(r.name);
        // An index below the offset belongs to the base class, and an unknown name gives -1, so
        // both end the test before the index is used.
        ASSERT_GE(index, mo.propertyOffset()) << r.name;
        EXPECT_STREQ(mo.property(index).typeName(), r.type) << r.name;
        EXPECT_EQ(mo.property(index).isWritable(), r.writable) << r.name;
    }

    // The blocking overload fills the further out-arguments only from a complete reply.
    peer.reply(QStringLiteral("pair"), {true, QByteArray("v")});
    // A marker that shows whether the call wrote to the argument.
    QByteArray value("untouched");
    QDBusReply<bool> full = p.pair(QStringLiteral("k"), value);
    EXPECT_TRUE(full.isValid() && full.value());
    EXPECT_EQ(value, "v");
    // One value where the method declares two, so the reply is incomplete.
    peer.reply(QStringLiteral("pair"), {true});
    value = "untouched";
    p.pair(QStringLiteral("k"), value);
    EXPECT_EQ(value, "untouched");
    auto pending = p.pair(QStringLiteral("k"));
    // The call does finish; the missing second value only turns the finished reply into an error,
    // which the next line checks.
    ASSERT_TRUE(await(pending));
    EXPECT_TRUE(pending.isError());
}

// Every proxy header of the groups, also those a group generates by a command of its own,
// reads its properties through the converting getter.
TEST(ProxyFrameGroups, EveryGeneratedGetterConverts)
{
    // If the variable is unset or the directory is empty, the loop finds no headers and checks
    // nothing; the two names expected at the end then make the test fail.
    const QString root = qEnvironmentVariable("STATION_BINARY_DIR") + QStringLiteral("/libs/quorra/generated/clients");
    // Stays within one line, so it matches once for each property declaration that has a READ
    // part.
    const QRegularExpression readable(QStringLiteral("Q_PROPERTY\\([^\\n]* READ "));
    QStringList seen;
    QDirIterator it(root, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        seen << it.fileName();
        // Would be a getter that still reads through Qt's own property access.
        EXPECT_FALSE(text.contains(QStringLiteral("(property(\""))) << path.toStdString();
        // One converting call for each readable property; a header without properties passes with
        // 0 on both sides. The space after the bracket is part of the searched text, so the
        // generator's spelling matters here.
        EXPECT_EQ(text.count(QStringLiteral("quorra::proxyProperty< ")), text.count(readable)) << path.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("#include \"clients/frame/ProxyGetter.h\""))) << path.toStdString();
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("CPowerControllerDBusInterface.h")));
    EXPECT_TRUE(seen.contains(QStringLiteral("COCPP2BusLinkInterface.h")));
}

} // namespace
