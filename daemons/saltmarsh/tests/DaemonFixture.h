#pragma once
// Saltmarsh as a child process on the per-binary private bus, with the real VaultKeeper,
// the stand-in and the peer fakes (co-processor, SECC, ...); its log read from the private
// dlt-daemon.

#include "DltReader.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace saltmarshtest {

inline const QString kSaltmarsh = QStringLiteral("de.tolvik.Saltmarsh");
inline const QString kPmng = QStringLiteral("de.tolvik.PMNG");
inline const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
inline const QString kMeter = QStringLiteral("de.velmorakro.emm");

class SaltmarshDaemon : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        s_standin = new standin::StandinClient();
        ASSERT_TRUE(s_standin->start()) << qPrintable(s_standin->lastError());
        // Saltmarsh is left out of the fakes because the daemon under test has to own that name
        // itself.
        s_fakes = new standin::StandinClient({QStringLiteral("--without"), kSaltmarsh},
                                             QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                             QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(s_fakes->start()) << qPrintable(s_fakes->lastError());
    }
    static void TearDownTestSuite()
    {
        delete s_fakes;
        delete s_standin;
        s_fakes = s_standin = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_standin && s_fakes);
        // What an earlier test persisted must not reach this test's daemon. The persistence
        // directory is put back empty, the statistics directory stays absent.
        QDir(station::qpath(QStringLiteral("/media/persistence/"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/"))));
        QDir(station::qpath(QStringLiteral("/media/statistic"))).removeRecursively();
        // The fakes outlive a test and keep what it stored, so the starting state is set again
        // each time.
        ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
        ASSERT_TRUE(s_fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("ChargeState"), 0));
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, so the log reader and the daemon may not exist
        // here.
        if (HasFailure() && dlt) {
            dlt->readLines();
            for (const QString& line : dlt->lines())
                if (line.contains(QStringLiteral("SMX")))
                    std::fprintf(stderr, "%s\n", qPrintable(line));
        }
        if (daemon)
            daemon->terminate(SIGKILL, 5000);
        daemon.reset();
        // A name still held by the old process could pass for that of the next test's daemon.
        stationtest::waitFor([] { return !stationtest::busNameOwned(kSaltmarsh); }, 5000);
        if (vaultkeeper)
            stopVaultKeeper();
        dlt.reset();
    }

    bool startDaemon()
    {
        daemon = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(QStringLiteral("daemons/saltmarsh/Saltmarsh")));
        return daemon->start();
    }
    bool startVaultKeeper()
    {
        return stationtest::startVaultKeeper(vaultkeeper);
    }
    // Needs a started VaultKeeper. The pointer is cleared so that TearDown does not stop it twice,
    // and the wait lets a test start it again at once.
    void stopVaultKeeper()
    {
        vaultkeeper->terminate(SIGTERM, 10000);
        vaultkeeper.reset();
        stationtest::waitFor([] { return !stationtest::busNameOwned(kPmng); }, 5000);
    }
    // The closing bracket pins the end of the message: "state 1" is looked up as "state 1]", which
    // "state 12]" does not match.
    int logCount(const QString& ending)
    {
        dlt->readLines();
        return dlt->count(ending + QLatin1Char(']'));
    }

    // The external meter's register (Wh) as the stand-in meter publishes it; the test gives the
    // property back as it found it.
    static bool meterReading(double wh)
    {
        // A reading of 1500 becomes [{"sample":1500}].
        const QString text = QStringLiteral(R"([{"sample":%1}])").arg(wh);
        // The property serves a daemon that reads it later, the signal one that is already
        // listening; it is sent only once the property is stored.
        return s_standin->storeProperty(kMeter, QStringLiteral("energyImported"), text)
               && s_standin->emitSignal(kMeter, QStringLiteral("energyImportedChanged"), {text});
    }

    // busctl against the private bus; its standard output.
    static QString busctl(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
        tool.waitForFinished(stationtest::scaled(10000));
        // Only standard output is returned, so a busctl that does not start shows as an empty
        // string.
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    static standin::StandinClient* s_standin;
    static standin::StandinClient* s_fakes;
    std::unique_ptr<logwelltest::DltReader> dlt;
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
};

inline standin::StandinClient* SaltmarshDaemon::s_standin = nullptr;
inline standin::StandinClient* SaltmarshDaemon::s_fakes = nullptr;

} // namespace saltmarshtest
