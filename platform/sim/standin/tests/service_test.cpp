// The stand-in as its own process on the test's private bus: names, introspection, the
// properties interface, scripted answers, refused input, scenario files and its log.

#include "standin/StandinClient.h"

#include "types/cem/CConnectionDetails.h"
#include "types/cem/CMeasurement.h"
#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"
#include "types/nfc/CNfcTagInfo.h"
#include "types/sysctrl/CCemStartInformation.h"
#include "types/sysctrl/CTimeInformation.h"
#include "types/sysctrl/UpdateRecords.h"

#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The power controller's name serves twice: as an interface at the system controller's service and
// as a service name of its own. Tests write it out where they mean the service.
const QString kSysCtrl = QStringLiteral("de.Velmora.systemController");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Collects the arguments of one signal.
class SignalSink : public QObject
{
    Q_OBJECT
public:
    // In order of arrival. A signal without arguments adds an empty list, so the size still counts
    // signals.
    QList<QVariantList> seen;
public Q_SLOTS:
    // Taking the whole message lets one slot serve signals of any signature; the connect calls
    // name it with QDBusMessage for that reason.
    void onSignal(const QDBusMessage& message) { seen.append(message.arguments()); }
};

class StandinService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("standin-test"));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // connection.
        ASSERT_TRUE(bus.isConnected());
    }

    // Waits for the answer and returns errors as messages too, so tests check type() or
    // errorName(). When the time runs out, the result is an org.freedesktop.DBus.Error.NoReply
    // error. The wait does not process this thread's events, so a SignalSink gets nothing while it
    // lasts.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& member,
                      const QVariantList& args = {}, int timeoutMs = 5000)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
        message.setArguments(args);
        return bus.call(message, QDBus::Block, timeoutMs);
    }

    // Takes the value out of the variant that Get wraps it in. A failed read gives an invalid
    // QVariant: either there is no argument, or the argument is the error's text, which is not a
    // QDBusVariant.
    QVariant get(const QString& service, const QString& path, const QString& interface, const QString& property)
    {
        const QDBusMessage reply = call(service, path, kProperties, QStringLiteral("Get"), {interface, property});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The file is closed when the function returns, so its content is complete before another
    // process gets the path. A second use of a name replaces the earlier content.
    QString scratchFile(const QString& name, const QByteArray& content)
    {
        const QString path = station::qpath(QStringLiteral("/tmp/")) + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // QDBusConnection has no default constructor, so the member has to be built from a name; SetUp
    // puts the open connection in its place.
    QDBusConnection bus{QString()};
};

TEST_F(StandinService, OwnsEveryServiceName)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    for (const char* name : {"de.Velmora.systemController", "de.Velmora.sysCtrl.PowerController",
                             "de.Velmora.ConnectionManager", "de.velmorakro.emm", "de.velmorakro.nfc", "de.Velmora.CEM"}) {
        EXPECT_TRUE(stationtest::busNameOwned(QString::fromLatin1(name))) << name;
        EXPECT_TRUE(sim.services().contains(QString::fromLatin1(name))) << name;
    }
}

// gdbus as an independent client: what it lists for the power controller.
TEST_F(StandinService, IntrospectionOfThePowerController)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    QProcess gdbus;
    // The address is given because the test's bus is neither the session nor the system bus that
    // gdbus would look up.
    gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--address"), station::qbusAddress(),
                                          QStringLiteral("--dest"), kSysCtrl, QStringLiteral("--object-path"),
                                          QStringLiteral("/PowerController")});
    ASSERT_TRUE(gdbus.waitForFinished(10000));
    const QString text = QString::fromUtf8(gdbus.readAllStandardOutput());
    const int start = text.indexOf(QStringLiteral("interface de.Velmora.sysCtrl.PowerController {"));
    ASSERT_GE(start, 0) << text.toStdString();
    // Cuts out this one interface, from its heading to the closing brace at two spaces. The object
    // lists other interfaces as well, and their members would spoil the counts.
    const QString block = text.mid(start, text.indexOf(QStringLiteral("\n  };"), start) - start);
    const int methodsAt = block.indexOf(QStringLiteral("methods:"));
    const int signalsAt = block.indexOf(QStringLiteral("signals:"));
    const int propertiesAt = block.indexOf(QStringLiteral("properties:"));
    // A member starts a line at exactly six spaces and has its parenthesis right after the name.
    // Further arguments stand on lines of their own with a deeper indent, so a method with three
    // arguments still counts once.
    const QRegularExpression member(QStringLiteral("^ {6}[A-Za-z_]+\\("), QRegularExpression::MultilineOption);
    const QRegularExpression property(QStringLiteral("^ {6}(readwrite|readonly) "), QRegularExpression::MultilineOption);
    auto count = [](const QRegularExpression& re, const QString& s) {
        int n = 0;
        for (auto it = re.globalMatch(s); it.hasNext(); it.next())
            ++n;
        return n;
    };
    // The counts run from one heading to the next and so rely on gdbus printing methods, signals
    // and properties in this order.
    EXPECT_EQ(count(member, block.mid(methodsAt, signalsAt - methodsAt)), 20);
    EXPECT_EQ(count(member, block.mid(signalsAt, propertiesAt - signalsAt)), 8);
    EXPECT_EQ(count(property, block.mid(propertiesAt)), 14);
    // gdbus prints the current value next to the declaration, so this line also shows that the
    // properties can be read.
    EXPECT_TRUE(block.contains(QStringLiteral("readonly s currentDeviceState = 'Operational';")));
}

TEST_F(StandinService, WrongSignatureIsRefusedAndTheStandinGoesOn)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    struct Case
    {
        QString interface;
        QString path;
        QString member;
        QVariantList args;
    };
    // QtDBus derives the signature from the C++ type: int(3) goes out as i, 3u as u. The types in
    // this table are therefore the point of the test and must not be tidied up.
    const Case cases[] = {
        {kPower, "/PowerController", "requestReboot", {int(3)}},              // i instead of u
        {kPower, "/PowerController", "ackSleep", {QString("app")}},           // argument missing
        {kPower, "/PowerController", "triggerActivity", {true}},              // one too many
        {kPower, "/PowerController", "noSuchMember", {}},
        {"de.Velmora.sysCtrl.TimeSync", "/PowerController", "setManualTime", {QString(), QString(), 4u}}, // wrong object
    };
    for (const Case& c : cases) {
        const QDBusMessage reply = call(kSysCtrl, c.path, c.interface, c.member, c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.member.toStdString();
        // A wrong signature counts as a method that does not exist, so all the cases share one
        // error name.
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.UnknownMethod") << c.member.toStdString();
    }
    // Refused calls are not recorded; a test that counts calls sees only those that fit the
    // declaration.
    EXPECT_EQ(sim.callCount(), 0);
    // The same member as in the first case, now with the right type, shows that the refusals have
    // not harmed the service.
    const QDBusMessage ok = call(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("requestReboot"), {3u});
    EXPECT_EQ(ok.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(sim.isRunning());
    const QJsonArray calls = sim.calls(kPower, QStringLiteral("requestReboot"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).toObject().value("signature").toString(), "u");
    EXPECT_EQ(calls.at(0).toObject().value("args").toArray().at(0).toInt(), 3);
}

TEST_F(StandinService, PropertySetByTheTestGoesOutWithItsChangeSignalUnderBothNames)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    // Two sinks listen for the same power signal, each under another service name and path; the
    // third takes the update state.
    SignalSink daemons;
    SignalSink sleepClients;
    SignalSink update;
    ASSERT_TRUE(bus.connect(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("powerSavingChanged"),
                            &daemons, SLOT(onSignal(QDBusMessage))));
    ASSERT_TRUE(bus.connect(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("/"), kPower,
                            QStringLiteral("powerSavingChanged"), &sleepClients, SLOT(onSignal(QDBusMessage))));
    ASSERT_TRUE(bus.connect(kSysCtrl, QStringLiteral("/UpdateController"), kUpdate, QStringLiteral("updateStateChanged"),
                            &update, SLOT(onSignal(QDBusMessage))));
    // The value is set again on each try until a signal arrives, so the test does not depend on
    // the first one. Several may have come in by then, hence last() and no count.
    ASSERT_TRUE(stationtest::waitFor([&] {
        sim.setProperty(kUpdate, QStringLiteral("updateState"), 10);
        return !update.seen.isEmpty();
    }, 5000));
    EXPECT_EQ(update.seen.last(), (QVariantList{10}));
    EXPECT_EQ(get(kSysCtrl, QStringLiteral("/UpdateController"), kUpdate, QStringLiteral("updateState")), QVariant(10));

    // One set is enough here. The update subscription was made after the two for power and has
    // already delivered, and the bus handles one connection's requests in order.
    ASSERT_TRUE(sim.setProperty(kPower, QStringLiteral("powerSaving"), true));
    ASSERT_TRUE(stationtest::waitFor([&] { return !daemons.seen.isEmpty() && !sleepClients.seen.isEmpty(); }, 5000));
    EXPECT_EQ(daemons.seen.first(), (QVariantList{true}));
    EXPECT_EQ(sleepClients.seen.first(), (QVariantList{true}));
    // One state behind both names.
    EXPECT_EQ(get(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("/"), kPower, QStringLiteral("powerSaving")),
              QVariant(true));

    // Stored without a signal, and refused when the value does not fit.
    ASSERT_TRUE(sim.storeProperty(kUpdate, QStringLiteral("updateState"), 3));
    EXPECT_EQ(sim.property(kUpdate, QStringLiteral("updateState")), QVariant(3));
    // updateState is an int, so a text is refused, as are the unknown property and interface
    // below. In the signal, true does not pass for a number either.
    EXPECT_FALSE(sim.setProperty(kUpdate, QStringLiteral("updateState"), QStringLiteral("three")));
    EXPECT_FALSE(sim.setProperty(kUpdate, QStringLiteral("noSuchProperty"), 1));
    EXPECT_FALSE(sim.setProperty(QStringLiteral("de.no.Interface"), QStringLiteral("x"), 1));
    EXPECT_FALSE(sim.emitSignal(kUpdate, QStringLiteral("updateStateChanged"), {true}));
    // This signal is sent without arguments, and the empty list is accepted for it.
    EXPECT_TRUE(sim.emitSignal(kUpdate, QStringLiteral("PowerBoardUpdateStatusChanged")));
}

TEST_F(StandinService, PropertyWritesOfClients)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    SignalSink sink;
    ASSERT_TRUE(bus.connect(kSysCtrl, QStringLiteral("/PowerController"), kPower,
                            QStringLiteral("sigRelayPhaseSwitchingModeChanged"), &sink, SLOT(onSignal(QDBusMessage))));
    const QString path = QStringLiteral("/PowerController");
    // Set takes the value as a D-Bus variant. Without the QDBusVariant wrapper it would go out as
    // a plain int and the signature would not fit.
    auto set = [&](const QString& property, const QVariant& value) {
        return call(kSysCtrl, path, kProperties, QStringLiteral("Set"),
                    {kPower, property, QVariant::fromValue(QDBusVariant(value))});
    };
    EXPECT_EQ(set(QStringLiteral("relayPhaseSwitchingMode"), 1).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(kSysCtrl, path, kPower, QStringLiteral("relayPhaseSwitchingMode")), QVariant(1));
    // The change signal here has the form sig...Changed, the other spelling that is paired with a
    // property.
    ASSERT_TRUE(stationtest::waitFor([&] { return !sink.seen.isEmpty(); }, 5000));
    EXPECT_EQ(sink.seen.first(), (QVariantList{1}));
    // The write is recorded under the interface that owns the property, not under
    // org.freedesktop.DBus.Properties, which carried the call.
    EXPECT_EQ(sim.callCount(kPower, QStringLiteral("Set")), 1);

    // 2u travels as u while the property is an i; a client's write has to have the declared type
    // exactly. The checks after it each go wrong in one other way and expect the error name that
    // tells them apart.
    EXPECT_EQ(set(QStringLiteral("relayPhaseSwitchingMode"), 2u).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(set(QStringLiteral("rebootReason"), QStringLiteral("x")).errorName(), "org.freedesktop.DBus.Error.PropertyReadOnly");
    EXPECT_EQ(set(QStringLiteral("noSuch"), 1).errorName(), "org.freedesktop.DBus.Error.UnknownProperty");
    EXPECT_EQ(call(kSysCtrl, path, kProperties, QStringLiteral("Get"), {QStringLiteral("de.no.Such"), QStringLiteral("x")}).errorName(),
              "org.freedesktop.DBus.Error.UnknownInterface");
    const QDBusMessage all = call(kSysCtrl, path, kProperties, QStringLiteral("GetAll"), {kPower});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage);
    // The map arrives as a QDBusArgument still to be read, which is why qdbus_cast is needed. Its
    // 14 entries match the 14 properties counted in the introspection test.
    EXPECT_EQ(qdbus_cast<QVariantMap>(all.arguments().first()).size(), 14);
}

// Goes through the kinds of answer one after another on the same method, so each step also shows
// that a new script replaces the one before.
TEST_F(StandinService, ScriptedAnswers)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    const QString protection = QStringLiteral("de.Velmora.sysCtrl.ProtectionController");
    const QString path = QStringLiteral("/ProtectionController");
    auto verify = [&](int timeoutMs = 5000) {
        return call(kSysCtrl, path, protection, QStringLiteral("verifyPUK"), {QStringLiteral("1234")}, timeoutMs);
    };
    // The built-in answer is false, so the true scripted next cannot be mistaken for it.
    EXPECT_EQ(verify().arguments(), (QVariantList{false}));
    ASSERT_TRUE(sim.replyWith(protection, QStringLiteral("verifyPUK"), {true}));
    EXPECT_EQ(verify().arguments(), (QVariantList{true}));
    ASSERT_TRUE(sim.replyWithError(protection, QStringLiteral("verifyPUK"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                   QStringLiteral("locked")));
    const QDBusMessage denied = verify();
    EXPECT_EQ(denied.errorName(), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(denied.errorMessage(), "locked");
    ASSERT_TRUE(sim.replyNever(protection, QStringLiteral("verifyPUK")));
    EXPECT_EQ(verify(300).errorName(), "org.freedesktop.DBus.Error.NoReply");
    ASSERT_TRUE(sim.replyDefault(protection, QStringLiteral("verifyPUK")));
    EXPECT_EQ(verify().arguments(), (QVariantList{false}));
    // Five calls so far: built-in, scripted values, error, never, and built-in again. The one left
    // unanswered is recorded too.
    EXPECT_EQ(sim.callCount(protection, QStringLiteral("verifyPUK")), 5);

    // Answers that do not fit the method are refused.
    EXPECT_FALSE(sim.replyWith(protection, QStringLiteral("getFailStatistic"), {true, 1u}));
    EXPECT_FALSE(sim.replyWith(protection, QStringLiteral("verifyPUK"), {QStringLiteral("yes")}));
    // The name has spaces and no dot, so it is turned down before the interface is even looked up.
    EXPECT_FALSE(sim.replyWithError(protection, QStringLiteral("verifyPUK"), QStringLiteral("not an error name"), QString()));
    EXPECT_FALSE(sim.replyWith(protection, QStringLiteral("noSuchMethod"), {}));
    // The refused scripts have left no trace: the method still gives its built-in answer.
    EXPECT_EQ(verify().arguments(), (QVariantList{false}));
}

// A late peer: the scripted values go out that long after the call, so a caller that gives up
// sooner sees no reply and a patient one sees the values.
TEST_F(StandinService, ScriptedValuesWithADelayAnswerLate)
{
    const QString file = scratchFile(QStringLiteral("late.json"), R"({
      "replies": {"de.Velmora.sysCtrl.ProtectionController": {"verifyPUK": {"values": [true], "afterMs": 600}}}
    })");
    standin::StandinClient sim({QStringLiteral("--scenario"), file});
    ASSERT_TRUE(sim.start());
    auto verify = [&](int timeoutMs) {
        return call(kSysCtrl, QStringLiteral("/ProtectionController"), QStringLiteral("de.Velmora.sysCtrl.ProtectionController"),
                    QStringLiteral("verifyPUK"), {QStringLiteral("1234")}, timeoutMs);
    };
    // 200 ms are over well before the 600 ms of the script, so the caller gives up first.
    EXPECT_EQ(verify(200).errorName(), "org.freedesktop.DBus.Error.NoReply");
    // Measures the second call alone. The first call's answer is still due about 400 ms into it,
    // but a reply belongs to the call it was sent for, so it cannot end this wait early; the
    // second takes its own full 600 ms.
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(verify(5000).arguments(), (QVariantList{true}));
    EXPECT_GE(waited.elapsed(), 600);
}

TEST_F(StandinService, ServiceNamesComeAndGo)
{
    // Left out on the command line, the name is missing from the beginning, while the other
    // services are there as usual.
    standin::StandinClient sim({QStringLiteral("--without"), QStringLiteral("de.velmorakro.nfc")});
    ASSERT_TRUE(sim.start());
    EXPECT_FALSE(stationtest::busNameOwned(QStringLiteral("de.velmorakro.nfc")));
    EXPECT_TRUE(stationtest::busNameOwned(QStringLiteral("de.velmorakro.emm")));
    ASSERT_TRUE(sim.setServiceRegistered(QStringLiteral("de.velmorakro.nfc"), true));
    // The bus is asked again and again, for up to five seconds, so the check does not depend on
    // how quickly the change shows there.
    EXPECT_TRUE(stationtest::waitFor([] { return stationtest::busNameOwned(QStringLiteral("de.velmorakro.nfc")); }, 5000));
    ASSERT_TRUE(sim.setServiceRegistered(QStringLiteral("de.velmorakro.emm"), false));
    EXPECT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.velmorakro.emm")); }, 5000));
    EXPECT_FALSE(sim.setServiceRegistered(QStringLiteral("de.no.Such"), true));
}

TEST_F(StandinService, ScenarioFileSetsValuesAnswersAndTimedSteps)
{
    // One file with three sections: values and answers that hold from the start, and steps that
    // run by themselves later. The state begins at 6 and a step moves it to 9.
    const QString file = scratchFile(QStringLiteral("scenario.json"), R"({
      "properties": {"de.Velmora.sysCtrl.UpdateController": {"isUpdateOngoing": true, "updateState": 6}},
      "replies": {"de.Velmora.sysCtrl.PowerController": {"methIsfactoryResetPossible": {"values": [false]},
                                                         "requestReboot": {"error": "org.freedesktop.DBus.Error.AccessDenied", "message": "busy"}}},
      "steps": [{"afterMs": 300, "set": {"interface": "de.Velmora.sysCtrl.UpdateController", "property": "updateState", "value": 9}},
                {"afterMs": 300, "service": {"name": "de.Velmora.CEM", "registered": false}}]
    })");
    standin::StandinClient sim({QStringLiteral("--scenario"), file});
    ASSERT_TRUE(sim.start());
    // Checks the value that no step touches. updateState may already have gone from 6 to 9 by now,
    // so reading the 6 here would depend on timing.
    EXPECT_EQ(get(kSysCtrl, QStringLiteral("/UpdateController"), kUpdate, QStringLiteral("isUpdateOngoing")), QVariant(true));
    EXPECT_EQ(call(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("methIsfactoryResetPossible")).arguments(),
              (QVariantList{false}));
    EXPECT_EQ(call(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("requestReboot"), {0u}).errorMessage(), "busy");
    EXPECT_TRUE(stationtest::waitFor([&] {
        return get(kSysCtrl, QStringLiteral("/UpdateController"), kUpdate, QStringLiteral("updateState")) == QVariant(9);
    }, 5000));
    EXPECT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.Velmora.CEM")); }, 5000));

    // Loaded later through the control interface too; a bad file is refused with the reason.
    const QString more = scratchFile(QStringLiteral("more.json"), R"({"properties": {"de.velmorakro.nfc": {"nfcTagData": "A1"}}})");
    ASSERT_TRUE(sim.loadScenario(more));
    EXPECT_EQ(get(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("/"), QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagData")),
              QVariant(QStringLiteral("A1")));
    // nfcTagData is a text, so the number 5 is refused, and the reason names the property so that
    // the faulty entry can be found.
    EXPECT_FALSE(sim.loadScenario(scratchFile(QStringLiteral("bad.json"), R"({"properties": {"de.velmorakro.nfc": {"nfcTagData": 5}}})")));
    EXPECT_TRUE(sim.lastError().contains(QStringLiteral("nfcTagData")));
    // An unknown section is an error. If it were skipped, a misspelt file would load without
    // effect and the test using it would fail somewhere else.
    EXPECT_FALSE(sim.loadScenario(scratchFile(QStringLiteral("typo.json"), R"({"propertes": {}})")));
}

TEST_F(StandinService, StepsOnCallRunAfterEachCallWithTheirDelay)
{
    const QString file = scratchFile(QStringLiteral("oncall.json"), R"({
      "onCall": {"de.Velmora.sysCtrl.PowerController": {"requestReboot": [
          {"afterMs": 200, "set": {"interface": "de.Velmora.sysCtrl.UpdateController", "property": "updateState", "value": 9}}]}}
    })");
    standin::StandinClient sim({QStringLiteral("--scenario"), file});
    ASSERT_TRUE(sim.start());
    const auto state = [&] { return get(kSysCtrl, QStringLiteral("/UpdateController"), kUpdate, QStringLiteral("updateState")); };
    // Makes the later check mean something: if 9 were the value from the start, the wait below
    // would succeed without any step having run.
    EXPECT_NE(state(), QVariant(9)) << "nothing runs before the call";
    // The reply is not looked at; the call only sets off the step, which follows 200 ms later.
    call(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("requestReboot"), {0u});
    EXPECT_TRUE(stationtest::waitFor([&] { return state() == QVariant(9); }, 5000));

    // The method name is checked while loading, even though its list of steps is empty.
    EXPECT_FALSE(sim.loadScenario(scratchFile(QStringLiteral("nomethod.json"),
                                              R"({"onCall": {"de.Velmora.sysCtrl.PowerController": {"noSuchMethod": []}}})")));
    EXPECT_TRUE(sim.lastError().contains(QStringLiteral("noSuchMethod")));
}

TEST_F(StandinService, BadScenarioStopsTheStart)
{
    // Run through DaemonRunner and not StandinClient, because the process is expected to end by
    // itself and its exit code is what counts.
    stationtest::DaemonRunner runner(stationtest::builtProgram(QStringLiteral("platform/sim/standin/standin")),
                                     {QStringLiteral("--scenario"), scratchFile(QStringLiteral("broken.json"), "{ not json")});
    ASSERT_TRUE(runner.start());
    // 1 is the code for a failed setup step; a command line that is not understood would give 2.
    EXPECT_EQ(runner.waitForExit(10000), 1);
    EXPECT_TRUE(runner.output().contains(QStringLiteral("broken.json")));
}

// The texts the stand-in serves by default read with the records they stand for.
TEST_F(StandinService, DefaultTextsAreRecordTexts)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    // These properties hold JSON as text. The two helpers give the raw bytes, for lists and for
    // records that parse themselves, and the parsed object for the rest.
    auto text = [&](const QString& interface, const QString& property) {
        return sim.property(interface, property).toString().toUtf8();
    };
    auto object = [&](const QString& interface, const QString& property) {
        return QJsonDocument::fromJson(text(interface, property)).object();
    };
    const QString emm = QStringLiteral("de.velmorakro.emm");
    emm::ListOf<emm::CEnergyMeterIdentification> identifications;
    // A list has to be read without complaint and hold exactly one record. Text that is not JSON
    // would become an empty array, which the size check catches.
    EXPECT_TRUE(identifications.SetJson(QJsonDocument::fromJson(text(emm, "identifications")).array()));
    EXPECT_EQ(identifications.size(), 1);
    emm::ListOf<emm::CEnergyMeterState> states;
    EXPECT_TRUE(states.SetJson(QJsonDocument::fromJson(text(emm, "meterStates")).array()));
    EXPECT_EQ(states.size(), 1);
    // Energy and temperature texts share one record type, so one loop covers them; the name in the
    // message tells which one failed.
    for (const char* samples : {"energyImported", "energyExported", "temperature"}) {
        emm::ListOf<emm::CEnergyMeterSample> list;
        EXPECT_TRUE(list.SetJson(QJsonDocument::fromJson(text(emm, samples)).array())) << samples;
        EXPECT_EQ(list.size(), 1) << samples;
    }
    for (const char* signedSample : {"ocmfFiscalReading", "ocmfSessionBegin", "ocmfSessionEnd", "ocmfSessionIntermediate"}) {
        emm::CEnergyMeterSignedSample sample;
        EXPECT_TRUE(sample.SetJSON(object(emm, signedSample))) << signedSample;
        // Reading alone would not show a missing signed text, so the field is checked as well.
        EXPECT_FALSE(sample.ocmf.isEmpty()) << signedSample;
    }
    nfc::CNfcTagInfo tag;
    EXPECT_TRUE(tag.LoadFromJson(object(QStringLiteral("de.velmorakro.nfc"), "nfcTagInfo")));
    // By default no tag lies on the reader; a test that needs one has to set it.
    EXPECT_FALSE(tag.present);

    const QString cem = QStringLiteral("de.Velmora.CEM");
    CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails details;
    const QByteArray nested = text(cem, "externalConsumptionEnergyMeterConnectionDetails");
    // DeserializeFromString reports success as 0, unlike the SetJson and Deserialize calls around
    // it, which return true.
    EXPECT_EQ(details.DeserializeFromString(QString::fromUtf8(nested)), 0);
    EXPECT_EQ(details.port, 502);
    EXPECT_TRUE(QJsonDocument::fromJson(nested).object().value("modbustcp").isObject()); // the nested form
    CEM::SharedData::ExternalConsumptionMeter::CMeasurement measurement;
    EXPECT_EQ(measurement.DeserializeFromString(QString::fromUtf8(text(cem, "externalConsumptionEnergyMeterMeasurements"))), 0);

    sysCtrl::timesync::data::CTimeInformation time;
    EXPECT_TRUE(time.Deserialize(object(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), "timeInformation")));
    // Checked apart from Deserialize, so that a time left invalid shows up even when the record
    // itself was accepted.
    EXPECT_TRUE(time.Time.isValid());
    sysCtrl::update::data::CUpdateHistoryEntry last;
    EXPECT_TRUE(last.Deserialize(object(kUpdate, "lastUpdate")));
    EXPECT_TRUE(last.Time.isValid());
    sysCtrl::update::data::CUpdateFilesInfo files;
    EXPECT_TRUE(files.Deserialize(object(kUpdate, "updateFilesInfo")));
    sysCtrl::data::CCemStartInformation start;
    EXPECT_EQ(start.FromJSON(object(QStringLiteral("de.Velmora.sysCtrl.CCemController"), "cemStartSettings")),
              sysCtrl::data::CemStartInformationErrorCode::NoError);
    const QJsonObject led = object(QStringLiteral("de.Velmora.sysCtrl.LEDController"), "ambientLightLevelDetails");
    // Has to be a JSON number; the same digits in quotes would fail here.
    EXPECT_TRUE(led.value("LevelLux").isDouble());
    const QJsonObject settings = object(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), "ocppConnectionSettings");
    // Only the presence of the keys is checked, not their values or types.
    for (const char* key : {"port", "ServerUrl", "Username", "Password", "CpId", "EvseId", "OcppVersion",
                            "ResponseTimeoutInterval", "TlsEnabled"})
        EXPECT_TRUE(settings.contains(QLatin1String(key))) << key;
}

TEST_F(StandinService, SecretsStayOutOfItsLog)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    const QString config = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
    // Each of the five calls carries one password or code beginning with "Secret-", so a single
    // search of the log finds any of them. The user name next to the first one is not secret and
    // is expected in the log.
    call(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("checkWebPasswd"),
         {QStringLiteral("technician"), QStringLiteral("Secret-One")});
    call(kSysCtrl, QStringLiteral("/PowerController"), kPower, QStringLiteral("updateWebPasswd"),
         {QStringLiteral("user"), QStringLiteral("Secret-Two"), QStringLiteral("rest")});
    call(kSysCtrl, QStringLiteral("/ConfigController"), config, QStringLiteral("connectToOcpp"),
         {QStringLiteral("wss://x"), QStringLiteral("443"), QStringLiteral("1.6"), true, QStringLiteral("E1"),
          QStringLiteral("CP1"), QStringLiteral("op"), QStringLiteral("Secret-Three")});
    call(QStringLiteral("de.Velmora.ConnectionManager"), QStringLiteral("/ConnectionHandler"),
         QStringLiteral("de.Velmora.ZURovu.ConnectionHandler"), QStringLiteral("connect_to_ap"),
         {QStringLiteral("home"), QStringLiteral("Secret-Four")});
    call(kSysCtrl, QStringLiteral("/ProtectionController"), QStringLiteral("de.Velmora.sysCtrl.ProtectionController"),
         QStringLiteral("verifyPUK"), {QStringLiteral("Secret-Five")});
    // Empty filters count calls of every interface and member, so this waits until all five have
    // been recorded.
    ASSERT_TRUE(sim.waitForCalls(QString(), QString(), 5, 5000));
    // Recorded for the test, but not logged.
    EXPECT_EQ(sim.calls(config, QStringLiteral("connectToOcpp")).at(0).toObject().value("args").toArray().at(7).toString(),
              "Secret-Three");
    // verifyPUK is the last call made. Waiting for its name keeps the search below from passing
    // merely because the output has not arrived yet.
    ASSERT_TRUE(stationtest::waitFor([&] { return sim.output().contains(QStringLiteral("verifyPUK")); }, 5000));
    // Shows that arguments are logged at all; otherwise the next check would pass on a log that
    // leaves every argument out.
    EXPECT_TRUE(sim.output().contains(QStringLiteral("technician")));
    EXPECT_FALSE(sim.output().contains(QStringLiteral("Secret-"))) << sim.output().toStdString();
}

} // namespace

#include "service_test.moc"
