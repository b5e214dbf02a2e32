// Calderan killed with SIGKILL at random moments while clients change its trust store or the
// connected energy manager's settings: every change the daemon announced or answered is in the
// persistency daemon afterwards, the stored texts always parse, and the restarted daemon shows
// what is stored. The seed is printed; STATION_KILL_SEED
// repeats a run. The SHIP server binds its fixed port: the binary has its own network namespace.
#include "ProcessRig.h"

#include "ship/TrustStore.h"

#include "clients/hems/HemsDbusInterface.h"
#include "clients/hems/HemsShipDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/KillLoop.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

using namespace shiptest;

namespace {

const QString& kService = kHemsService;

// The "id.ski" names of a device list, or of a stored list whose entries hold every key of
// `complete`, the name in `nameKey` and, for pending entries, the SKI in `skiKey`. False when
// the text is neither empty nor such an array.
bool namesOf(const QString& text, const QString& nameKey, const QString& skiKey, QSet<QString>& names,
             const QStringList& complete = {})
{
    names.clear();
    if (text.isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return false;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        for (const QString& key : complete)
            if (!object.contains(key))
                return false;
        if (!object.value(nameKey).isString() || (!skiKey.isEmpty() && !object.value(skiKey).isString()))
            return false;
        names.insert(skiKey.isEmpty() ? object.value(nameKey).toString()
                                      : object.value(nameKey).toString() + QLatin1Char('.') + object.value(skiKey).toString());
    }
    return true;
}

QSet<QString> deviceList(const QString& text)
{
    QSet<QString> names;
    EXPECT_TRUE(namesOf(text, QStringLiteral("id"), QStringLiteral("ski"), names)) << qPrintable(text);
    return names;
}

class CalderanKill : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { startProcessPeers(troubleCodes, fakes); }
    static void TearDownTestSuite() { stopProcessPeers(troubleCodes, fakes); }

    void SetUp() override
    {
        ASSERT_TRUE(fakes && troubleCodes);
        ASSERT_NO_FATAL_FAILURE(freshProcessRoot(*fakes));
        vault = std::make_unique<Vault>();
        ASSERT_TRUE(vault->start());
        seed = stationtest::killSeed();
        RecordProperty("seed", std::to_string(seed));
    }
    void TearDown() override
    {
        if (daemon)
            daemon->terminate(SIGKILL, stationtest::kKilledExitMs);
        daemon.reset();
        stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
        vault.reset();
    }

    bool startDaemon()
    {
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/calderan/Calderan")));
        daemon->addEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket"));
        return daemon->start() && daemon->waitForBusName(kService, 30000);
    }
    void kill()
    {
        ASSERT_EQ(daemon->terminate(SIGKILL, stationtest::kKilledExitMs), 128 + SIGKILL) << "the killed daemon did not end";
        daemon.reset();
        ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000));
    }

    static stationtest::TroubleCodeDaemons* troubleCodes;
    static standin::StandinClient* fakes;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    unsigned seed = 0;
};

stationtest::TroubleCodeDaemons* CalderanKill::troubleCodes = nullptr;
standin::StandinClient* CalderanKill::fakes = nullptr;

// What the persistency daemon holds for the trust store, read with the daemon down.
struct Stored
{
    QSet<QString> trusted;
    QSet<QString> pending;
    QSet<QString> all() const { return trusted + pending; }
};

TEST_F(CalderanKill, AnnouncedTrustStoreChangesSurviveAKillAtAnyMoment)
{
    std::mt19937 random(seed);
    const QSslCertificate certificate(credentials("hems-a").certificatePem, QSsl::Pem);
    int serial = 0;
    // Paired energy managers and requested ones, added as pairing would while the daemon is
    // down, so that every round has something to remove.
    const auto topUp = [&](Stored& stored) {
        TrustStore store(vault->client());
        store.read();
        while (stored.trusted.size() < 6) {
            ++serial;
            const QString name = QStringLiteral("HEMS-%1.%2").arg(serial).arg(serial * 7919, 40, 16, QLatin1Char('0'));
            ASSERT_TRUE(store.addToTrustStore(name, certificate, TrustLevel{1, 0, 8}));
            stored.trusted.insert(name);
        }
        while (stored.pending.size() < 3) {
            ++serial;
            const QString ski = QStringLiteral("%1").arg(serial * 104729, 40, 16, QLatin1Char('0'));
            ASSERT_TRUE(store.addPendingEntry(ski, QStringLiteral("HEMS-%1").arg(serial)));
            stored.pending.insert(QStringLiteral("HEMS-%1.").arg(serial) + ski);
        }
        ASSERT_TRUE(store.write());
    };
    const auto readStored = [&](Stored& stored) {
        const auto trusted = vault->readFromOutside(QStringLiteral("trustStore"));
        const auto pending = vault->readFromOutside(QStringLiteral("pendingTrustStore"));
        ASSERT_EQ(trusted.first, 1);
        ASSERT_EQ(pending.first, 1);
        // Whole texts only: each one empty or a list that parses with every entry complete.
        ASSERT_TRUE(namesOf(trusted.second, QStringLiteral("Name"), QString(), stored.trusted,
                            {QStringLiteral("Certificate"), QStringLiteral("TrustLevel"), QStringLiteral("SecondFactor"),
                             QStringLiteral("PkiTrustLevel")}))
            << qPrintable(trusted.second);
        ASSERT_TRUE(namesOf(pending.second, QStringLiteral("Name"), QStringLiteral("SKI"), stored.pending))
            << qPrintable(pending.second);
    };

    Stored stored;
    ASSERT_NO_FATAL_FAILURE(topUp(stored));
    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-kill-test"));
    const int rounds = 14;
    int acknowledgedTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << " seed " << seed);
        ASSERT_TRUE(startDaemon()) << qPrintable(daemon->output());
        HemsShipDbusInterface ship(kService, QStringLiteral("/ShipController"), bus);
        // The restarted daemon shows what is stored.
        EXPECT_EQ(deviceList(ship.json_trustStoreDeviceList()), stored.all());

        QList<QSet<QString>> announced;
        QObject::connect(&ship, &HemsShipDbusInterface::trustStoreDeviceListChanged,
                         [&](const QString& list) { announced << deviceList(list); });
        // Two to five removals, now and then a clearing, a few milliseconds apart; the kill
        // comes at any moment from before the first request to after the last one's work.
        QStringList removals;
        const bool clearing = random() % 6 == 0;
        const QSet<QString> present = stored.all();
        QStringList candidates(present.begin(), present.end());
        candidates.sort(); // the seed alone decides
        for (int i = 2 + int(random() % 4); i > 0; --i)
            removals << candidates.at(int(random() % unsigned(candidates.size())));
        const int killAtMs = int(random() % unsigned(12 * removals.size()));
        QElapsedTimer clock;
        clock.start();
        int next = 0;
        int gapMs = 0;
        while (clock.elapsed() < killAtMs) {
            if (next < removals.size() && clock.elapsed() >= gapMs) {
                ship.removeDeviceFromTrustStore(removals.at(next++));
                if (next == removals.size() && clearing)
                    ship.clearTrustStore();
                gapMs = int(clock.elapsed()) + int(random() % 8);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ASSERT_NO_FATAL_FAILURE(kill());
        // Announcements already on their way arrive before the answer to a later call.
        stationtest::busNameOwned(kService);
        QCoreApplication::processEvents();

        Stored now;
        ASSERT_NO_FATAL_FAILURE(readStored(now));
        for (const QString& name : qAsConst(removals).mid(0, next)) {
            bool acknowledged = false;
            for (const QSet<QString>& list : qAsConst(announced))
                acknowledged = acknowledged || !list.contains(name);
            if (acknowledged) {
                ++acknowledgedTotal;
                EXPECT_FALSE(now.all().contains(name)) << "announced as removed, back after the kill: " << qPrintable(name);
            }
        }
        const bool clearRequested = clearing && next == removals.size();
        bool cleared = false;
        for (const QSet<QString>& list : qAsConst(announced))
            cleared = cleared || (clearRequested && (list & stored.trusted).isEmpty());
        if (cleared)
            EXPECT_TRUE(now.trusted.isEmpty()) << "announced as cleared, entries back after the kill";
        // What no request touched stays.
        QSet<QString> untouched = stored.all();
        for (int i = 0; i < next; ++i)
            untouched.remove(removals.at(i));
        if (clearRequested)
            untouched -= stored.trusted;
        EXPECT_TRUE((now.all() & untouched) == untouched) << "an entry no request touched is gone";
        EXPECT_TRUE((now.all() - stored.all()).isEmpty()) << "an entry appeared";
        stored = now;
        ASSERT_NO_FATAL_FAILURE(topUp(stored));
    }
    std::printf("%d of the removals were announced before the kill\n", acknowledgedTotal);
    EXPECT_GT(acknowledgedTotal, 0);
}

TEST_F(CalderanKill, AnsweredSettingsOfTheConnectedEnergyManagerSurviveAKillAtAnyMoment)
{
    std::mt19937 random(seed);
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const eebustest::PemCredentials peer = eebustest::makePemCredentials(directory.path().toStdString(), "peer");
    ASSERT_FALSE(peer.ski.empty());
    ASSERT_NO_FATAL_FAILURE(trustEnergyManager(*vault, peer));
    const QString key = QStringLiteral("ski_") + QString::fromStdString(peer.ski).toLower();
    const QStringList names{QStringLiteral("AvailLC"), QStringLiteral("AvailSC"), QStringLiteral("AvailCC")};
    // Nothing stored: the defaults allow all three.
    QMap<QString, bool> answered{{names[0], true}, {names[1], true}, {names[2], true}};
    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-kill-settings"));
    int answeredTotal = 0;
    for (int round = 0; round < 7; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << " seed " << seed);
        ASSERT_TRUE(startDaemon()) << qPrintable(daemon->output());
        // Once it read the device, the energy manager is the connected one.
        std::unique_ptr<eebustest::ShipPeer> energyManager = connectEnergyManager(peer);
        ASSERT_TRUE(energyManager) << "the energy manager never read the device";
        HemsDbusInterface hems(kService, QStringLiteral("/"), bus);
        const auto read = [&](const QString& name) {
            return name == names[0] ? hems.loadControlAvailable()
                                    : name == names[1] ? hems.selfConsumptionAvailable() : hems.coordinatedChargingAvailable();
        };
        // The restarted daemon uses what is stored.
        for (const QString& name : names)
            EXPECT_EQ(read(name), answered.value(name)) << qPrintable(name);

        // Settings flipped one after the other, each answered before the next; the kill comes
        // from another thread at any moment of the series.
        const pid_t pid = daemon->pid();
        const int killAtMs = int(random() % 80);
        std::thread killer([pid, killAtMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAtMs));
            stationtest::signalChild(pid, SIGKILL);
        });
        QString inFlight;
        while (daemon->waitForExit(0) == -2) {
            inFlight = names.at(int(random() % 3));
            const bool value = !answered.value(inFlight);
            if (inFlight == names[0])
                hems.setLoadControlAvailable(value);
            else if (inFlight == names[1])
                hems.setSelfConsumptionAvailable(value);
            else
                hems.setCoordinatedChargingAvailable(value);
            if (quorra::lastPropertyError().isValid())
                break;
            answered[inFlight] = value;
            ++answeredTotal;
            inFlight.clear();
        }
        killer.join();
        ASSERT_NO_FATAL_FAILURE(kill());
        energyManager.reset();

        // One whole object, with every answered value; only the one write that went
        // unanswered may have landed or not.
        const auto stored = vault->readFromOutside(key);
        if (stored.first != 1) {
            // Never written yet: nothing was answered either.
            EXPECT_EQ(answeredTotal, 0) << qPrintable(key);
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(stored.second.toUtf8());
        ASSERT_TRUE(document.isObject()) << qPrintable(stored.second);
        for (const QString& name : names) {
            const bool value = document.object().value(name).toString() == QLatin1String("1");
            if (name == inFlight && value != answered.value(name))
                answered[name] = value;
            EXPECT_EQ(value, answered.value(name)) << "answered " << qPrintable(name) << " lost: " << qPrintable(stored.second);
        }
    }
    std::printf("%d settings were answered before the kills\n", answeredTotal);
    EXPECT_GT(answeredTotal, 0);
}

} // namespace
