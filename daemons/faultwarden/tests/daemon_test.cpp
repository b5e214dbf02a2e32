/*
 * Starts the real daemon as a process of its own and checks it through the bus, its log output,
 * its exit code and the texts it leaves in the persistency service. Most cases start that service
 * first, then the daemon, and wait for the restore before they report codes, since codes stay in
 * their initial state until then. Reports take effect asynchronously, so results are polled with a
 * bound. Stopping the daemon is part of several cases, because pending states are written on the
 * way out.
 */
#include "DaemonFixture.h"
#include "FakePeers.h"

#include "CFaultwardenApplication.h"

#include "DltReader.h"
#include "standin/StandinClient.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDBusPendingCall>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {
// The decimal form also appears in the key of the stored freeze frame, FRZFRM_3145729.
const int kWlan = 0x300001; // 3145729

QJsonObject objectOf(const QString& text)
{
    // Text that is not a JSON object gives an empty object, so a later lookup yields an undefined
    // value and the comparison fails without a crash.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The code's entry in a stored "DTC_CODES" text, or an empty array.
QJsonArray storedEntry(const QString& dtcCodes, int code)
{
    // An entry starts with the code and then its state, which is why callers compare at(1). On the
    // empty array that index is undefined and equals no state, so waiting for a state also works
    // before the code is stored.
    for (const QJsonValue& entry : objectOf(dtcCodes).value("DTCs").toArray()) {
        if (entry.toArray().at(0).toInt() == code)
            return entry.toArray();
    }
    return {};
}
} // namespace

TEST(FaultwardenCommandLine, IntervalOption)
{
    // Zero, negative and non-numeric intervals fall back to the default of 3600. An unknown option
    // is reported without its dash and does not stop the parsing: "-x -i 20" still gives 20.
    struct Case
    {
        QStringList arguments;
        int interval;
        QStringList unknown;
    } cases[] = {
        {{"Faultwarden"}, 3600, {}},
        {{"Faultwarden", "-i", "60"}, 60, {}},
        {{"Faultwarden", "-i", "0"}, 3600, {}},
        {{"Faultwarden", "-i", "-5"}, 3600, {}},
        {{"Faultwarden", "-i", "abc"}, 3600, {}},
        {{"Faultwarden", "--interval", "120"}, 120, {}},
        {{"Faultwarden", "-x", "-i", "20"}, 20, {"x"}},
    };
    for (const Case& c : cases) {
        QStringList unknown;
        EXPECT_EQ(CFaultwardenApplication::intervalFrom(c.arguments, 3600, &unknown), c.interval)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(unknown, c.unknown);
    }
}

TEST_F(FaultwardenDaemon, ServesTheInterfaceFromOutside)
{
    ASSERT_TRUE(startFaultwarden());

    QProcess shell;
    // The reply's first value is itself a JSON text, so the first jq unwraps it and the second
    // counts its entries. Bash takes the argument after the script as $0, which hands over the bus
    // address without pasting it into the command.
    shell.start("bash", {"-c", "busctl --address=\"$0\" --json=short call de.tolvik.Faultwarden / "
                               "de.tolvik.Faultwarden GetConfig | jq -r '.data[0]' | jq length",
                         station::qbusAddress()});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), "221");

    // Members in the published order.
    const QString xml = busctl({"introspect", "--xml-interface", "de.tolvik.Faultwarden", "/"});
    // The introspection also lists the standard D-Bus interfaces, so the checks work on the part
    // that belongs to this one.
    const int start = xml.indexOf("<interface name=\"de.tolvik.Faultwarden\">");
    ASSERT_GE(start, 0) << xml.toStdString();
    const QString own = xml.mid(start, xml.indexOf("</interface>", start) - start);
    QStringList members;
    QRegularExpressionMatchIterator it =
        QRegularExpression("<(method|signal) name=\"([A-Za-z0-9]+)\"").globalMatch(own);
    while (it.hasNext())
        members << it.next().captured(2);
    EXPECT_EQ(members, (QStringList{"SigUpdatedDTCs", "SigNewActiveDTC", "SetDTCActive", "SetDTCPassive", "SetPWRDTC",
                                    "PurgeDTCs", "PurgeDTCsFromPWR", "GetDTC", "GetDTCV2G", "GetDTCs", "GetDTCsV2G",
                                    "GetConfig"}));
    // The closing quote in the end mark matters: it keeps the search from stopping at
    // PurgeDTCsFromPWR, whose name begins the same way.
    const QString setPwr = own.mid(own.indexOf("\"SetPWRDTC\""), own.indexOf("\"PurgeDTCs\"") - own.indexOf("\"SetPWRDTC\""));
    QStringList arguments;
    QRegularExpressionMatchIterator args = QRegularExpression("<arg [^>]*name=\"([A-Za-z]+)\"").globalMatch(setPwr);
    while (args.hasNext())
        arguments << args.next().captured(1);
    EXPECT_EQ(arguments, (QStringList{"codeNr", "state", "privateFreezeFrameData"}));
    EXPECT_EQ(own.count("name=\"resultJSON\""), 5);

    // The clients' description (also what the peer fake publishes) names every member's
    // arguments as the daemon does.
    const auto signatures = [](const QString& text) {
        // Turns an interface description into sorted lines of a member's name and its
        // "name:type:direction" arguments. Sorting makes two descriptions comparable whatever
        // order they were written in; the published order of the members is checked separately
        // above.
        QStringList list;
        // A member without arguments may close itself, otherwise its body runs to the closing tag
        // of the same kind, held by the back reference. The dot must match line breaks because
        // bodies span several lines.
        QRegularExpressionMatchIterator m =
            QRegularExpression("<(method|signal) name=\"([A-Za-z0-9]+)\"(/>|>(.*?)</\\1>)",
                               QRegularExpression::DotMatchesEverythingOption)
                .globalMatch(text);
        while (m.hasNext()) {
            const QRegularExpressionMatch member = m.next();
            QStringList args;
            QRegularExpressionMatchIterator a = QRegularExpression("<arg [^>]*>").globalMatch(member.captured(4));
            while (a.hasNext()) {
                const QString arg = a.next().captured(0);
                // A missing attribute gives an empty string, so an argument without a direction
                // ends in a bare colon.
                const auto attribute = [&arg](const char* key) {
                    return QRegularExpression(QStringLiteral("%1=\"([^\"]*)\"").arg(key)).match(arg).captured(1);
                };
                args << attribute("name") + ':' + attribute("type") + ':' + attribute("direction");
            }
            args.sort();
            list << member.captured(2) + ' ' + args.join(',');
        }
        list.sort();
        return list;
    };
    // The description is read from the source tree, so the environment variable has to name that
    // directory or the open below fails.
    QFile description(qEnvironmentVariable("STATION_SOURCE_DIR")
                      + "/libs/quorra/clients/persistency/FaultwardenDbusInterface.xml");
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    const QString described = QString::fromUtf8(description.readAll());
    // Signal arguments are outgoing whether written so or not.
    EXPECT_EQ(signatures(described).replaceInStrings(QRegularExpression(":(?=,|$)"), ":out"),
              signatures(own).replaceInStrings(QRegularExpression(":(?=,|$)"), ":out"));

    // Without the persistency every code stays INIT; texts are still answered.
    EXPECT_EQ(status(kWlan), 1);
    EXPECT_EQ(text("GetDTCV2G", {kWlan}), "{\"dtccode\":-1}");
    EXPECT_EQ(text("GetDTCsV2G", {true}), "{\n    \"dtcId\": [],\n    \"numDtc\": 0\n}");
    EXPECT_EQ(stopFaultwarden(SIGINT), 0);
}

TEST_F(FaultwardenDaemon, PassiveCodeSurvivesARestart)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());

    call("SetDTCActive", {kWlan, QStringLiteral("wlan setup failed")});
    ASSERT_TRUE(stationtest::waitFor([this] { return status(kWlan) == 3; }, 10000));
    // From CLEARED: written at once.
    ASSERT_TRUE(stationtest::waitFor([this] { return storedEntry(stored("DTC_CODES"), kWlan).at(1) == 3; }, 5000));
    EXPECT_TRUE(stationtest::waitFor(
        [this] { return objectOf(stored("FRZFRM_3145729")).value("userData") == "wlan setup failed"; }, 5000));

    call("SetDTCPassive", {kWlan});
    EXPECT_EQ(status(kWlan), 4);
    // The daemon already answers 4 while the store still holds 3. This gap is what the stop below
    // must close.
    EXPECT_EQ(storedEntry(stored("DTC_CODES"), kWlan).at(1), 3) << "a passive report waits for the debounce";
    EXPECT_EQ(stopFaultwarden(SIGTERM), 0);
    EXPECT_EQ(storedEntry(stored("DTC_CODES"), kWlan).at(1), 4) << "written on the way out";

    // The new process knows the code only from the store, so what it answers now proves that both
    // the state and the freeze frame were written and read back.
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());
    const QJsonObject lists = objectOf(text("GetDTCs"));
    EXPECT_EQ(lists.value("passive_dtcs").toArray(), QJsonArray{kWlan});
    EXPECT_EQ(lists.value("active_dtcs").toArray(), QJsonArray{});
    // Stored freeze frames follow the states.
    EXPECT_TRUE(stationtest::waitFor(
        [this] { return objectOf(text("GetDTC", {kWlan})).value("userfreezeframe") == "wlan setup failed"; }, 5000));
    const QJsonObject dtc = objectOf(text("GetDTC", {kWlan}));
    EXPECT_EQ(dtc.value("status"), 4);
    EXPECT_EQ(dtc.value("userfreezeframe"), "wlan setup failed");
    // No co-processor is served in this test, so the voltage keeps its default of -1.
    EXPECT_EQ(dtc.value("freezeframe").toObject().value("acVoltageL1"), -1);
}

// Acknowledged in this order, they take effect in this order, although the activation
// collects its freeze frame first; and a megabyte of user data is stored cut to its bound.
TEST_F(FaultwardenDaemon, ReportsTakeEffectInTheirOrderWithBoundedUserData)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());
    for (int round = 0; round < 8; ++round) {
        // The text differs in each round, so a frame left from the round before cannot satisfy the
        // wait.
        const QString note = QStringLiteral("round %1").arg(round);
        call("SetDTCActive", {kWlan, note});
        call("SetDTCPassive", {kWlan});
        // This round's frame with the passive state: the activation came first.
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                const QJsonObject dtc = objectOf(text("GetDTC", {kWlan}));
                return dtc.value("status").toInt() == 4 && dtc.value("userfreezeframe").toString() == note;
            },
            10000))
            << "round " << round << ": " << text("GetDTC", {kWlan}).left(200).toStdString();
    }

    // 1 << 20 is 1048576 characters, of which 4096 are kept, both in the answer and in the store.
    call("SetDTCActive", {kWlan, QString(1 << 20, QLatin1Char('m'))});
    ASSERT_TRUE(stationtest::waitFor([this] { return status(kWlan) == 3; }, 10000));
    EXPECT_EQ(objectOf(text("GetDTC", {kWlan})).value("userfreezeframe").toString().size(), 4096);
    // Written on the way out at the latest.
    EXPECT_EQ(stopFaultwarden(SIGTERM), 0);
    EXPECT_EQ(objectOf(stored("FRZFRM_3145729")).value("userData").toString().size(), 4096);
}

TEST_F(FaultwardenDaemon, PersistencyThatComesLaterIsRestoredThen)
{
    ASSERT_TRUE(startFaultwarden());
    // The predicate never holds: one second passes without a persistency, and the code must still
    // be in its initial state 1.
    stationtest::waitFor([] { return false; }, 1000);
    EXPECT_EQ(status(0x100000), 1);
    ASSERT_TRUE(startVaultKeeper());
    EXPECT_TRUE(waitRestored(10000)) << "the next attempt after 4 s registers";

    // The persistency goes away: writes fail and stay pending until it is back.
    call("SetDTCActive", {kWlan, QStringLiteral("a")});
    // The first activation has to be in the store before the service stops; otherwise the passive
    // report would not be the change left pending.
    ASSERT_TRUE(stationtest::waitFor([this] { return !storedEntry(stored("DTC_CODES"), kWlan).isEmpty(); }, 10000));
    stopVaultKeeper();
    call("SetDTCPassive", {kWlan});
    call("SetDTCActive", {0x300002, QStringLiteral("b")});
    ASSERT_TRUE(stationtest::waitFor([this] { return status(0x300002) == 3; }, 10000));
    // The service must be back before the daemon ends, as the write on the way out is what brings
    // both changes into the store.
    ASSERT_TRUE(startVaultKeeper());
    EXPECT_EQ(stopFaultwarden(SIGTERM), 0);
    const QString codes = stored("DTC_CODES");
    EXPECT_EQ(storedEntry(codes, kWlan).at(1), 4) << codes.toStdString();
    EXPECT_EQ(storedEntry(codes, 0x300002).at(1), 3) << codes.toStdString();
    // 3145730 is 0x300002, the code activated while the service was away.
    EXPECT_EQ(objectOf(stored("FRZFRM_3145730")).value("userData"), "b") << "a failed store is kept for the next write";
}

TEST_F(FaultwardenDaemon, InterruptDuringABurstWritesEverything)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());
    const int codes[] = {0x401000, 0x401001, 0x401002, 0x401003, 0x401004, 0x401005, 0x401006, 0x401007};
    for (int code : codes) {
        QDBusMessage message = QDBusMessage::createMethodCall("de.tolvik.Faultwarden", "/", "de.tolvik.Faultwarden",
                                                              "SetDTCActive");
        message.setArguments({code, QStringLiteral("burst")});
        // Sent without waiting for the replies, so the calls pile up at the daemon.
        bus().asyncCall(message);
    }
    QDBusMessage last = QDBusMessage::createMethodCall("de.tolvik.Faultwarden", "/", "de.tolvik.Faultwarden", "GetDTCs");
    // D-Bus keeps the order of messages from one connection, so this reply shows that the daemon
    // has received the eight calls before it. Their jobs may still be running when the interrupt
    // comes.
    bus().call(last, QDBus::Block, 10000);
    EXPECT_EQ(stopFaultwarden(SIGINT), 0);
    const QString stored = this->stored("DTC_CODES");
    for (int code : codes)
        EXPECT_EQ(storedEntry(stored, code).at(1), 3) << std::hex << code << " " << stored.toStdString();
}

TEST_F(FaultwardenDaemon, SecondInstanceExitsWith156)
{
    // The reader runs before the daemon starts, so the line about the unknown option cannot be
    // missed.
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    ASSERT_TRUE(startFaultwarden({"-x"}));
    EXPECT_TRUE(dlt.waitForLine("Unknown commmand line option used - x]", 10000));
    stationtest::DaemonRunner second(stationtest::builtProgram("daemons/faultwarden/Faultwarden"));
    ASSERT_TRUE(second.start());
    // The bus name is already taken by the first instance, so the second must give up by itself
    // with this exit code.
    EXPECT_EQ(second.waitForExit(15000), 156);
    EXPECT_TRUE(dlt.waitForLine("[Faultwarden] interface already registered]", 10000));
    EXPECT_TRUE(dlt.waitForLine("[Faultwarden] Initialization failed. The application will exit immediately.]", 10000));
    EXPECT_TRUE(stationtest::busNameOwned("de.tolvik.Faultwarden")) << "the first one serves on";
}

TEST_F(FaultwardenDaemon, SleepWritesAndAcknowledges)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());
    // The sleep signal is sent only after the daemon has registered with the power controller.
    ASSERT_TRUE(sim.waitForCalls("de.Velmora.sysCtrl.PowerController", "registerTarrowClient", 1, 10000));

    call("SetDTCActive", {kWlan, QString()});
    // The active state is stored first, so the passive report that follows is a pending change
    // when sleep is announced.
    ASSERT_TRUE(stationtest::waitFor([this] { return !storedEntry(stored("DTC_CODES"), kWlan).isEmpty(); }, 10000));
    call("SetDTCPassive", {kWlan});
    // Emptied so that the calls counted below belong to this sleep signal.
    ASSERT_TRUE(sim.clearCalls());
    ASSERT_TRUE(sim.emitSignal("de.Velmora.sysCtrl.PowerController", "indSleep"));
    ASSERT_TRUE(sim.waitForCalls("de.Velmora.sysCtrl.PowerController", "ackSleep", 1, 10000));
    const QJsonArray acks = sim.calls("de.Velmora.sysCtrl.PowerController", "ackSleep");
    ASSERT_EQ(acks.size(), 1);
    EXPECT_EQ(acks.at(0).toObject().value("args").toArray(), (QJsonArray{"Faultwarden", true}));
    EXPECT_EQ(storedEntry(stored("DTC_CODES"), kWlan).at(1), 4) << "written before the acknowledgement";
    EXPECT_EQ(stopFaultwarden(SIGTERM), 0);
    sim.stop();
}

namespace {

// dbus-monitor on the private bus as an independent witness; its printed messages.
class Monitor
{
public:
    explicit Monitor(const QString& rule)
    {
        m_process.start("dbus-monitor", {"--address", station::qbusAddress(), rule});
    }
    ~Monitor()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    // A running process is not yet a listening one, so another 300 ms pass for dbus-monitor to
    // attach to the bus. The inner wait always ends with false, which makes the comparison true.
    bool started() { return m_process.waitForStarted(5000) && stationtest::waitFor([] { return false; }, 300) == false; }
    // Messages as "member arg arg ...", in order.
    QStringList messages()
    {
        // Output is collected and parsed again from the start on each call, so a line that was
        // only half read last time is whole in the next result.
        m_text += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList result;
        bool own = false;
        for (const QString& line : m_text.split('\n')) {
            // A message begins with a header line holding "member=", and the lines after it are
            // its arguments. Skipping those 7 characters leaves the name, to which the arguments
            // are joined, as in "SigNewActiveDTC int32 3145729".
            const int member = line.indexOf("member=");
            if (member >= 0) {
                // Messages from other interfaces, such as the bus's own, are dropped together with
                // their argument lines.
                own = line.contains("interface=de.tolvik.");
                if (own)
                    result << line.mid(member + 7).trimmed();
            } else if (own && !result.isEmpty()) {
                result.last() = (result.last() + ' ' + line.trimmed()).trimmed();
            }
        }
        return result;
    }

private:
    QProcess m_process;
    QString m_text;
};

} // namespace

TEST_F(FaultwardenDaemon, NewActiveCodeIsAnnouncedBeforeTheLists)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());
    Monitor monitor("type='signal',interface='de.tolvik.Faultwarden'");
    ASSERT_TRUE(monitor.started());
    call("SetDTCActive", {kWlan, QStringLiteral("x")});
    ASSERT_TRUE(stationtest::waitFor([&] { return monitor.messages().size() >= 2; }, 10000));
    // Two messages are enough to end the wait above; this pause lets a surplus third one show up
    // before the exact count is checked.
    stationtest::waitFor([] { return false; }, 300);
    const QStringList seen = monitor.messages();
    ASSERT_EQ(seen.size(), 2) << seen.join('\n').toStdString();
    EXPECT_EQ(seen.at(0), "SigNewActiveDTC int32 3145729");
    EXPECT_TRUE(seen.at(1).startsWith("SigUpdatedDTCs string \"{")) << seen.at(1).toStdString();
    EXPECT_TRUE(seen.at(1).endsWith("boolean true")) << seen.at(1).toStdString();

    // Reactivation is silent; passive is announced without "added".
    call("SetDTCActive", {kWlan, QStringLiteral("y")});
    // The new text shows that the reactivation is complete, so a signal from it would come before
    // the passive one and raise the total above 3.
    ASSERT_TRUE(stationtest::waitFor(
        [this] { return objectOf(text("GetDTC", {kWlan})).value("userfreezeframe") == "y"; }, 10000));
    call("SetDTCPassive", {kWlan});
    ASSERT_TRUE(stationtest::waitFor([&] { return monitor.messages().size() >= 3; }, 10000));
    stationtest::waitFor([] { return false; }, 300);
    ASSERT_EQ(monitor.messages().size(), 3);
    EXPECT_TRUE(monitor.messages().at(2).endsWith("boolean false"));
}

TEST_F(FaultwardenDaemon, FlappingCodeIsWrittenOncePerInterval)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startFaultwarden());
    ASSERT_TRUE(waitRestored());
    Monitor monitor("type='method_call',interface='de.tolvik.PMNG',member='writeMsgToDB'");
    ASSERT_TRUE(monitor.started());
    // Past the first 10 s check: the immediate write of the first activation is the only one.
    for (int second = 0; second < 13; ++second) {
        // Even seconds activate and odd ones make passive: 7 activations and 6 passive reports in
        // 13 s.
        call(second % 2 == 0 ? "SetDTCActive" : "SetDTCPassive",
             second % 2 == 0 ? QVariantList{kWlan, QStringLiteral("flap")} : QVariantList{kWlan});
        stationtest::waitFor([] { return false; }, 1000);
    }
    // The monitor's rule also lets writes of freeze frames through, so only those with the key of
    // the code list are counted.
    int dtcWrites = 0;
    for (const QString& message : monitor.messages())
        dtcWrites += message.contains("string \"DTC_CODES\"") ? 1 : 0;
    EXPECT_EQ(dtcWrites, 1) << monitor.messages().join('\n').toStdString();
}

TEST_F(FaultwardenDaemon, SecondSignalEndsAtOnce)
{
    FakePeers peers;
    ASSERT_TRUE(peers.serveHangingScc());
    ASSERT_TRUE(startFaultwarden());
    call("SetDTCActive", {kWlan, QStringLiteral("stuck")}); // its job waits on the SECC
    stationtest::waitFor([] { return false; }, 300);
    // The first signal asks for an orderly end, which the stuck job holds up; the second one must
    // end the process without waiting for that job.
    ASSERT_TRUE(stationtest::signalChild(faultwarden->pid(), SIGINT));
    EXPECT_TRUE(stationtest::waitFor([this] { return faultwarden->output().contains("request to close application"); }, 5000));
    ASSERT_TRUE(stationtest::signalChild(faultwarden->pid(), SIGQUIT));
    EXPECT_EQ(faultwarden->waitForExit(5000), 255);
    // Signal 2 is SIGINT and 3 is SIGQUIT, printed in the order they were sent.
    EXPECT_TRUE(faultwarden->output().contains("\nSIGNAL 2, request to close application\n"));
    EXPECT_TRUE(faultwarden->output().contains("\nSIGNAL 3, program will exit immediately\n"));
    // Released only after the exit was checked, so the daemon cannot have ended because the SECC
    // answered.
    peers.releaseHangingScc();
    faultwarden.reset();
}
