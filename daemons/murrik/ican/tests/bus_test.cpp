// Murrik on the private bus with the co-processor simulator, the user-space CAN bus, the
// power-board simulator and VaultKeeper; dbus-monitor, busctl, python-can and DLT watch.

#include "DltReader.h"
#include "link/tests/SimImage.h"
#include "BusTools.h"
#include "m4sim/M4SimClient.h"
#include "station/runtime.h"
#include "stationtest/CanBus.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "standin/StandinClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

#include <memory>

namespace {

using stationtest::waitFor;

using icantest::busctl;
using icantest::busctlOk;
using icantest::icanProperty;
using icantest::kService;

const QString kInterface = icantest::kIcanInterface;
const QString kPmng = QStringLiteral("de.tolvik.PMNG");
// Used both as the simulator's bus name and as the interface name in calls to it.
const QString kBoard = QStringLiteral("station.sim.PowerBoard");

// A property as busctl prints it ("b true").
QString icanPrinted(const QString& name)
{
    return busctl({QStringLiteral("get-property"), kService, QStringLiteral("/iCanController"), kInterface, name});
}

// Takes the unscaled raw value: a signal with factor 0.1 needs 160 for 16.0. The signature "ut" is
// a 32-bit number and a 64-bit value. True means the simulator accepted the call, not that Murrik
// has received the frame yet, so callers wait for an effect.
bool setSignal(uint number, qulonglong raw)
{
    return busctl({QStringLiteral("call"), kBoard, QStringLiteral("/"), kBoard, QStringLiteral("SetSignal"),
                   QStringLiteral("ut"), QString::number(number), QString::number(raw)})
        == QLatin1String("b true");
}

// dbus-monitor on the iCAN interface's signals: each as its member and its printed arguments.
class Monitor
{
public:
    // Only launches the process. A test has to wait for started() before it triggers anything, or
    // early signals are missed.
    Monitor()
    {
        m_process.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), station::qbusAddress(),
                         QStringLiteral("type='signal',interface='de.Velmora.RPMsg.iCan'")});
    }
    ~Monitor()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    // Ready once it printed the bus's answer to becoming a monitor.
    bool started()
    {
        // "member=Name" is a prefix on purpose broad enough for both NameAcquired and NameLost.
        return m_process.waitForStarted(5000)
            && waitFor([this] { return read().contains(QLatin1String("member=Name")); }, 5000);
    }
    // The arguments of each signal of that member, as printed, in order.
    QStringList arguments(const QString& member)
    {
        const QString text = read();
        QStringList out;
        // The line feed ends the member name, so asking for one signal does not also match a
        // longer name that starts the same.
        const QString marker = QStringLiteral("member=") + member + QLatin1Char('\n');
        for (int at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
            const int start = at + marker.size();
            // The arguments run up to the next signal's header. The line feed before that header
            // is cut off, but the last signal in the text keeps its final line feed, which matters
            // for exact comparisons.
            int end = text.indexOf(QLatin1String("\nsignal time="), start);
            if (end < 0)
                end = text.size();
            out << text.mid(start, end - start);
        }
        return out;
    }

private:
    QString read()
    {
        // Each read drains the pipe, so the output is collected in m_text; arguments() therefore
        // sees everything since the monitor was launched.
        m_text += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_text;
    }
    QProcess m_process;
    QString m_text;
};

// python-can on the socketcand endpoint, printing changed frames of the given ids.
class FrameWatch
{
public:
    FrameWatch(int port, const QStringList& ids)
    {
        // The script's path comes from the environment, and the ids are passed on as hex text
        // without a prefix, such as "f0" or "230".
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{qEnvironmentVariable("MURRIK_FRAME_WATCH"), QString::number(port)} + ids);
    }
    ~FrameWatch()
    {
        // Closing its input tells the script to end; one that is still running after three seconds
        // is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool ready()
    {
        // Also stops waiting when the process has ended or could not start; the line read is then
        // empty and the result is false instead of a ten-second wait.
        return waitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 10000)
            && m_process.readLine().trimmed() == "ready";
    }
    // Whether a frame of the id came whose data byte `index` masked equals the value.
    bool saw(const QString& id, int index, quint8 mask, quint8 value)
    {
        // Searches all frames since the watch began, so a match may be older than the action under
        // test. Tests therefore look for a value that was not on the bus before, or start a new
        // watch.
        m_text += QString::fromUtf8(m_process.readAllStandardOutput());
        for (const QString& line : m_text.split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            // A frame line is the id, one blank and the data in hex; other lines, including the
            // empty piece after the last line feed, are skipped.
            if (parts.size() != 2 || parts[0] != id)
                continue;
            const QByteArray data = QByteArray::fromHex(parts[1].toLatin1());
            // Mask 0x08 with value 0x08 asks for bit 3: a byte 0x0A passes, since 0x0A & 0x08 is
            // 0x08. The value must lie within the mask, or nothing can match. Frames too short for
            // the index are passed over.
            if (index < data.size() && (quint8(data[index]) & mask) == value)
                return true;
        }
        return false;
    }
    // The data of the last changed frame of the id, as hex.
    QString lastData(const QString& id)
    {
        m_text += QString::fromUtf8(m_process.readAllStandardOutput());
        // Stays empty when no frame of the id has come.
        QString last;
        for (const QString& line : m_text.split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 2 && parts[0] == id)
                last = parts[1];
        }
        return last;
    }
    // Whether a frame of the id came whose data begins with these bytes.
    bool sawData(const QString& id, const QString& hexPrefix)
    {
        m_text += QString::fromUtf8(m_process.readAllStandardOutput());
        for (const QString& line : m_text.split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            // Compared as text, so the prefix has to use the same lower-case hex digits as the
            // script's output. It may end in the middle of a multi-byte value.
            if (parts.size() == 2 && parts[0] == id && parts[1].startsWith(hexPrefix))
                return true;
        }
        return false;
    }

private:
    QProcess m_process;
    QString m_text;
};

class IcanBus : public ::testing::Test
{
protected:
    // DLT lines holding the text, for failure messages.
    static std::string linesWith(const QString& text)
    {
        return dlt->lines().filter(text).join(QLatin1Char('\n')).toStdString();
    }

    // The processes are started once and shared by all tests of the suite, so signal values,
    // stored settings and EEPROM contents carry over from one test to the next. The log reader
    // comes first, to catch every later line, and Murrik last, when its peers are running. A
    // failed ASSERT leaves the later pointers null, which the teardown allows for.
    static void SetUpTestSuite()
    {
        stationtest::station();
        dlt = new logwelltest::DltReader(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
        QFile version(station::qpath(QStringLiteral("/Version.txt")));
        ASSERT_TRUE(version.open(QIODevice::WriteOnly));
        version.write("build 7\nK0415\n1.2.3\n");
        version.close();
        image = new QString(writeSimImage(QStringLiteral("ican-bus-image.json"), QStringLiteral("41424344")));
        ASSERT_FALSE(image->isEmpty());
        // The system controller's power and LED controllers, for the factory reset.
        standin = new standin::StandinClient();
        ASSERT_TRUE(standin->start());
        ASSERT_TRUE(stationtest::startVaultKeeper(vaultkeeper));
        canRoot = new stationtest::ScratchRoot(false);
        canBus = new stationtest::CanBus(*canRoot);
        ASSERT_TRUE(canBus->started());
        powerboard = new stationtest::DaemonRunner(stationtest::builtProgram(QStringLiteral("platform/sim/powerboard/powerboard")));
        ASSERT_TRUE(powerboard->start() && powerboard->waitForBusName(kBoard));
        sim = new m4sim::M4SimClient();
        ASSERT_TRUE(sim->start(*image));
        startMurrik();
    }

    static void startMurrik()
    {
        // Counted before the start, so that the registration line of an earlier run cannot satisfy
        // the wait below.
        const int from = dlt->lineCount();
        murrik = new stationtest::DaemonRunner(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        ASSERT_TRUE(murrik->start());
        // /iCanController comes with the end of the start-up handshake.
        ASSERT_TRUE(dlt->waitForLine(QStringLiteral("Registered iCanController on DBus]"), 20000, from))
            << murrik->output().toStdString();
    }

    // Can be called when nothing is running. It waits for the bus name to be released, so that a
    // following startMurrik() or property read does not meet the old process.
    static void stopMurrik()
    {
        if (murrik)
            murrik->terminate();
        delete murrik;
        murrik = nullptr;
        waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
    }

    static void TearDownTestSuite()
    {
        // Murrik stops before the peers it talks to, the CAN bus before the scratch root it was
        // given, and the log reader last.
        stopMurrik();
        if (sim)
            sim->stop();
        delete sim;
        sim = nullptr;
        if (powerboard)
            powerboard->terminate();
        delete powerboard;
        powerboard = nullptr;
        if (vaultkeeper)
            vaultkeeper->terminate();
        vaultkeeper.reset();
        delete standin;
        standin = nullptr;
        delete canBus;
        canBus = nullptr;
        delete canRoot;
        canRoot = nullptr;
        delete image;
        image = nullptr;
        delete dlt;
        dlt = nullptr;
        QFile::remove(station::qpath(QStringLiteral("/Version.txt")));
    }

    // Static because the suite-wide setup has no fixture object to store them in. The teardown
    // frees them by hand to control the order.
    static inline logwelltest::DltReader* dlt = nullptr;
    static inline QString* image = nullptr;
    static inline std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    static inline standin::StandinClient* standin = nullptr;
    static inline stationtest::ScratchRoot* canRoot = nullptr;
    static inline stationtest::CanBus* canBus = nullptr;
    static inline stationtest::DaemonRunner* powerboard = nullptr;
    static inline m4sim::M4SimClient* sim = nullptr;
    static inline stationtest::DaemonRunner* murrik = nullptr;
};

TEST_F(IcanBus, PlugInAnnouncesTheCableAndTheChargingState)
{
    Monitor monitor;
    ASSERT_TRUE(monitor.started());
    ASSERT_EQ(busctl({QStringLiteral("call"), kBoard, QStringLiteral("/"), kBoard, QStringLiteral("RunScenario"),
                      QStringLiteral("s"), QStringLiteral("plug-in")}),
              QStringLiteral("b true"));
    ASSERT_TRUE(waitFor([&] { return !monitor.arguments(QStringLiteral("sigIcanDetectStateCarCable")).isEmpty(); }, 5000));
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigIcanDetectStateCarCable")).first().trimmed(), QStringLiteral("boolean true"));
    EXPECT_EQ(icanPrinted(QStringLiteral("propIcanDetectStateCarCable")), QStringLiteral("b true"));
    EXPECT_TRUE(waitFor([&] { return !monitor.arguments(QStringLiteral("sigIcanStateEVSE")).isEmpty(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return !monitor.arguments(QStringLiteral("sigjIcanCpChanged")).isEmpty(); }, 5000));

    // The first phase seen announces the charging state as one indented text (the board at
    // rest reports its phases: they drop first).
    ASSERT_TRUE(setSignal(129, 0));
    // Wait until the drop has reached Murrik. If the 1 were set straight away, both changes could
    // fall between two CAN frames and no new phase would be seen.
    ASSERT_TRUE(waitFor([&] { return icanPrinted(QStringLiteral("propIcanPhaseDetectedL1")) == QStringLiteral("b false"); }, 5000));
    ASSERT_TRUE(setSignal(129, 1));
    ASSERT_TRUE(waitFor([&] {
        const QStringList sent = monitor.arguments(QStringLiteral("sigjIcanStateCharging"));
        return !sent.isEmpty() && sent.last().contains(QStringLiteral("\"PhaseDetected_L1\": 1"));
    }, 5000));
    // Compared character by character, so the key order, the four-space indentation and the final
    // line feed are part of what is checked. The phases appear as numbers, while the cable and
    // lock states appear as booleans.
    const QString expected = QStringLiteral("{\n"
                                            "    \"ActualPhaseTerminals\": 3,\n"
                                            "    \"ChargeLock\": false,\n"
                                            "    \"DetectStateCarCable\": true,\n"
                                            "    \"Grid_Hz\": 50,\n"
                                            "    \"PhaseDetected_L1\": 1,\n"
                                            "    \"PhaseDetected_L2\": 1,\n"
                                            "    \"PhaseDetected_L3\": 1,\n"
                                            "    \"PhaseSwitchingMode\": false,\n"
                                            "    \"Reason_CutOff\": 0,\n"
                                            "    \"Reason_Derating\": 0,\n"
                                            "    \"State_EVSE\": 2,\n"
                                            "    \"State_GroundMonitor\": false,\n"
                                            "    \"State_PE_Grid\": false,\n"
                                            "    \"State_System\": 1,\n"
                                            "    \"VehicleCableCurrent\": 0\n"
                                            "}\n");
    // dbus-monitor indents an argument by three blanks and prints the quotes inside it unescaped.
    // The line feed at the end is there because this is the last signal in the output.
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigjIcanStateCharging")).last().toStdString(),
              (QStringLiteral("   string \"") + expected + QStringLiteral("\"\n")).toStdString());
    // The property must give the same text as the signal; icanProperty() has already undone the
    // JSON escaping.
    EXPECT_EQ(icanProperty(QStringLiteral("propjIcanStateCharging")).toStdString(), expected.toStdString());
    ASSERT_TRUE(setSignal(129, 0));
}

TEST_F(IcanBus, ProtocolVersionMismatchIsReportedAndCleared)
{
    const int from = dlt->lineCount();
    // The simulator's board reports generation 3 and version 0x10 from its start; an older
    // version is a mismatch until the board reports its own again.
    ASSERT_TRUE(setSignal(96, 3));
    // 0x0F is one below the 0x10 the board reports itself, while the generation stays at 3, so the
    // version alone causes the mismatch.
    ASSERT_TRUE(setSignal(98, 0x0F));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[iCAN init] ICAN_PWR_s_ICAN_PROT_VER: Versions mismatch]"), 5000, from))
        << linesWith(QStringLiteral("ICAN_PWR_s"));
    // A fresh count, so that a "match" line from the start-up or from before the mismatch does not
    // count.
    const int mismatch = dlt->lineCount();
    ASSERT_TRUE(setSignal(98, 0x10));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[iCAN init] ICAN_PWR_s_ICAN_PROT_VER: Versions match]"), 5000, mismatch));
}

TEST_F(IcanBus, EachDutyChangeIsAnnouncedOnce)
{
    Monitor monitor;
    ASSERT_TRUE(monitor.started());
    // The control-pilot message repeats every 20 ms; only changes are announced.
    const QList<int> duties = {10, 20, 30};
    for (int i = 0; i < duties.size(); ++i) {
        ASSERT_TRUE(setSignal(48, quint64(duties[i])));
        // Waiting for each announcement before the next duty keeps two values from falling into
        // one 20 ms cycle, where the first would be lost. The first duty has to differ from the
        // board's current one, or it would not be a change.
        ASSERT_TRUE(waitFor([&] { return monitor.arguments(QStringLiteral("sigjIcanCpChanged")).size() >= i + 1; }, 5000));
    }
    // Ten more cycles bring nothing new.
    EXPECT_FALSE(waitFor([&] { return monitor.arguments(QStringLiteral("sigjIcanCpChanged")).size() > 3; }, 200));
    const QStringList texts = monitor.arguments(QStringLiteral("sigjIcanCpChanged"));
    ASSERT_EQ(texts.size(), 3);
    // The line feed directly after 30, with no comma, shows that PwmDuty is the last entry of the
    // object.
    EXPECT_TRUE(texts.last().contains(QLatin1String("\"PwmDuty\": 30\n"))) << texts.last().toStdString();
}

TEST_F(IcanBus, WritesReachTheHeartbeatFrameButReadsShowCreationValues)
{
    FrameWatch watch(canBus->socketcandPort(), {QStringLiteral("f0")});
    ASSERT_TRUE(watch.ready());
    // busctl prints nothing when set-property succeeds, so the exit code is checked instead of the
    // output.
    EXPECT_TRUE(busctlOk({QStringLiteral("set-property"), kService, QStringLiteral("/iCanController"), kInterface,
                          QStringLiteral("propSeccHlcRequest"), QStringLiteral("b"), QStringLiteral("true")}));
    // The request is bit 3 of the first data byte in frame 0xF0.
    EXPECT_TRUE(waitFor([&] { return watch.saw(QStringLiteral("f0"), 0, 0x08, 0x08); }, 5000));
    // The write has reached the frame by now, yet the property still reads false: reading does not
    // return what was written.
    EXPECT_EQ(icanPrinted(QStringLiteral("propSeccHlcRequest")), QStringLiteral("b false"));
    // 254 is 0xFE, the first marker that the coding table gives to signals 43 to 45; a value in
    // the signal map starts as its first marker.
    EXPECT_EQ(icanPrinted(QStringLiteral("propIcanComUnderVoltageLimit")), QStringLiteral("u 254"));
    EXPECT_EQ(icanPrinted(QStringLiteral("propIcanUserMaximumCurrent")), QStringLiteral("u 0"));
}

TEST_F(IcanBus, GroundMonitorSwitchedOffStaysOffAfterARestart)
{
    const QStringList call = {QStringLiteral("call"), kService, QStringLiteral("/iCanController"), kInterface,
                              QStringLiteral("methICanActivateGroundMonitor"), QStringLiteral("b")};
    // Counted before the call, so the log line waited for belongs to this call.
    const int from = dlt->lineCount();
    ASSERT_TRUE(busctlOk(call + QStringList{QStringLiteral("false")}));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[ciCanApplication]: methICanActivateGroundMonitor false]"), 5000, from))
        << dlt->lines().mid(from).join(QLatin1Char('\n')).toStdString();
    const QString registered = busctl({QStringLiteral("call"), kPmng, QStringLiteral("/"), kPmng,
                                       QStringLiteral("registerToDB"), QStringLiteral("s"), QStringLiteral("Murrik")});
    // busctl prints the type signature and then the values, so three parts mean two returned
    // values. The second one is the handle that the read call below passes as its "u" argument.
    const QStringList answer = registered.split(QLatin1Char(' '));
    ASSERT_EQ(answer.size(), 3) << registered.toStdString();
    const QStringList read = {QStringLiteral("call"), kPmng, QStringLiteral("/"), kPmng, QStringLiteral("readIntFromDB"),
                              QStringLiteral("us"), answer[2], QStringLiteral("GroundMonitoringEnabled")};
    // The 0 at the end is the stored "off". It has to be in the store before Murrik is stopped, or
    // the restart would prove nothing.
    EXPECT_TRUE(waitFor([&] { return busctl(read) == QLatin1String("ii 1 0"); }, 5000))
        << busctl(read).toStdString() << linesWith(QStringLiteral("GroundMonitor")) << murrik->output().toStdString();

    stopMurrik();
    startMurrik();
    // A new watch after the restart, so frames sent by the previous run cannot satisfy the check.
    FrameWatch watch(canBus->socketcandPort(), {QStringLiteral("230")});
    ASSERT_TRUE(watch.ready());
    ASSERT_TRUE(setSignal(121, 1));
    // The net selection may travel in a faster message: it follows once GM is known.
    ASSERT_TRUE(waitFor([] { return icanProperty(QStringLiteral("propjIcanOtpParameters")).contains(QLatin1String("\"GM\": 1,")); }, 5000))
        << icanProperty(QStringLiteral("propjIcanOtpParameters")).toStdString();
    // Signal 70 is the net selection, which starts the evaluation of the ground monitor; it is
    // sent after GM has shown up in the OTP parameters, because the evaluation depends on it.
    ASSERT_TRUE(setSignal(70, 7));
    // Looks at the two lowest bits of the first byte: they must be binary 10, whatever the other
    // six bits hold.
    EXPECT_TRUE(waitFor([&] { return watch.saw(QStringLiteral("230"), 0, 0x03, 0x02); }, 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("GroundMonitor state from persistency is  Disabled]"), 5000));
    // The evaluation after the restart must not have overwritten the stored choice.
    EXPECT_EQ(busctl(read), QStringLiteral("ii 1 0"));
    // Availability is separate from the switch: the monitor is still reported as available
    // although it is off.
    EXPECT_EQ(icanPrinted(QStringLiteral("propIcanGroundMonitorAvailability")), QStringLiteral("b true"));
}

TEST_F(IcanBus, MaxCurrentReachesThePowerBoardInTenthsOfAnAmpere)
{
    FrameWatch watch(canBus->socketcandPort(), {QStringLiteral("210")});
    ASSERT_TRUE(watch.ready());
    // 16.0 A in tenths is 160, or 0x00A0, sent low byte first as a0 00. Selector 0 puts the value
    // into all three fields, hence "a000" three times in the frame.
    EXPECT_EQ(busctl({QStringLiteral("call"), kService, QStringLiteral("/iCanController"), kInterface,
                      QStringLiteral("methSeccSetMaxCurrent"), QStringLiteral("id"), QStringLiteral("0"),
                      QStringLiteral("16.0")}),
              QStringLiteral("b true"));
    // The message repeats every second.
    EXPECT_TRUE(waitFor([&] { return watch.sawData(QStringLiteral("210"), QStringLiteral("a000a000a000")); }, 2500));
    // 4 is not an accepted selector; the call itself succeeds and the refusal is in the returned
    // value.
    EXPECT_EQ(busctl({QStringLiteral("call"), kService, QStringLiteral("/iCanController"), kInterface,
                      QStringLiteral("methSeccSetMaxCurrent"), QStringLiteral("id"), QStringLiteral("4"),
                      QStringLiteral("16.0")}),
              QStringLiteral("b false"));
}

TEST_F(IcanBus, HostNameIsWrittenWithALineFeedAndReadBackAfterTheConfirmation)
{
    // Drops the writes made during start-up, so the last request seen below belongs to this test.
    sim->clearRequests();
    ASSERT_TRUE(busctlOk({QStringLiteral("set-property"), kService, QStringLiteral("/iCanController"), kInterface,
                          QStringLiteral("propEepSysHostName"), QStringLiteral("s"), QStringLiteral("wallbox-1")}));
    // The simulator shows item contents as upper-case hex, and the line feed is part of what is
    // stored.
    const QString bytes = QString::fromLatin1(QByteArray("wallbox-1\n").toHex().toUpper());
    EXPECT_TRUE(waitFor([&] { return sim->eepromItem(47) == bytes; }, 5000)) << sim->eepromItem(47).toStdString();
    const QJsonArray writes = sim->requests(21);
    ASSERT_FALSE(writes.isEmpty());
    // The payload starts with the item number and a zero byte: item 47 is 0x2F, giving "2F00"
    // before the text.
    EXPECT_EQ(writes.last().toObject().value(QStringLiteral("payload")).toString(), QStringLiteral("2F00") + bytes);
    // The name comes back without the line feed it was stored with. Polling is needed because the
    // property changes only once the value has been read back.
    EXPECT_TRUE(waitFor([] { return icanProperty(QStringLiteral("propEepSysHostName")) == QLatin1String("wallbox-1"); }, 5000))
        << icanProperty(QStringLiteral("propEepSysHostName")).toStdString();
}

TEST_F(IcanBus, LeafSubjectIsAnnouncedAgainAfterARestart)
{
    for (const auto& [property, value] : {std::pair{"propSeccLeafSubjectCountry", "DE"},
                                          std::pair{"propSeccLeafSubjectOrganization", "Example Energy"}})
        ASSERT_TRUE(busctlOk({QStringLiteral("set-property"), kService, QStringLiteral("/iCanController"), kInterface,
                              QLatin1String(property), QStringLiteral("s"), QLatin1String(value)}));
    EXPECT_EQ(icanPrinted(QStringLiteral("propSeccLeafSubjectCountry")), QStringLiteral("s \"DE\""));

    // Started before Murrik goes down, so that announcements made during the new start-up are not
    // missed.
    Monitor monitor;
    ASSERT_TRUE(monitor.started());
    stopMurrik();
    startMurrik();
    EXPECT_TRUE(waitFor([&] { return !monitor.arguments(QStringLiteral("sigSeccLeafSubjectCountryChanged")).isEmpty(); }, 5000));
    // value(0) gives an empty text for an empty list, so a missing signal fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigSeccLeafSubjectCountryChanged")).value(0).trimmed(),
              QStringLiteral("string \"DE\""));
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigSeccLeafSubjectOrganizationChanged")).value(0).trimmed(),
              QStringLiteral("string \"Example Energy\""));
    EXPECT_EQ(icanProperty(QStringLiteral("propSeccLeafSubjectCountry")), QStringLiteral("DE"));
}

// The thermal service from the peer fakes; a hang is the fake stopped by SIGSTOP, so the bus
// keeps its name while nothing answers.
TEST_F(IcanBus, TemperaturesReachThePowerBoardAndAHungThermalServiceHoldsNothing)
{
    // The fakes leave out Murrik's own bus name, which the real daemon holds in this test, and the
    // Faultwarden name.
    standin::StandinClient fakes({QStringLiteral("--without"), kService, QStringLiteral("--without"),
                                  QStringLiteral("de.tolvik.Faultwarden")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
    ASSERT_TRUE(fakes.start());
    FrameWatch watch(canBus->socketcandPort(), {QStringLiteral("240")});
    ASSERT_TRUE(watch.ready());
    // The frame expected below follows from three of these: (25.0 + 55) * 10 is 800, or 0x0320,
    // sent as 20 03; (30.0 + 55) * 10 is 850, or 0x0352, sent as 52 03; 45.5 * 10 is 455, or
    // 0x01C7, whose low byte is c7.
    const QString temperatures = QStringLiteral(
        "{\"ComCPU\":40,\"PwrMCU\":41,\"DevTempSensor\":25.0,\"DevHumiSensor\":45.5,\"HmiBoardTemp\":30.0,"
        "\"InputPath\":20,\"OutputPath\":21,\"Relais\":22,\"EMMC\":23,\"EnergyMeter\":24,\"LTE\":25,"
        "\"ReductionPercentage\":0}");
    ASSERT_TRUE(fakes.setProperty(QStringLiteral("de.Velmora.frostline"), QStringLiteral("getTemperatures"), temperatures));
    // 800, 850 and the low byte of 455, within two periods.
    EXPECT_TRUE(waitFor([&] { return watch.sawData(QStringLiteral("240"), QStringLiteral("20035203c7")); }, 6000))
        << linesWith(QStringLiteral("therm"));
    // Each turn is the one property read: the proxy, its name lookup and its match rule are
    // made once, not at every turn.
    {
        // Starts after the first temperatures have reached the frame, so the one-time setup of the
        // proxy is already over and does not show up here.
        stationtest::DbusMonitor bus;
        ASSERT_TRUE(bus.start());
        const QString frostline = QStringLiteral("de.Velmora.frostline");
        const auto reads = [&] {
            return bus.arguments(QStringLiteral("Get")).filter(QStringLiteral("getTemperatures")).size();
        };
        // Three reads cover several turns, enough for a lookup or match rule repeated per turn to
        // appear in the record.
        EXPECT_TRUE(waitFor([&] { return reads() >= 3; }, 15000)) << reads();
        for (const char* member : {"GetNameOwner", "AddMatch", "RemoveMatch"}) {
            // Filtered by the thermal service's name, since other clients on the bus may make the
            // same calls for other names.
            const QStringList calls = bus.arguments(QLatin1String(member)).filter(frostline);
            EXPECT_TRUE(calls.isEmpty()) << member << ": " << calls.join(QLatin1Char('\n')).toStdString();
        }
    }

    const QStringList owner = busctl({QStringLiteral("call"), QStringLiteral("org.freedesktop.DBus"),
                                      QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                                      QStringLiteral("GetConnectionUnixProcessID"), QStringLiteral("s"),
                                      QStringLiteral("de.Velmora.frostline")})
                                  .split(QLatin1Char(' '));
    // The answer is the signature "u" and the process number.
    ASSERT_EQ(owner.size(), 2);
    const pid_t pid = pid_t(owner[1].toInt());
    // toInt() gives 0 for unreadable text, and a signal sent to 0 or a negative number would go to
    // a whole process group, possibly the test's own.
    ASSERT_GT(pid, 0);
    const int from = dlt->lineCount();
    ASSERT_TRUE(stationtest::signalChild(pid, SIGSTOP));
    // Reads go on while the feed's bounded read runs into the hang.
    QElapsedTimer clock;
    clock.start();
    qint64 slowest = 0;
    bool reported = false;
    while (!reported && clock.elapsed() < 6000) {
        QElapsedTimer read;
        read.start();
        EXPECT_EQ(icanPrinted(QStringLiteral("propIcanSocketLockConfig")), QStringLiteral("u 0"));
        slowest = qMax(slowest, read.elapsed());
        reported = dlt->waitForLine(QStringLiteral("[CPowerController] therm not responding!]"), 50, from);
    }
    // The process has to run again before fakes.stop(), because a stopped process does not act on
    // a request to terminate.
    stationtest::signalChild(pid, SIGCONT);
    // The time includes launching busctl for each read. A property read held up behind the stuck
    // thermal call would stand out as one slow turn.
    EXPECT_LT(slowest, 700);
    EXPECT_TRUE(reported) << linesWith(QStringLiteral("therm"));
    // The last values stay on the bus.
    EXPECT_TRUE(watch.lastData(QStringLiteral("240")).startsWith(QLatin1String("20035203c7")))
        << watch.lastData(QStringLiteral("240")).toStdString();
    fakes.stop();
}

const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kLed = QStringLiteral("de.Velmora.sysCtrl.LEDController");

TEST_F(IcanBus, FactoryResetOfThePowerBoardIsCompletedTowardThePowerController)
{
    Monitor monitor;
    ASSERT_TRUE(monitor.started());
    // Clears the recorded calls, so that the exact counts further down start from zero.
    ASSERT_TRUE(standin->clearCalls());
    ASSERT_TRUE(standin->setProperty(kPower, QStringLiteral("factoryResetMethod"), 0u));
    ASSERT_TRUE(setSignal(61, 1));
    // The board announced a reset while the power controller had none under way (method 0); Murrik
    // then shows 3 as the pending method.
    EXPECT_TRUE(waitFor([] { return icanPrinted(QStringLiteral("propPendingFactoryResetMethod")) == QLatin1String("u 3"); }, 5000));

    // A web reset ends with a reboot request.
    ASSERT_TRUE(standin->setProperty(kPower, QStringLiteral("factoryResetMethod"), 1u));
    ASSERT_TRUE(setSignal(61, 2));
    EXPECT_TRUE(standin->waitForCalls(kPower, QStringLiteral("requestReboot"), 1, 5000));
    // Exactly one call so far; the rotary-switch part below brings the total to two.
    EXPECT_EQ(standin->calls(kPower, QStringLiteral("setFactoryResetSignalMethod")).size(), 1);
    EXPECT_TRUE(waitFor([&] { return !monitor.arguments(QStringLiteral("sigIcanFactoryResetFinshed")).isEmpty(); }, 5000));
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigIcanFactoryResetFinshed")).value(0).trimmed(), QStringLiteral("boolean true"));

    // A rotary-switch reset ends with the LED event instead.
    ASSERT_TRUE(standin->setProperty(kPower, QStringLiteral("factoryResetMethod"), 3u));
    // Takes the signal away from 2 first, so that the next 2 is a change again.
    ASSERT_TRUE(setSignal(61, 0));
    ASSERT_TRUE(setSignal(61, 2));
    ASSERT_TRUE(standin->waitForCalls(kLed, QStringLiteral("newLEDEvent"), 1, 5000));
    const QJsonArray event = standin->calls(kLed, QStringLiteral("newLEDEvent")).at(0).toObject().value(QStringLiteral("args")).toArray();
    EXPECT_EQ(event, (QJsonArray{20, QString()}));
    // The second reset added one method call but no reboot request, so that count is still the one
    // from the web reset.
    EXPECT_EQ(standin->callCount(kPower, QStringLiteral("setFactoryResetSignalMethod")), 2);
    EXPECT_EQ(standin->callCount(kPower, QStringLiteral("requestReboot")), 1);
    // The board and Murrik go on running for the following tests, so the reset signal is put back
    // to rest.
    ASSERT_TRUE(setSignal(61, 0));
}

TEST_F(IcanBus, IdentityFilesFollowANewHostName)
{
    const QString factory = station::qpath(QStringLiteral("/media/persistence/factoryconfig/etc"));
    const QString config = station::qpath(QStringLiteral("/media/persistence/config/etc"));
    ASSERT_TRUE(QDir().mkpath(factory + QStringLiteral("/hostapd")) && QDir().mkpath(config + QStringLiteral("/hostapd")));
    // True only if every byte was accepted, so a short write fails the setup.
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    };
    // The marker text keeps a missing file apart from an empty one.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // The SSID in line with the EEPROM, the pass phrase not.
    const QByteArray ssid = icanProperty(QStringLiteral("propEepSystemDefaultSSID")).toUtf8();
    // The factory SSID equals the EEPROM's, so the SSID in use must be left alone even though its
    // text differs.
    ASSERT_TRUE(write(factory + QStringLiteral("/hostapd/ssid"), ssid + '\n'));
    ASSERT_TRUE(write(config + QStringLiteral("/hostapd/ssid"), "in use\n"));
    ASSERT_TRUE(write(factory + QStringLiteral("/hostapd/wpa_passphrase"), "stale\n"));
    ASSERT_TRUE(write(config + QStringLiteral("/hostapd/wpa_passphrase"), "stale\n"));
    // Writing the host name is what sets off the comparison of the identity files.
    ASSERT_TRUE(busctlOk({QStringLiteral("set-property"), kService, QStringLiteral("/iCanController"), kInterface,
                          QStringLiteral("propEepSysHostName"), QStringLiteral("s"), QStringLiteral("box-2")}));
    EXPECT_TRUE(waitFor([&] { return read(config + QStringLiteral("/hostname")) == "box-2\n"; }, 5000));
    EXPECT_EQ(read(factory + QStringLiteral("/hostname")), QByteArray("box-2\n"));
    EXPECT_EQ(read(config + QStringLiteral("/hostapd/ssid")), QByteArray("in use\n"));
    // With an SSID but no WPA key in the EEPROM there is nothing to replace the pass phrase with,
    // and the stale file stays. Otherwise the copy in use is removed, and reading it gives the
    // marker text.
    const bool passKept = !ssid.isEmpty() && icanProperty(QStringLiteral("propEepSystemDefaultWPAKEY")).isEmpty();
    EXPECT_EQ(read(config + QStringLiteral("/hostapd/wpa_passphrase")), passKept ? QByteArray("stale\n") : QByteArray("<missing>"));
    // The factory directory goes as a whole, but under config only "etc" does, because other
    // settings live beside it.
    QDir(station::qpath(QStringLiteral("/media/persistence/factoryconfig"))).removeRecursively();
    QDir(station::qpath(QStringLiteral("/media/persistence/config/etc"))).removeRecursively();
}

// Last: the persistency service wipes every store.
TEST_F(IcanBus, FactoryDataIsImportedAfterThePersistencyWipeAndSleepFollows)
{
    struct Row
    {
        const char* identifier;
        int item;
        QByteArray value;
        // The expected item bytes in hex, or empty when the item is the text plus a line feed.
        // Numbers are stored in binary: "1000" is 0x03E8, written low byte first in four bytes as
        // e8030000, and "3.12" becomes the two bytes 03 and 0c.
        QByteArray data;
    };
    // Kept in variables because the log is searched for these two texts at the end.
    const QByteArray puk = "PUK-7731-SECRET";
    const QByteArray wpa = "WPA-KEY-4419-SECRET";
    const Row rows[] = {
        {"EEP_MAN_VERSION", 1, "3", "03"},
        {"EEP_MAN_COM_SERIAL_NUM", 2, "C-100", {}},
        {"EEP_MAN_COM_ORDER_NUM", 3, "O-1", {}},
        {"EEP_MAN_COM_TIMESTAMP", 4, "2026-01-01", {}},
        {"EEP_MAN_COM_MBID", 5, "12", "0c"},
        {"EEP_MAN_COM_HWGK", 6, "3.12", "030c"},
        {"EEP_MAN_COM_FVK", 7, "1.2", "0102"},
        {"EEP_MAN_COM_RVK", 8, "4.5", "0405"},
        {"EEP_MAN_COM_LIGHTSENSOR_CAL", 9, "1000", "e8030000"},
        {"EEP_MAN_COM_COLOR_CAL_RED", 10, "200", "c8"},
        {"EEP_MAN_COM_COLOR_CAL_GREEN", 11, "201", "c9"},
        {"EEP_MAN_COM_COLOR_CAL_BLUE", 12, "202", "ca"},
        {"EEP_MAN_COM_TESTRESULT", 13, "OK", {}},
        {"EEP_MAN_PWR_SERIAL_NUM", 14, "P-200", {}},
        {"EEP_MAN_PWR_ORDER_NUM", 15, "O-2", {}},
        {"EEP_MAN_PWR_TIMESTAMP", 16, "2026-01-02", {}},
        {"EEP_MAN_PWR_TESTRESULT", 17, "OK", {}},
        {"EEP_MAN_SYS_SERIAL_NUM", 18, "S-300", {}},
        {"EEP_MAN_SYS_ORDER_NUM", 19, "O-3", {}},
        {"EEP_MAN_SYS_TIMESTAMP", 20, "2026-01-03", {}},
        {"EEP_MAN_SYS_PART_NUM", 21, "PN-1", {}},
        {"EEP_MAN_SYS_COUNTRY_CODE", 22, "DE", {}},
        {"EEP_MAN_SYS_BRAND_ID", 23, "2", "02"},
        {"EEP_MAN_SYS_TESTRESULT", 24, "OK", {}},
        {"EEP_DEV_SYS_PUK", 43, puk, {}},
        {"EEP_DEV_SYS_DEFAULT_SSID", 44, "station-ap", {}},
        {"EEP_DEV_SYS_DEFAULT_WPA3_KEY", 46, wpa, {}},
        {"EEP_DEV_SYS_HOST_NAME", 47, "box-9", "626f782d390a"},
        {"EEP_MAN_SYS_HLC_GLOBAL_ENABLED", 25, "1", "01"},
        {"EEP_MAN_SYS_HLC_PNC_TLS", 26, "0", "00"},
        {"EEP_DEV_SYS_PART_NUMBER", 49, "DPN-1", {}},
        {"EEP_DEV_SYS_ECU_HARDWARE_NUMBER", 50, "HW-1", {}},
        {"EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER", 51, "HWV-1", {}},
        {"EEP_DEV_SYS_ECU_HW_VERSION", 53, "V1", {}},
        {"EEP_DEV_SYS_KORAM_IDENTIFICATION", 48, "KI-1", {}},
        {"EEP_DEV_CUSTOMER_PART_NUMBER", 52, "CPN-1", {}},
    };
    // Three lines that must not lead to a write: one with two separators, one without any and an
    // empty one. Accepting the first would show up as an additional write of item 1.
    QByteArray file = "EEP_MAN_VERSION=1=2\nno separator\n\n";
    QStringList immediate;
    QStringList queued;
    for (const Row& r : rows) {
        file += QByteArray(r.identifier) + '=' + r.value + '\n';
        const QByteArray data = r.data.isEmpty() ? (r.value + '\n').toHex() : r.data;
        // Item number, zero byte and data, in upper case like the simulator's record: item 25 with
        // value 1 is "190001". Items 47, 25 and 26 are expected ahead of all others; both lists
        // keep the order of the file.
        const QString payload = QString::fromLatin1((QByteArray(1, char(r.item)) + '\0').toHex() + data).toUpper();
        (r.item == 47 || r.item == 25 || r.item == 26 ? immediate : queued) << payload;
    }
    const QString path = station::qpath(QStringLiteral("/media/persistence/PLAEEPROMDATA"));
    QDir().mkpath(QFileInfo(path).path());
    {
        // The inner block closes the file, so its contents are complete before the reset starts
        // the import.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    sim->clearRequests();
    ASSERT_TRUE(standin->clearCalls());
    // Taken before the reset, so that the search for the secret texts covers the whole import.
    const int from = dlt->lineCount();
    ASSERT_EQ(busctl({QStringLiteral("call"), kPmng, QStringLiteral("/"), kPmng, QStringLiteral("factoryReset"),
                      QStringLiteral("u"), QStringLiteral("0")}),
              QStringLiteral("i 1"));
    ASSERT_TRUE(waitFor([&] { return sim->requests(21).size() >= 36; }, 15000)) << sim->requests(21).size();
    const QJsonArray writes = sim->requests(21);
    QStringList payloads;
    QList<int> seqs;
    for (const QJsonValue& w : writes) {
        payloads << w.toObject().value(QStringLiteral("payload")).toString();
        seqs << w.toObject().value(QStringLiteral("seq")).toInt();
    }
    // The wait accepts more than 36 writes; this check does not, so a write caused by one of the
    // bad lines fails here.
    ASSERT_EQ(payloads.size(), 36);
    EXPECT_EQ(payloads.mid(0, 3), immediate);
    // The rest in ascending sequence numbers: the file's order, rotated where the numbers wrapped.
    const QStringList rest = payloads.mid(3);
    // The queue is sent by sequence number, so a wrap turns the list. If A B C D were numbered and
    // the numbers wrapped after B, C D would go first and then A B: start is 2, and the expected
    // list is mid(2) followed by mid(0, 2).
    const int start = queued.indexOf(rest.value(0));
    // A first write that is not in the list gives -1, and the two mid() calls below would then
    // make no sense.
    ASSERT_GE(start, 0) << rest.value(0).toStdString();
    EXPECT_EQ(rest, queued.mid(start) + queued.mid(0, start));
    // Starts at 4 because the three immediate writes stand outside the ascending order; the first
    // pair compared is 3 and 4.
    for (int i = 4; i < seqs.size(); ++i)
        EXPECT_LT(seqs[i - 1], seqs[i]);

    // The import file must disappear once its contents have been written.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(path); }, 10000));
    // Neither the PUK nor the WPA key may appear in a log line written since the reset.
    EXPECT_EQ(dlt->lines().mid(from).filter(QString::fromLatin1(puk)).size(), 0);
    EXPECT_EQ(dlt->lines().mid(from).filter(QString::fromLatin1(wpa)).size(), 0);

    ASSERT_TRUE(standin->emitSignal(kPower, QStringLiteral("indSleep")));
    // The calls were cleared before the import, so this acknowledgement answers the sleep signal
    // just sent.
    EXPECT_TRUE(standin->waitForCalls(kPower, QStringLiteral("ackSleep"), 1, 5000));
}

} // namespace
