// Saltmarsh killed with SIGKILL during a session the SECC drives, and started again: a session
// the SECC still runs goes on as one history line with its own start, meter start and energy,
// whether it was killed in the session's first seconds (before its first period) or later, and
// with its card when the authorization ended meanwhile; one that ended while the daemon was down,
// that another session followed or whose SECC started again meanwhile, is written with its end:
// the SECC's figures while it still holds them, otherwise the kept ones with the energy the meter
// counted to the end; the next session is a line of its own.
#include "DaemonFixture.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "station/runtime.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

using saltmarshtest::kICan;
using saltmarshtest::kSaltmarsh;

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kCard = QStringLiteral(R"({"Cause":2,"Token":"04A1","PicUri":""})");
const QString kNoCard = QStringLiteral(R"({"Cause":0,"Token":"","PicUri":""})");

// The data lines of one session in "history_v2.csv", each split into its fields.
QList<QStringList> linesOf(int sessionId)
{
    QFile file(station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv")));
    QList<QStringList> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(QByteArray::number(sessionId) + ';'))
            lines << QString::fromUtf8(line).split(QLatin1Char(';'));
    return lines;
}

QDateTime isoTime(QString text) { return QDateTime::fromString(text.remove(QLatin1Char('"')), Qt::ISODate); }

// A start as the history gives it (whole seconds) against the moment the SECC's session began.
bool within1s(const QDateTime& shown, const QDateTime& began) { return shown.isValid() && std::abs(shown.msecsTo(began)) <= 1000; }

class SaltmarshRestart : public saltmarshtest::SaltmarshDaemon
{
protected:
    void SetUp() override
    {
        SaltmarshDaemon::SetUp();
        // An external meter, so that the line's meter start shows where the session began.
        ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor":2})")));
        ASSERT_TRUE(meterReading(2000));
        ASSERT_TRUE(scc(QStringLiteral("ActiveSession"), 0));
        ASSERT_TRUE(scc(QStringLiteral("propSessionEnergy"), 0.0));
        ASSERT_TRUE(scc(QStringLiteral("propChargeSessionTimeCharged"), 0));
        ASSERT_TRUE(s_fakes->storeProperty(kPermira, QStringLiteral("authInfo"), kCard));
        ASSERT_TRUE(startVaultKeeper());
        ASSERT_TRUE(stationtest::waitFor([&] { return vault.registerApp(QStringLiteral("Saltmarsh")); }, 5000));
    }
    void TearDown() override
    {
        SaltmarshDaemon::TearDown();
        ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral("{}")));
        ASSERT_TRUE(s_fakes->storeProperty(kPermira, QStringLiteral("authInfo"), kNoCard));
    }

    static bool scc(const QString& property, const QVariant& value) { return s_fakes->storeProperty(kScc, property, value); }
    // The SECC's state as it announces it, its property set first as the SECC does.
    static bool state(int value)
    {
        return scc(QStringLiteral("ChargeState"), value)
               && s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {value});
    }
    static bool session(int id)
    {
        return scc(QStringLiteral("ActiveSession"), id)
               && s_fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("ActiveSession")});
    }
    static bool energy(double wh)
    {
        return scc(QStringLiteral("propSessionEnergy"), wh)
               && s_fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {wh});
    }
    // Log lines holding the text.
    int logged(const QString& text)
    {
        dlt->readLines();
        int n = 0;
        for (const QString& line : dlt->lines())
            n += line.contains(text);
        return n;
    }
    int resumed(int sessionId) { return logged(QStringLiteral("[ChargeStatisticHistory] Resume running session %1 ").arg(sessionId)); }
    // A new run of the daemon, its readers through their first reads, the meter's among them.
    bool start(int runs)
    {
        const QString meter = QStringLiteral("[cDBEnergyMeterSync] energyMeterValue:");
        const int readings = logged(meter);
        return startDaemon() && daemon->waitForBusName(kSaltmarsh, 10000)
               && stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == runs; }, 5000)
               && stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBICanSync] Use external metering")) == runs; }, 5000)
               && stationtest::waitFor([&] { return logged(meter) > readings; }, 5000);
    }
    bool kill()
    {
        const bool killed = daemon->terminate(SIGKILL, 5000) == 128 + SIGKILL;
        daemon.reset();
        return killed && stationtest::waitFor([] { return !stationtest::busNameOwned(kSaltmarsh); }, 5000);
    }
    // The running session persistency holds, as its line.
    QStringList kept()
    {
        QString line;
        return vault.read(QStringLiteral("tempChargingSession"), line, QString()) ? line.trimmed().split(QLatin1Char(';'))
                                                                                   : QStringList();
    }
    QJsonObject published(const QString& property)
    {
        const QString text = saltmarshtest::SaltmarshDaemon::busctl({"--json=short", "get-property", kSaltmarsh, "/", kSaltmarsh, property});
        return QJsonDocument::fromJson(QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("data")).toString().toUtf8())
            .object();
    }
    QJsonObject historyEntry(int sessionId)
    {
        const QString text = saltmarshtest::SaltmarshDaemon::busctl({"--json=short", "get-property", kSaltmarsh, "/", kSaltmarsh, "chargingHistory"});
        const QJsonArray history =
            QJsonDocument::fromJson(QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("data")).toString().toUtf8()).array();
        for (const QJsonValue& entry : history)
            if (entry.toObject().value(QLatin1String("id")).toString() == QString::number(sessionId))
                return entry.toObject();
        return {};
    }

    QDBusConnection bus{station::connectPrivateBus(QStringLiteral("saltmarsh-restart-vault"))};
    PersistencyDbusInterface proxy{saltmarshtest::kPmng, QStringLiteral("/"), bus};
    cBusLink link{proxy};
    PersClient::VaultClient vault{link};
};

TEST_F(SaltmarshRestart, ARunningSessionStaysOneLineAndOneThatEndedWhileDownIsWrittenWithItsEnd)
{
    // What the SECC holds at the restart of a session that ended while the daemon was down.
    enum class After { Ended, Next, SeccRestarted };
    struct Case
    {
        const char* what;
        int kills;         // SIGKILLs of the daemon within the session
        bool ended;        // the SECC's session ended while the daemon was down
        After after = After::Ended;
        int killAtMs = -1; // killed this long after the session began, before its first period;
                           // -1: once the first period has kept it
        bool cardGone = false; // the authorization ended while the daemon was down
    };
    const Case cases[] = {
        {"restart mid-session", 1, false},
        {"restart twice in one session", 2, false},
        {"the session ended while the daemon was down", 1, true, After::Ended},
        {"a new session started while the daemon was down", 1, true, After::Next},
        {"the SECC started again while the daemon was down", 1, true, After::SeccRestarted},
        {"killed as the session begins", 1, false, After::Ended, 0},
        {"killed 3 s into the session", 1, false, After::Ended, 3000},
        {"killed 8 s into the session, and again at once", 2, false, After::Ended, 8000},
        {"the authorization ended while the daemon was down", 1, false, After::Ended, -1, true},
    };
    int runs = 0;
    int sessionId = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool next = c.ended && c.after == After::Next;
        const int id = ++sessionId;
        const int resumedBefore = resumed(id);
        ASSERT_TRUE(meterReading(2000));
        ASSERT_TRUE(start(++runs));
        ASSERT_TRUE(session(id));
        ASSERT_TRUE(energy(0));
        const bool early = c.killAtMs >= 0;
        QElapsedTimer sinceBegan;
        sinceBegan.start();
        const QDateTime began = QDateTime::currentDateTime();
        ASSERT_TRUE(state(5));
        if (early) {
            // Kept as soon as the daemon has taken the session's start, long before its first
            // period (10 s); killed then, or seconds later: the moment of the kill is the case.
            ASSERT_TRUE(stationtest::waitFor([&] { return kept().value(0) == QString::number(id); }, 3000))
                << kept().join(QLatin1Char(';')).toStdString();
            ASSERT_TRUE(stationtest::waitFor([&] { return sinceBegan.elapsed() >= c.killAtMs; }, c.killAtMs + 1000));
        } else {
            ASSERT_TRUE(energy(55));
            // The first period (10 s) keeps the session in persistency with its energy by then.
            ASSERT_TRUE(stationtest::waitFor([&] {
                return sinceBegan.elapsed() > 10500 && kept().value(0) == QString::number(id) && kept().value(4) == QLatin1String("55");
            }, 15000)) << kept().join(QLatin1Char(';')).toStdString();
        }
        const QDateTime started = isoTime(published(QStringLiteral("chargingSession")).value(QLatin1String("startDateTime")).toString());
        ASSERT_TRUE(within1s(started, began)) << started.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(isoTime(kept().value(1)), started);
        EXPECT_EQ(kept().value(2), QLatin1String("2")) << "meter start in kWh";
        const QString keptDuration = kept().value(5);

        // Each start of a collection, whichever way the daemon comes to it.
        const QString collects = QStringLiteral("ChargeStatisticHistory::_startChargeDataCollection()");
        const int collectionsBefore = logged(collects);
        for (int k = 0; k < c.kills; ++k) {
            ASSERT_TRUE(kill());
            if (k + 1 == c.kills && c.ended) {
                // The session charged 80 Wh in all and ended: an SECC that ended it holds its
                // energy and time charged (until the next plug-in), one that started again
                // holds nothing of it, and a next session's energy is on the meter as well.
                const double energy = c.after == After::Next ? 3.0 : c.after == After::Ended ? 80.0 : -1.0;
                ASSERT_TRUE(scc(QStringLiteral("ChargeState"), next ? 5 : 0));
                ASSERT_TRUE(scc(QStringLiteral("ActiveSession"), next ? id + 100 : 0));
                ASSERT_TRUE(scc(QStringLiteral("propSessionEnergy"), energy));
                ASSERT_TRUE(scc(QStringLiteral("propChargeSessionTimeCharged"), c.after == After::Ended ? 42 : 0));
                ASSERT_TRUE(meterReading(next ? 2083 : 2080));
            } else {
                // The SECC charged on meanwhile, the meter with it.
                const double wh = (early ? 3.5 : 120.0) + k;
                ASSERT_TRUE(scc(QStringLiteral("propSessionEnergy"), wh));
                ASSERT_TRUE(meterReading(2000 + wh));
            }
            if (c.cardGone)
                ASSERT_TRUE(s_fakes->storeProperty(kPermira, QStringLiteral("authInfo"), kNoCard));
            ASSERT_TRUE(start(++runs));
            if (c.ended)
                continue;
            // Resumed with its own start and meter start, at the SECC's energy; a second kill
            // comes before the next period, so the line kept before the first one serves both
            // restarts.
            ASSERT_TRUE(stationtest::waitFor([&] { return resumed(id) == resumedBefore + k + 1; }, 5000));
            EXPECT_TRUE(linesOf(id).isEmpty()) << "no line while the session runs";
            const double wh = (early ? 3.5 : 120.0) + k;
            EXPECT_TRUE(stationtest::waitFor([&] {
                const QJsonObject session = published(QStringLiteral("chargingSession"));
                return session.value(QLatin1String("energyConsumption")).toDouble() == wh
                       && isoTime(session.value(QLatin1String("startDateTime")).toString()) == started;
            }, 5000)) << QJsonDocument(published(QStringLiteral("chargingSession"))).toJson().toStdString();
            EXPECT_EQ(kept().value(2), QLatin1String("2"));
        }

        if (!c.ended) {
            // Counted from here: the cases before logged the same reading.
            const QString reading = QStringLiteral("[cDBEnergyMeterSync] energyMeterValue: 2185.4");
            const int readingsBefore = logCount(reading);
            ASSERT_TRUE(meterReading(2185.4));
            ASSERT_TRUE(stationtest::waitFor([&] { return logCount(reading) > readingsBefore; }, 5000));
            ASSERT_TRUE(energy(185.4));
            ASSERT_TRUE(state(0));
            ASSERT_TRUE(stationtest::waitFor([&] { return linesOf(id).size() == 1; }, 5000));
            const QStringList line = linesOf(id).value(0);
            EXPECT_EQ(isoTime(line.value(1)), started) << line.join(QLatin1Char(';')).toStdString();
            EXPECT_EQ(line.value(2), QLatin1String("2"));
            EXPECT_EQ(line.value(3), QLatin1String("2.1854"));
            EXPECT_EQ(line.value(4), QLatin1String("185.4"));
            EXPECT_NEAR((line.value(3).toDouble() - line.value(2).toDouble()) * 1000, line.value(4).toDouble(), 0.5);
            EXPECT_EQ(line.value(6), QLatin1String("\"RFID\"")) << line.join(QLatin1Char(';')).toStdString();
            EXPECT_EQ(line.value(7), QLatin1String("\"04A1\"")) << line.join(QLatin1Char(';')).toStdString();
            QJsonObject entry;
            EXPECT_TRUE(stationtest::waitFor([&] { return !(entry = historyEntry(id)).isEmpty(); }, 5000));
            EXPECT_DOUBLE_EQ(entry.value(QLatin1String("energyConsumption")).toDouble(), 185.4);
            EXPECT_EQ(isoTime(entry.value(QLatin1String("startDateTime")).toString()), isoTime(line.value(1)));
        } else {
            // Written with its start and card as kept, its end as the SECC or the meter tell it,
            // and published with the history.
            ASSERT_TRUE(stationtest::waitFor([&] { return linesOf(id).size() == 1; }, 5000));
            const QStringList line = linesOf(id).value(0);
            const std::string shown = line.join(QLatin1Char(';')).toStdString();
            EXPECT_EQ(isoTime(line.value(1)), started) << shown;
            EXPECT_EQ(line.value(2), QLatin1String("2")) << shown;
            EXPECT_EQ(line.value(3), QLatin1String("2.08")) << shown;
            EXPECT_EQ(line.value(4), QLatin1String("80")) << shown;
            EXPECT_EQ(line.value(5), c.after == After::Ended ? QStringLiteral("42") : keptDuration) << shown;
            EXPECT_EQ(line.value(6), QLatin1String("\"RFID\"")) << shown;
            EXPECT_EQ(line.value(7), QLatin1String("\"04A1\"")) << shown;
            EXPECT_TRUE(stationtest::waitFor([&] { return !historyEntry(id).isEmpty(); }, 5000));
            EXPECT_EQ(resumed(id), resumedBefore);
            EXPECT_EQ(logged(QStringLiteral("[ChargeStatisticHistory] Session %1 ended while the daemon was down").arg(id)), 1);
            if (next) {
                // The SECC's running session is a new one from the restart on: collected from the
                // start-up's look at the SECC, or from its state as the reader takes it first,
                // whichever comes first.
                const int next = id + 100;
                ASSERT_TRUE(stationtest::waitFor([&] { return logged(collects) == collectionsBefore + 1; }, 5000))
                    << logged(collects) << " collections, " << collectionsBefore << " before";
                ASSERT_TRUE(energy(7));
                ASSERT_TRUE(state(0));
                ASSERT_TRUE(stationtest::waitFor([&] { return linesOf(next).size() == 1; }, 5000));
                EXPECT_EQ(linesOf(next).value(0).value(4), QLatin1String("7"));
                EXPECT_GT(isoTime(linesOf(next).value(0).value(1)), started)
                    << linesOf(next).value(0).join(QLatin1Char(';')).toStdString() << " after " << started.toString(Qt::ISODate).toStdString();
            }
        }
        EXPECT_EQ(linesOf(id).size(), 1);
        // Whatever the next start finds, it adds no line of this session.
        ASSERT_TRUE(kill());
        ASSERT_TRUE(scc(QStringLiteral("ChargeState"), 0));
        ASSERT_TRUE(scc(QStringLiteral("ActiveSession"), 0));
        ASSERT_TRUE(scc(QStringLiteral("propSessionEnergy"), 0.0));
        ASSERT_TRUE(scc(QStringLiteral("propChargeSessionTimeCharged"), 0));
        ASSERT_TRUE(s_fakes->storeProperty(kPermira, QStringLiteral("authInfo"), kCard));
        ASSERT_TRUE(start(++runs));
        ASSERT_TRUE(stationtest::waitFor([&] { return !historyEntry(id).isEmpty(); }, 5000));
        EXPECT_EQ(linesOf(id).size(), 1);
        EXPECT_EQ(daemon->terminate(SIGTERM, 10000), 0);
        daemon.reset();
        ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kSaltmarsh); }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("saltmarsh-restart-vault"));
}

} // namespace
