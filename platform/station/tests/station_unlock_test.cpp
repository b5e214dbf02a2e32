// The CSMS's UnlockConnector on the local run under OCPP 1.6 with a socket lock on the power
// board: the OCPP daemon asks the co-processor daemon to unlock, that one sends the unlock
// request over the CAN bus, and the board's lock opens, which the station answers as "Unlocked".

#include "BoardSeries.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using stationtest::fileText;

const QString kCsms = QStringLiteral("http://127.0.0.1:9000/call/CP0001/");
const QString kIcanService = QStringLiteral("de.Velmora.RPMessage");
const QString kIcanPath = QStringLiteral("/iCanController");
const QString kIcanInterface = QStringLiteral("de.Velmora.RPMsg.iCan");
// The power board's signal of its fitted lock (the configuration in force, 0 none) and the
// states it reports.
constexpr int kLockEquipped = 78;
constexpr uint kLocked = 1;
constexpr uint kUnlocked = 2;

class StationUnlock : public ::testing::Test
{
protected:
    // busctl's reply to a method call ("b true" and the like).
    std::string call(const QString& service, const QString& path, const QString& interface, const QStringList& rest)
    {
        return stationtest::commandOutput(QStringLiteral("busctl"),
                                          QStringList{QStringLiteral("--address=") + station.bus, QStringLiteral("call"),
                                                      service, path, interface}
                                              + rest)
            .trimmed()
            .toStdString();
    }
    uint icanValue(const char* property)
    {
        return uint(stationtest::busProperty(station.bus, kIcanService, kIcanPath, kIcanInterface, QLatin1String(property))
                        .toInt(-1));
    }
    uint lockState() { return icanValue("propIcanSocketoutletLockState"); }

    stationtest::LocalRun station{{QStringLiteral("--ocpp-version"), QStringLiteral("1.6")}};
};

TEST_F(StationUnlock, TheCsmsUnlockReachesThePowerBoardAsAnUnlock)
{
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString csmsLog = station.root + QStringLiteral("/csms.log");
    ASSERT_TRUE(stationtest::waitFor([&] { return fileText(csmsLog).contains(QLatin1String(" CONFIGURED ")); }, 60000))
        << fileText(csmsLog).toStdString();

    // The local run's board has no lock; this one is fitted with one, locked.
    ASSERT_EQ(call(QStringLiteral("station.sim.PowerBoard"), QStringLiteral("/"), QStringLiteral("station.sim.PowerBoard"),
                   {QStringLiteral("SetSignal"), QStringLiteral("ut"), QString::number(kLockEquipped), QStringLiteral("1")}),
              "b true");
    ASSERT_TRUE(stationtest::waitFor([&] { return icanValue("propIcanSocketLockConfig") == 1 && lockState() == kUnlocked; },
                                     30000))
        << "lock configuration " << icanValue("propIcanSocketLockConfig") << ", state " << lockState();
    ASSERT_EQ(call(kIcanService, kIcanPath, kIcanInterface,
                   {QStringLiteral("methLockUnlockConnector"), QStringLiteral("b"), QStringLiteral("true")}),
              "b true");
    ASSERT_TRUE(stationtest::waitFor([&] { return lockState() == kLocked; }, 30000)) << "state " << lockState();

    // The answer waits for the board's report of its lock; the CSMS waits up to its 30 s.
    const QString answer = stationtest::inLocalRun(station.root,
                                                   {QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-X"),
                                                    QStringLiteral("POST"), QStringLiteral("-d"),
                                                    QStringLiteral(R"({"connectorId":1})"),
                                                    kCsms + QStringLiteral("UnlockConnector")},
                                                   60000);
    EXPECT_EQ(QJsonDocument::fromJson(answer.toUtf8()).object().value(QStringLiteral("status")).toString().toStdString(),
              "Unlocked")
        << answer.toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return lockState() == kUnlocked; }, 30000)) << "state " << lockState();
}

} // namespace
