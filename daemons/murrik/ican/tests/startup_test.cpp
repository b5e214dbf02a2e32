// Murrik started as on the station against the co-processor simulator, the user-space CAN
// bus and the power-board simulator; busctl, python-can and DLT as the outside observers.

#include "DltReader.h"
#include "link/tests/SimImage.h"
#include "BusTools.h"
#include "link/tests/ToolRun.h"
#include "m4sim/M4SimClient.h"
#include "station/runtime.h"
#include "stationtest/CanBus.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

#include <gtest/gtest.h>

#include <memory>

namespace {

using stationtest::waitFor;

using icantest::busctl;
using icantest::icanProperty;
using icantest::kService;

const QString kPuk = QStringLiteral("Puk7Secret");
const QString kWpa = QStringLiteral("wpa3-Secret-Key");

bool icanRegistered()
{
    return busctl({QStringLiteral("introspect"), kService, QStringLiteral("/iCanController")})
        .contains(QLatin1String("de.Velmora.RPMsg.iCan"));
}

class IcanStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
    }

    void TearDown() override
    {
        if (murrik)
            murrik->terminate(SIGKILL);
        murrik.reset();
        waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
        if (powerboard)
            powerboard->terminate();
        powerboard.reset();
        sim.stop();
        QFile::remove(station::qpath(QStringLiteral("/Version.txt")));
    }

    static void versionFile(const QByteArray& content)
    {
        QFile out(station::qpath(QStringLiteral("/Version.txt")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

    // Every EEPROM item, the identity bytes, the PUK and the WPA3 key.
    static QString image()
    {
        QList<int> numbers;
        for (int i = 1; i <= 53; ++i)
            numbers << i;
        QMap<int, QByteArray> items = m4ImageItems(numbers);
        items.insert(43, kPuk.toLatin1());
        items.insert(46, kWpa.toLatin1());
        return writeM4Image(items, QStringLiteral("ican-image.json"));
    }

    bool startPowerBoard()
    {
        powerboard = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("platform/sim/powerboard/powerboard")));
        return powerboard->start() && powerboard->waitForBusName(QStringLiteral("station.sim.PowerBoard"));
    }

    bool startMurrik()
    {
        murrik = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        return murrik->start();
    }

    void expectNoSecretLogged()
    {
        for (const QString& line : dlt->lines()) {
            for (const QString& secret : {kPuk, kWpa}) {
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
                EXPECT_FALSE(line.contains(QLatin1String(secret.toLatin1().toHex()), Qt::CaseInsensitive))
                    << line.toStdString();
            }
        }
    }

    m4sim::M4SimClient sim;
    std::unique_ptr<stationtest::DaemonRunner> powerboard;
    std::unique_ptr<stationtest::DaemonRunner> murrik;
    std::unique_ptr<logwelltest::DltReader> dlt;
};

TEST_F(IcanStartup, HandshakeRegistersTheInterfaceAndTellsTheBoardsWhoItIs)
{
    stationtest::ScratchRoot canRoot(false);
    stationtest::CanBus bus(canRoot);
    ASSERT_TRUE(bus.started());
    versionFile("build 7\nK0415\n1.2.3\n");
    ASSERT_TRUE(startPowerBoard());
    ASSERT_TRUE(sim.start(image()));

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("MURRIK_IDENT_MONITOR"), QString::number(bus.socketcandPort())});
    ASSERT_TRUE(waitFor([&] { return python.canReadLine() || python.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(python.readLine().trimmed(), QByteArray("ready")) << python.readAllStandardError().toStdString();

    ASSERT_TRUE(startMurrik());
    EXPECT_TRUE(waitFor(icanRegistered, 10000)) << murrik->output().toStdString();
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("iCan Handshake is done]"), 5000));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("Registered iCanController on DBus]"), 5000));
    // The data source's address, under both of its start-up labels.
    for (const char* label : {"_pIcanDiagnostic", "diag"}) {
        const QRegularExpression line(QStringLiteral("[ :]%1 = +0x[0-9a-f]+\\]$").arg(QLatin1String(label)));
        EXPECT_EQ(dlt->lines().filter(line).size(), 1) << label;
    }

    // The co-processor got the version file's second line.
    const QJsonArray requests = sim.requests(46);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().toObject().value(QStringLiteral("payload")).toString(), QStringLiteral("4B30343135"));

    // The power board got Ident_SW and Ident_HW as packed.
    ASSERT_TRUE(waitFor([&] { return python.state() == QProcess::NotRunning; }, 25000));
    const QString frames = QString::fromUtf8(python.readAllStandardOutput());
    EXPECT_EQ(python.exitCode(), 0) << frames.toStdString() << python.readAllStandardError().toStdString();
    EXPECT_TRUE(frames.contains(QLatin1String("200 034b100030343135"))) << frames.toStdString();
    EXPECT_TRUE(frames.contains(QLatin1String("208 0605040302010a"))) << frames.toStdString();

    const QString kom = icanProperty(QStringLiteral("propjIcanKomIdentSW"));
    EXPECT_TRUE(kom.contains(QLatin1String("\n    \"SwVerChar1\": \"K\",\n"))) << kom.toStdString();
    const QJsonObject komObject = QJsonDocument::fromJson(kom.toUtf8()).object();
    EXPECT_EQ(komObject.value("ICanProtGen").toInt(), 3);
    EXPECT_EQ(komObject.value("ICanProtVer").toInt(), 16);
    EXPECT_EQ(icanProperty(QStringLiteral("oemSWVersion")), QStringLiteral("K0415"));
    EXPECT_EQ(icanProperty(QStringLiteral("localLatestVersion")), QStringLiteral("1.2.3"));
    EXPECT_EQ(icanProperty(QStringLiteral("propM4SwVersion")), QStringLiteral("1.2.3"));
    EXPECT_EQ(icanProperty(QStringLiteral("propIcanIsInitialized")), QStringLiteral("true"));
    const QJsonObject pwr = QJsonDocument::fromJson(icanProperty(QStringLiteral("propjIcanPwrIdentSW")).toUtf8()).object();
    EXPECT_EQ(pwr.size(), 7);

    // Thirty refused software versions show the power board as faulty.
    sim.scriptSwVersionStatus(QString(QStringLiteral("E2")).repeated(60));
    for (int i = 0; i < 30; ++i)
        sim.injectMessage(47, QStringLiteral("010203030F00E2"));
    EXPECT_TRUE(waitFor([] { return icanProperty(QStringLiteral("propIcanStateEVSE")) == QLatin1String("15"); }, 5000));
    EXPECT_EQ(icanProperty(QStringLiteral("propIcanStateSystem")), QStringLiteral("4"));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("M4 SW_VERSION_CONF failed. 1.2 status E2]"), 5000));

    EXPECT_EQ(dlt->count(QStringLiteral("iCan Handshake is done]")), 1);
    EXPECT_TRUE(murrik->isRunning());
    expectNoSecretLogged();
}

TEST_F(IcanStartup, UndecodableVersionStopsTheHandshakeAtStepTwo)
{
    versionFile("build 7\n0000\n");
    ASSERT_TRUE(sim.start(image()));
    ASSERT_TRUE(startMurrik());
    ASSERT_TRUE(waitFor([this] { return !sim.requests(46).isEmpty(); }, 10000));
    EXPECT_EQ(sim.requests(46).first().toObject().value(QStringLiteral("payload")).toString(),
              QStringLiteral("3030303030"));
    // Each second the step is tried again; the step line stands and is repeated after 4 s.
    const QString warning = QStringLiteral("[ciCanApplication]: Sending ICAN_KOM_m_Ident_SW KOM_s_SW_VER_Char1 not ready yet]");
    const QString step = QStringLiteral("[RPMSGLOGKEY_INI_STATE]: Initialization Did not finished yet 2]");
    ASSERT_TRUE(dlt->waitForLine(step, 10000));
    const int first = dlt->indexOf(step);
    EXPECT_TRUE(dlt->waitForLine(step, 8000, first + 1));
    EXPECT_GE(dlt->count(warning), 4);
    EXPECT_FALSE(icanRegistered());
    EXPECT_TRUE(murrik->isRunning());
    expectNoSecretLogged();
}

} // namespace
