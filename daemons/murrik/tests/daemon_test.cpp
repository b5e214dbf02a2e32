// Murrik started as on the station: the co-processor simulator behind its ttys, VaultKeeper
// for persistency, busctl and gdbus as the outside clients.

#include "CDaemon.h"

#include "DltReader.h"
#include "link/tests/Introspection.h"
#include "link/tests/SimImage.h"
#include "link/tests/ToolRun.h"
#include "m4sim/M4SimClient.h"
#include "station/runtime.h"
#include "stationcan/Can.h"
#include "stationtest/CanBus.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/NotifyReader.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

using stationtest::waitFor;

const QString kService = QStringLiteral("de.Velmora.RPMessage");
const QString kPmng = QStringLiteral("de.tolvik.PMNG");
const QString kPuk = QStringLiteral("Abc123XyZ9");

QString property(const QString& name)
{
    const QString out = runTool(QStringLiteral("busctl"),
                            {QStringLiteral("--address=") + station::qbusAddress(), QStringLiteral("--json=short"),
                             QStringLiteral("get-property"), kService, QStringLiteral("/EEPController"),
                             QStringLiteral("de.Velmora.RPMsg.EEPController"), name});
    return QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("data")).toVariant().toString();
}

QString verifyPuk(const QString& puk)
{
    return runTool(QStringLiteral("gdbus"),
               {QStringLiteral("call"), QStringLiteral("--address"), station::qbusAddress(), QStringLiteral("--dest"),
                kService, QStringLiteral("--object-path"), QStringLiteral("/EEPController"), QStringLiteral("--method"),
                QStringLiteral("de.Velmora.RPMsg.EEPController.methVerifyPuk"), puk});
}

// Items requested by MEM_READ_REQ (or written by MEM_WRITE_REQ) at the simulator, in order.
QList<int> items(const QJsonArray& requests)
{
    QList<int> out;
    for (const QJsonValue& v : requests) {
        const QByteArray p = QByteArray::fromHex(v.toObject().value(QStringLiteral("payload")).toString().toLatin1());
        out << (int(quint8(p.at(0))) | int(quint8(p.at(1))) << 8);
    }
    return out;
}

class MurrikDaemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
        QDir(persistence).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(persistence));
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
    }

    void TearDown() override
    {
        if (murrik)
            murrik->terminate(SIGKILL);
        murrik.reset();
        waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
        sim.stop();
        if (vaultkeeper)
            vaultkeeper->terminate();
        vaultkeeper.reset();
        waitFor([] { return !stationtest::busNameOwned(kPmng); }, 5000);
    }

    // The image: every cached item, the identity bytes and the PUK as given.
    QString image(const QSet<int>& without = {}) const
    {
        QMap<int, QByteArray> items = m4ImageItems({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 44, 46, 47, 48, 49, 50, 51, 52, 53});
        items.insert(43, kPuk.toLatin1());
        for (int i : without)
            items.remove(i);
        return writeM4Image(items);
    }

    bool startVaultKeeper()
    {
        return stationtest::startVaultKeeper(vaultkeeper);
    }

    bool startMurrik(const QStringList& environment = {})
    {
        murrik = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        notify = std::make_unique<stationtest::NotifyReader>(station::qpath(QStringLiteral("/tmp/murrik-notify")));
        murrik->addEnvironment(QStringLiteral("NOTIFY_SOCKET=") + notify->socketPath());
        for (const QString& e : environment)
            murrik->addEnvironment(e);
        return notify->isOpen() && murrik->start();
    }

    int notifications(const QString& text)
    {
        notify->waitForMessage(QStringLiteral("\x01"), 50);
        return notify->messages().filter(text).size();
    }

    m4sim::M4SimClient sim;
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    std::unique_ptr<stationtest::DaemonRunner> murrik;
    std::unique_ptr<stationtest::NotifyReader> notify;
    std::unique_ptr<logwelltest::DltReader> dlt;
};

TEST(MurrikWatchdog, PeriodIsHalfTheSystemdIntervalElseFixed)
{
    EXPECT_EQ(CDaemon::watchdogPeriodMs(true, 20000000), 10000);
    EXPECT_EQ(CDaemon::watchdogPeriodMs(true, 2000000), 1000);
    EXPECT_EQ(CDaemon::watchdogPeriodMs(false, 0), 3200);
}

TEST_F(MurrikDaemon, AppearsOnTheBusAfterTheEepromAndServesIt)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(sim.start(image()));
    ASSERT_TRUE(startMurrik({QStringLiteral("WATCHDOG_USEC=2000000")}));
    EXPECT_TRUE(notify->waitForMessage(QStringLiteral("READY=0\nSTATUS=loading"), 10000));
    EXPECT_TRUE(notify->waitForMessage(QStringLiteral("READY=1\nSTATUS=running"), 10000));
    ASSERT_TRUE(murrik->waitForBusName(kService, 20000)) << murrik->output().toStdString();

    // The name came only once every initial read was answered.
    QList<int> expected;
    for (int i = 1; i <= 27; ++i)
        expected << i;
    expected << 43 << 44 << 46 << 47 << 48 << 49 << 50 << 51 << 52 << 53;
    EXPECT_EQ(items(sim.requests(19)).mid(0, 37), expected);
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[RPMSGLOGKEY_STARTING_POINT]: iCAN starting...]"), 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Sending EEPROM pending requests 37]"), 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Succesfully registered RPMsg DBus Service]"), 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("EEPController interface is registered on DBus]"), 5000));
    // Without a power board the handshake waits at its fourth step: no "/iCanController".
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Preparing the Initial Data PWR_s_SW_VER_Char1 not ready yet]"), 5000));
    EXPECT_EQ(dlt->count(QStringLiteral("Registered iCanController on DBus]")), 0);

    const QJsonObject ident = QJsonDocument::fromJson(property(QStringLiteral("propjIcanKomIdentHW")).toUtf8()).object();
    EXPECT_EQ(ident.value("HwMbid").toInt(), 10);
    EXPECT_EQ(ident.value("HwHwgkMajor").toInt(), 1);
    EXPECT_EQ(ident.value("HwHwgkMinor").toInt(), 2);
    EXPECT_EQ(ident.value("HwFvkMajor").toInt(), 3);
    EXPECT_EQ(ident.value("HwFvkMinor").toInt(), 4);
    EXPECT_EQ(ident.value("HwRvkMajor").toInt(), 5);
    EXPECT_EQ(ident.value("HwRvkMinor").toInt(), 6);
    EXPECT_EQ(property(QStringLiteral("propEepSysSerialNumber")), QStringLiteral("item 18"));
    EXPECT_EQ(verifyPuk(kPuk), QStringLiteral("(uint32 0,)"));
    EXPECT_EQ(verifyPuk(kPuk.toLower()), QStringLiteral("(uint32 1,)"));

    // The EEPController description as an outside client reads it: members in their order, and
    // the answers under their names.
    const QString xml = runTool(QStringLiteral("gdbus"),
                                {QStringLiteral("introspect"), QStringLiteral("--xml"), QStringLiteral("--address"),
                                 station::qbusAddress(), QStringLiteral("--dest"), kService,
                                 QStringLiteral("--object-path"), QStringLiteral("/EEPController")});
    const QStringList served = servedMembers(xml, QStringLiteral("de.Velmora.RPMsg.EEPController"));
    const QStringList expectedMembers = {
        "property propEepromVersion u read", "property propEepComSerialNumber s read",
        "property propEepPowerSerialNumber s read", "property propEepSysSerialNumber s read",
        "property propEepSysSerialNumberDeprecated s read", "property propEepSysTimestamp s read",
        "property propEepPowerTimestamp s read", "property propEepComTimestamp s read",
        "property propEepSystemDefaultSSID s read", "property propEepSystemDefaultWPAKEY s read",
        "property propEepSystemPartNumber s read", "property propEepSystemBrandID u read",
        "property propjEepCalibrationData s read", "property propEepSysHostName s readwrite",
        "property propEepHlcGlobalEnabled u readwrite", "property propEepHlcPncTls u readwrite",
        "property propEepSysKoramIdentification s read", "property propEepSysPartNumber s read",
        "property propEepSysEcuHardwareNumber s read", "property propEepSysEcuHardwareVersionNumber s read",
        "property propEepSysEcuHardwareVersionVal s read", "property propEepCustomerPartNumber s read",
        "property propM4CanCommunication u readwrite", "property propjIcanKomIdentHW s read",
        "signal sigIcanSystemBrandID(u)", "signal sigIcanComRvk(ii)", "method methWriteEEPData(is)",
        "method methRequestReadEEPData(i)", "method methReadEEPData(i)s", "method methVerifyPuk(s)u"};
    EXPECT_EQ(served.join(QLatin1Char('\n')).toStdString(), expectedMembers.join(QLatin1Char('\n')).toStdString());
    for (const char* answer : {"data", "verificationResult"}) {
        const QRegularExpression outArg(
            QStringLiteral("<arg(?=[^>]*name=\"%1\")(?=[^>]*direction=\"out\")[^>]*>").arg(QLatin1String(answer)));
        EXPECT_TRUE(xml.contains(outArg)) << answer << "\n" << xml.toStdString();
    }

    // The eight worker threads by name, as the system sees them.
    QSet<QString> names;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(murrik->pid());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + "/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names.insert(QString::fromUtf8(comm.readAll()).trimmed());
    }
    for (const char* name : {"ttyThread", "iCanMsgHandler", "iCanDtcCtrl", "appThread", "m4AppThread",
                             "EEPROMAppThread", "diagThread", "iCanMonitor"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;

    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[CDaemon] Successfully registered with persistency]"), 5000));
    // Half of the 2 s interval: two keep-alives within a few seconds.
    EXPECT_TRUE(waitFor([this] { return notifications(QStringLiteral("WATCHDOG=1")) >= 2; }, 5000));
    EXPECT_EQ(dlt->count(QStringLiteral("systemd watchdog disabled, use pre defined timeout value]")), 0);
}

// Receives the controller's relayed signal over the bus.
class RvkListener : public QObject
{
    Q_OBJECT
public:
    QList<int> values;
public Q_SLOTS:
    void onRvk(int major, int minor) { values << major << minor; }
};

TEST_F(MurrikDaemon, WritesReadBacksAndSignalsTravelThroughTheCoProcessor)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(sim.start(image()));
    ASSERT_TRUE(startMurrik());
    ASSERT_TRUE(murrik->waitForBusName(kService, 20000));

    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("murrik-daemon-test"));
    RvkListener listener;
    ASSERT_TRUE(bus.connect(kService, QStringLiteral("/EEPController"), QStringLiteral("de.Velmora.RPMsg.EEPController"),
                            QStringLiteral("sigIcanComRvk"), &listener, SLOT(onRvk(int, int))));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, QStringLiteral("/EEPController"),
                                                       QStringLiteral("de.Velmora.RPMsg.EEPController"),
                                                       QStringLiteral("methRequestReadEEPData"));
    read.setArguments({8});
    bus.call(read);
    EXPECT_TRUE(waitFor([&] { return listener.values == QList<int>({5, 6}); }, 5000));

    // A host-name write is seen only after the co-processor confirmed it and the item was read again.
    runTool(QStringLiteral("busctl"), {QStringLiteral("--address=") + station::qbusAddress(), QStringLiteral("set-property"),
                                   kService, QStringLiteral("/EEPController"), QStringLiteral("de.Velmora.RPMsg.EEPController"),
                                   QStringLiteral("propEepSysHostName"), QStringLiteral("s"), QStringLiteral("new-host")});
    EXPECT_TRUE(waitFor([this] { return sim.eepromItem(47) == QLatin1String(QByteArray("new-host\n").toHex().toUpper()); }, 5000));
    EXPECT_TRUE(waitFor([] { return property(QStringLiteral("propEepSysHostName")) == QLatin1String("new-host"); }, 5000));

    // The co-processor's trouble code is answered with DTC_RESP to its source.
    sim.injectMessage(64, QStringLiteral("452301000300000000"));
    ASSERT_TRUE(waitFor([this] { return !sim.requests(65).isEmpty(); }, 5000));
    const QJsonObject response = sim.requests(65).first().toObject();
    EXPECT_EQ(response.value(QStringLiteral("dst")).toInt(), 2);
    EXPECT_TRUE(response.value(QStringLiteral("payload")).toString().startsWith(QLatin1String("00")));
}

TEST_F(MurrikDaemon, AnUnansweredInitialReadKeepsTheNameOff)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(sim.start(image({44})));
    ASSERT_TRUE(startMurrik());
    // The dispatcher repeats the read of item 44: the daemon waits on, without its name.
    ASSERT_TRUE(waitFor([this] { return items(sim.requests(19)).count(44) >= 2; }, 15000));
    EXPECT_FALSE(stationtest::busNameOwned(kService));
    EXPECT_FALSE(items(sim.requests(19)).contains(46));
    EXPECT_TRUE(murrik->isRunning());
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("systemd watchdog disabled, use pre defined timeout value]"), 5000));
}

TEST_F(MurrikDaemon, PersistencyRegistrationRetriesUntilTheServiceComes)
{
    ASSERT_TRUE(sim.start(image()));
    ASSERT_TRUE(startMurrik());
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("Could not register with persistency.]"), 10000));
    // Retried a second later.
    const int first = dlt->indexOf(QStringLiteral("Could not register with persistency.]"));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Could not register with persistency.]"), 5000, first + 1));
    ASSERT_TRUE(startVaultKeeper());
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("[CDaemon] Successfully registered with persistency]"), 5000));
    EXPECT_TRUE(murrik->waitForBusName(kService, 20000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Succesfully registered RPMsg DBus Service]"), 5000));
    EXPECT_EQ(dlt->count(QStringLiteral("[CDaemon] Successfully registered with persistency]")), 1);
}

TEST_F(MurrikDaemon, FactoryFileIsWrittenBeforeTheReadsAndRemovedOnceConfirmed)
{
    const QByteArray file = "EEP_MAN_VERSION=3\n"
                            "EEP_MAN_COM_LIGHTSENSOR_CAL=10000\n"
                            "EEP_MAN_COM_FVK=2.5.9\n"
                            "EEP_MAN_SYS_SERIAL_NUM= 12 34\n"
                            "EEP_MAN_VERSION=1=2\n"
                            "\n"
                            "EEP_DEV_SYS_PUK=NewPuk4567\n"
                            "EEP_DEV_SYS_DEFAULT_WPA3_KEY=wpa3-hidden\n";
    const QString path = station::qpath(QStringLiteral("/media/persistence/PLAEEPROMDATA"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(sim.start(image()));
    ASSERT_TRUE(startMurrik());
    ASSERT_TRUE(murrik->waitForBusName(kService, 20000));

    const QJsonArray writes = sim.requests(21);
    QStringList payloads;
    for (const QJsonValue& v : writes)
        payloads << v.toObject().value(QStringLiteral("payload")).toString();
    EXPECT_EQ(payloads, QStringList({"010003", "090010270000", "07000205", "1200" + QString::fromLatin1(QByteArray(" 12 34\n").toHex().toUpper()),
                                     "2B00" + QString::fromLatin1(QByteArray("NewPuk4567\n").toHex().toUpper()),
                                     "2E00" + QString::fromLatin1(QByteArray("wpa3-hidden\n").toHex().toUpper())}));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(path); }, 10000));
    EXPECT_TRUE(waitFor([] { return property(QStringLiteral("propEepSysSerialNumber")) == QLatin1String("12 34"); }, 10000));
    EXPECT_EQ(verifyPuk(QStringLiteral("NewPuk4567")), QStringLiteral("(uint32 0,)"));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Writing EEP_DEV_SYS_PUK ]"), 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Writing EEP_DEV_SYS_DEFAULT_WPA3_KEY ]"), 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Succesfully registered RPMsg DBus Service]"), 5000));
    for (const QString& line : dlt->lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("NewPuk4567"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("wpa3-hidden"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(QByteArray("NewPuk4567").toHex()), Qt::CaseInsensitive))
            << line.toStdString();
    }
}

} // namespace

#include "daemon_test.moc"

// The CAN side on the user-space bus: once can0 is seen up the heartbeat leaves every
// 1000 ms with its counter stepping 0..7, and HMI_SUPPORT every 100 ms.
TEST_F(MurrikDaemon, CyclicMessagesLeaveOnCan0OnceItIsUp)
{
    stationtest::ScratchRoot canRoot(false);
    stationtest::CanBus bus(canRoot);
    ASSERT_TRUE(bus.started());
    const int tester = stationtest::openRawSocket({{0x0F0, 0x7FF}, {0x230, 0x7FF}});
    ASSERT_GE(tester, 0);
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(sim.start(image()));
    ASSERT_TRUE(startMurrik());
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("[cCanInterfaceChecker]: can0 Interface is up, Stopping the timer]"), 10000));
    // Only frames read as they come count for the timing.
    can_frame stale{};
    while (stationtest::readRecord(tester, &stale, sizeof(stale), 0) == ssize_t(sizeof(stale)))
        ;
    std::vector<int> counters;
    std::vector<qint64> hmiTimes;
    QElapsedTimer clock;
    clock.start();
    while (counters.size() < 4 && clock.elapsed() < 8000) {
        can_frame frame{};
        if (stationtest::readRecord(tester, &frame, sizeof(frame), 500) != ssize_t(sizeof(frame)))
            continue;
        if (frame.can_id == 0x0F0)
            counters.push_back(frame.data[0] & 0x07);
        else if (frame.can_id == 0x230)
            hmiTimes.push_back(clock.elapsed());
    }
    stationcan::close(tester);
    ASSERT_GE(counters.size(), 4u) << murrik->output().toStdString();
    // The job's data is replaced between cycles, so each frame carries the next count.
    int steps = 0;
    for (size_t i = 1; i < counters.size(); ++i)
        steps += counters[i] == (counters[i - 1] + 1) % 8 ? 1 : 0;
    EXPECT_GE(steps, 2) << counters[0] << counters[1] << counters[2] << counters[3];
    ASSERT_GE(hmiTimes.size(), 20u);
    const double period = double(hmiTimes.back() - hmiTimes.front()) / double(hmiTimes.size() - 1);
    EXPECT_NEAR(period, 100.0, 15.0);
}
