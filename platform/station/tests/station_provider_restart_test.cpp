// Restarts in the middle of card charges of the local run, which starts the killed daemon again.
// The provider backend's daemon (Saltmarsh) killed with SIGKILL at the first current, 3 s, 8 s
// and 15 s into a charge, a vehicle each on one station: each transaction the CSMS got is one
// line of "history_v2.csv" with the charge's start and meter start and the CSMS's energy, the
// REST statistic and its export show that line, and the power curve of the session keeps its
// points through the kill; a kill after the last unplug serves the last curve again. The SECC
// daemon (Brannock) killed mid-charge: the line keeps the time charged and the CSMS's energy,
// and the next vehicle charges a line of its own. Once per OCPP version, each on a station of
// its own.

#include "BoardSeries.h"
#include "RoadLog.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/TimeoutScale.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>

namespace {

using stationroad::Call;
using stationroad::CsmsLog;
using stationroad::isOcpp16;
using stationroad::RunningStation;
using stationroad::text;
using stationtest::busProperty;
using stationtest::inLocalRun;

// The card the plug-in command shows by default.
const QString kCard = QStringLiteral("04A1B2C3D4E5F6");

QDateTime isoTime(QString value) { return QDateTime::fromString(value.remove(QLatin1Char('"')), Qt::ISODate); }

// One vehicle's transaction as the CSMS got it: when the charge began (2.0.1: the event that
// says Charging; 1.6: the status Charging; the transaction itself starts at the authorization,
// seconds earlier), the register at its start, and the energy billed.
struct CsmsCharge
{
    int transactions = 0;
    bool ended = false;
    QDateTime charging;
    QDateTime chargingEnded; // the first report after the charge that says it no longer charges
    double startRegister = -1;
    double energy = -1;

    CsmsCharge(const CsmsLog& log, bool ocpp16)
    {
        if (ocpp16) {
            for (const Call& call : log.calls) {
                if (call.action == QLatin1String("StartTransaction")) {
                    ++transactions;
                    startRegister = call.payload.value(QStringLiteral("meterStart")).toDouble();
                } else if (call.action == QLatin1String("StatusNotification") && transactions > 0 && !charging.isValid()
                           && call.text("status") == QLatin1String("Charging")) {
                    charging = isoTime(call.text("timestamp"));
                } else if (call.action == QLatin1String("StatusNotification") && charging.isValid() && !chargingEnded.isValid()
                           && call.text("status") != QLatin1String("Charging")) {
                    chargingEnded = isoTime(call.text("timestamp"));
                } else if (call.action == QLatin1String("StopTransaction")) {
                    ended = true;
                    energy = call.payload.value(QStringLiteral("meterStop")).toDouble() - startRegister;
                }
            }
            return;
        }
        QSet<QString> ids;
        for (const Call* call : log.of(QStringLiteral("TransactionEvent"))) {
            ids.insert(call->transactionId());
            const QList<double> wh = CsmsLog::energyOf(*call);
            if (call->eventType() == QLatin1String("Started") && !wh.isEmpty())
                startRegister = *std::min_element(wh.begin(), wh.end());
            const QJsonObject info = call->payload.value(QStringLiteral("transactionInfo")).toObject();
            const QString state = info.value(QStringLiteral("chargingState")).toString();
            if (!charging.isValid() && state == QLatin1String("Charging"))
                charging = isoTime(call->text("timestamp"));
            else if (charging.isValid() && !chargingEnded.isValid() && (call->eventType() == QLatin1String("Ended") || (!state.isEmpty() && state != QLatin1String("Charging"))))
                chargingEnded = isoTime(call->text("timestamp"));
            if (call->eventType() == QLatin1String("Ended")) {
                ended = true;
                if (!wh.isEmpty())
                    energy = *std::max_element(wh.begin(), wh.end()) - startRegister;
            }
        }
        transactions = ids.size();
    }
};

class ProviderRestart : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ocpp16 = isOcpp16(GetParam());
        station = std::make_unique<RunningStation>(GetParam());
        ASSERT_NO_FATAL_FAILURE(station->start());
        csmsPath = station->root + QStringLiteral("/csms.log");
        historyPath = station->root + QStringLiteral("/media/statistic/csv/history_v2.csv");
    }

    QString rest(const QString& route, int* status = nullptr)
    {
        const QString answer = inLocalRun(station->root, {QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-w"),
                                                          QStringLiteral("\n%{http_code}"),
                                                          QStringLiteral("http://127.0.0.1:5003/api/v2/") + route});
        if (status)
            *status = answer.section(QLatin1Char('\n'), -1).toInt();
        return answer.section(QLatin1Char('\n'), 0, -2);
    }
    // The curve as Saltmarsh serves it on the bus (its whole record).
    QJsonObject busCurve()
    {
        return QJsonDocument::fromJson(busProperty(station->bus, QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("/"),
                                                   QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("chargingPowerCurve"))
                                           .toString()
                                           .toUtf8())
            .object();
    }
    // REST's dashboard curve and its status.
    QJsonObject restCurve(int& status)
    {
        return QJsonDocument::fromJson(rest(QStringLiteral("dashboard/charging-curve"), &status).toUtf8()).object();
    }
    double boardCurrent()
    {
        const QString reply = stationtest::commandOutput(QStringLiteral("busctl"),
                                                         {QStringLiteral("--address=") + station->bus, QStringLiteral("call"),
                                                          QStringLiteral("station.sim.PowerBoard"), QStringLiteral("/"),
                                                          QStringLiteral("station.sim.PowerBoard"), QStringLiteral("Current")});
        return reply.section(QLatin1Char(' '), 1, 1).toDouble();
    }
    int seccValue(const char* property)
    {
        return busProperty(station->bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                           QLatin1String(property))
            .toInt();
    }
    // The CSMS stops the vehicle's running transaction (its log from csmsFrom on); true once the
    // station has accepted.
    bool remoteStop(int csmsFrom)
    {
        const CsmsLog log(stationroad::linesFrom(text(csmsPath), csmsFrom));
        QString call;
        QString params;
        if (ocpp16) {
            int id = -1;
            for (const Call& c : log.calls)
                if (c.action == QLatin1String("StartTransaction"))
                    id = c.answer.value(QStringLiteral("transactionId")).toInt(-1);
            if (id < 0)
                return false;
            call = QStringLiteral("RemoteStopTransaction");
            params = QStringLiteral(R"({"transactionId":%1})").arg(id);
        } else {
            const auto events = log.of(QStringLiteral("TransactionEvent"));
            if (events.empty())
                return false;
            call = QStringLiteral("RequestStopTransaction");
            params = QStringLiteral(R"({"transactionId":"%1"})").arg(events.front()->transactionId());
        }
        const QString answer = inLocalRun(station->root, {QStringLiteral("node"), QStringLiteral("platform/npm/csms.js"),
                                                          QStringLiteral("call"), QStringLiteral("CP0001"), call, params},
                                          stationtest::scaled(30000));
        EXPECT_TRUE(answer.contains(QLatin1String("Accepted"))) << call.toStdString() << " " << answer.toStdString();
        return answer.contains(QLatin1String("Accepted"));
    }
    // How many times the OCPP daemon has authorized a connector to start: 2.0.1 by the CSMS's
    // answer to the card's Authorize, 1.6 also from its cache of known cards, before it sends
    // StartTransaction once the vehicle's session is established.
    int connectorAuthorizations()
    {
        if (!ocpp16) {
            const CsmsLog log(text(csmsPath));
            const auto calls = log.of(QStringLiteral("Authorize"));
            return int(std::count_if(calls.begin(), calls.end(), [](const Call* c) { return !c->answer.isEmpty(); }));
        }
        const QString log = text(station->root + QStringLiteral("/station.log"));
        return log.count(QLatin1String("[AuthSM] Authorize to StartTransaction via "))
             + log.count(QLatin1String("[AuthSM] successful CSMS authorization attempt to start"));
    }
    QStringList historyLines() { return text(historyPath).trimmed().split(QLatin1Char('\n')).mid(1); }
    void killAndAwaitRestart(const char* daemon)
    {
        stationroad::killAndAwaitRestart(station->runner, station->root, QLatin1String(daemon));
    }

    // The one new line of the vehicle against the CSMS, REST and the export; the line.
    QStringList checkLine(int linesBefore, int csmsFrom)
    {
        CsmsCharge csms(CsmsLog(QString()), ocpp16);
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return (csms = CsmsCharge(CsmsLog(stationroad::linesFrom(text(csmsPath), csmsFrom)), ocpp16)).ended; }, 30000));
        EXPECT_EQ(csms.transactions, 1);
        EXPECT_TRUE(csms.charging.isValid());
        EXPECT_GT(csms.energy, 0);
        QStringList lines;
        EXPECT_TRUE(stationtest::waitFor([&] { return (lines = historyLines()).size() >= linesBefore + 1; }, 15000));
        EXPECT_EQ(lines.size(), linesBefore + 1) << text(historyPath).toStdString();
        const QStringList line = lines.value(linesBefore).split(QLatin1Char(';'));
        EXPECT_EQ(line.size(), 12) << text(historyPath).toStdString();
        if (line.size() != 12)
            return line;
        const QString shown = line.join(QLatin1Char(';'));
        const QDateTime start = isoTime(line[1]);
        EXPECT_LE(std::abs(start.secsTo(csms.charging)), 1)
            << shown.toStdString() << "; the CSMS's charge began " << csms.charging.toString(Qt::ISODate).toStdString();
        const double meterStart = line[2].toDouble() * 1000;
        const double meterEnd = line[3].toDouble() * 1000;
        const double energy = line[4].toDouble();
        EXPECT_NEAR(meterStart, csms.startRegister, 1) << shown.toStdString();
        EXPECT_NEAR(meterEnd - meterStart, energy, 0.5) << shown.toStdString();
        // 1.6 bills whole Wh, 2.0.1 the register as it is.
        EXPECT_NEAR(energy, csms.energy, ocpp16 ? 1 : 0.5) << shown.toStdString();
        EXPECT_GT(line[5].toInt(), 0) << shown.toStdString();
        EXPECT_EQ(line[6], QStringLiteral("\"RFID\"")) << shown.toStdString();
        EXPECT_EQ(line[7], QStringLiteral("\"%1\"").arg(kCard)) << shown.toStdString();

        // REST's statistic (the newest sessions) holds it as the file does, the export is the file.
        QJsonObject entry;
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                for (const QJsonValue& value : QJsonDocument::fromJson(rest(QStringLiteral("charging/statistic")).toUtf8()).array())
                    if (value.toObject().value(QStringLiteral("id")).toString() == line[0])
                        entry = value.toObject();
                return !entry.isEmpty();
            },
            15000));
        EXPECT_NEAR(entry.value(QStringLiteral("energyConsumption")).toDouble(), energy, 1e-9) << shown.toStdString();
        EXPECT_EQ(isoTime(entry.value(QStringLiteral("startDateTime")).toString()), start) << shown.toStdString();
        EXPECT_EQ(entry.value(QStringLiteral("duration")).toString(),
                  QStringLiteral("%1:%2:%3")
                      .arg(line[5].toInt() / 3600, 2, 10, QLatin1Char('0'))
                      .arg(line[5].toInt() / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(line[5].toInt() % 60, 2, 10, QLatin1Char('0')));
        // The export: the header, then the lines newest first.
        QStringList file = text(historyPath).trimmed().split(QLatin1Char('\n'));
        std::reverse(file.begin() + 1, file.end());
        EXPECT_EQ(rest(QStringLiteral("charging/statistic/export")).trimmed().toStdString(), file.join(QLatin1Char('\n')).toStdString());
        return line;
    }

    bool ocpp16 = false;
    std::unique_ptr<RunningStation> station;
    QString csmsPath;
    QString historyPath;
};

// The curve's points as (timestamp, power L1) pairs, the way both outlets show them.
QList<QPair<QString, double>> pointsOf(const QJsonObject& curve)
{
    QList<QPair<QString, double>> points;
    for (const QJsonValue& value : curve.value(QStringLiteral("curvePoints")).toArray())
        points << qMakePair(value.toObject().value(QStringLiteral("timestamp")).toString(),
                            value.toObject().value(QStringLiteral("powerL1")).toDouble());
    return points;
}
bool startsWith(const QList<QPair<QString, double>>& points, const QList<QPair<QString, double>>& prefix)
{
    return points.size() >= prefix.size() && points.mid(0, prefix.size()) == prefix;
}
std::string shown(const QJsonObject& curve) { return QJsonDocument(curve).toJson(QJsonDocument::Compact).toStdString(); }

TEST_P(ProviderRestart, ProviderKilledAtEachMomentOfAChargeKeepsTheLineAndTheCurve)
{
    struct Kill
    {
        const char* what;
        int afterFirstCurrentMs;
    };
    const Kill kills[] = {{"at the first current", 0}, {"3 s in", 3000}, {"8 s in", 8000}, {"15 s in", 15000}};
    QJsonObject lastCurve;
    for (const Kill& kill : kills) {
        SCOPED_TRACE(kill.what);
        const int linesBefore = historyLines().size();
        const int csmsFrom = CsmsLog(text(csmsPath)).lines + 1;
        stationtest::DaemonRunner plugIn(QStringLiteral("bash"), stationroad::plugInArguments(station->root, QStringLiteral("30")));
        ASSERT_TRUE(plugIn.start());
        ASSERT_TRUE(stationtest::waitFor([&] { return boardCurrent() > 0 || !plugIn.isRunning(); }, 150000)) << plugIn.output().toStdString();
        ASSERT_TRUE(plugIn.isRunning()) << plugIn.output().toStdString();
        QElapsedTimer sinceCurrent;
        sinceCurrent.start();
        // The session's curve as it stands: the recording began with the charge.
        QJsonObject before;
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                before = busCurve();
                const int session = busProperty(station->bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                                                QStringLiteral("de.tolvik.SCC"), QStringLiteral("ActiveSession"))
                                        .toInt();
                return session > 0 && before.value(QStringLiteral("sessionId")).toInt() == session && !pointsOf(before).isEmpty();
            },
            5000))
            << shown(before);
        ASSERT_TRUE(stationtest::waitFor([&] { return sinceCurrent.elapsed() >= kill.afterFirstCurrentMs; }, kill.afterFirstCurrentMs + 1000));
        before = busCurve();
        const qint64 killedAt = sinceCurrent.elapsed();
        ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart("Saltmarsh"));
        std::cout << "Saltmarsh killed " << killedAt / 1000.0 << " s after the first current, back " << sinceCurrent.elapsed() / 1000.0
                  << " s after it" << std::endl;

        // The same curve goes on: its start, its session, the points before the kill, on the bus
        // and at REST.
        QJsonObject after;
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                after = busCurve();
                return pointsOf(after).size() > pointsOf(before).size() && startsWith(pointsOf(after), pointsOf(before));
            },
            20000))
            << shown(before) << " then " << shown(after);
        EXPECT_EQ(after.value(QStringLiteral("startTime")), before.value(QStringLiteral("startTime")));
        EXPECT_EQ(after.value(QStringLiteral("sessionId")), before.value(QStringLiteral("sessionId")));
        QJsonObject atRest;
        int status = 0;
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                atRest = restCurve(status);
                return status == 200 && atRest.value(QStringLiteral("startTime")) == before.value(QStringLiteral("startTime"))
                       && startsWith(pointsOf(atRest), pointsOf(before));
            },
            20000))
            << status << " " << shown(atRest);

        EXPECT_EQ(plugIn.waitForExit(150000), 0) << plugIn.output().toStdString();
        const QStringList line = checkLine(linesBefore, csmsFrom);
        // The whole curve after the unplug: every point from the start, the closing one last.
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                lastCurve = busCurve();
                const auto points = pointsOf(lastCurve);
                return points.size() >= pointsOf(before).size() + 2 && startsWith(points, pointsOf(before))
                       && points.last().second == 0;
            },
            15000))
            << shown(lastCurve);
        EXPECT_EQ(lastCurve.value(QStringLiteral("sessionId")).toVariant().toString(), line.value(0));
        EXPECT_LE(std::abs(isoTime(lastCurve.value(QStringLiteral("startTime")).toString()).secsTo(isoTime(line.value(1)))), 1);
    }

    // Killed after the unplug: the last session's curve is served again as it was.
    ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart("Saltmarsh"));
    int status = 0;
    QJsonObject atRest;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            atRest = restCurve(status);
            return status == 200 && atRest.value(QStringLiteral("startTime")) == lastCurve.value(QStringLiteral("startTime"))
                   && pointsOf(atRest) == pointsOf(lastCurve);
        },
        20000))
        << status << " " << shown(atRest) << " where it served " << shown(lastCurve);
    EXPECT_EQ(pointsOf(busCurve()), pointsOf(lastCurve));
}

// A session that ends, or whose SECC starts again, around a restart of the provider backend's
// daemon: its one line is the CSMS's transaction, its start, duration, card and energy. The
// remote stop without a restart shows that the energy of a stop the CSMS asks for is the one it
// bills.
TEST_P(ProviderRestart, ProviderKilledAroundASessionsEndWritesItsCsmsTransaction)
{
    enum class Moment { BeforeLeaving, AfterSecc, BeforeRemoteStop, RemoteStop, SeccAtPlug, SeccAfterCard };
    struct Row
    {
        const char* what;
        Moment moment;
    };
    const Row rows[] = {
        {"killed just before the vehicle leaves", Moment::BeforeLeaving},
        {"killed 1 s after the SECC", Moment::AfterSecc},
        {"killed before a remote stop", Moment::BeforeRemoteStop},
        {"a remote stop", Moment::RemoteStop},
        {"the SECC restarted at the plug", Moment::SeccAtPlug},
        {"the SECC restarted at the plug after the card authorized", Moment::SeccAfterCard},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int linesBefore = 0, csmsFrom = 0;
        const int chargeSeconds = row.moment == Moment::BeforeLeaving ? 8 : 30;
        std::unique_ptr<stationtest::DaemonRunner> vehicle;
        QDateTime seccKilled;
        const bool seccAtPlug = row.moment == Moment::SeccAtPlug || row.moment == Moment::SeccAfterCard;
        const bool afterCard = row.moment == Moment::SeccAfterCard;
        for (int attempt = 1;; ++attempt) {
            linesBefore = historyLines().size();
            csmsFrom = CsmsLog(text(csmsPath)).lines + 1;
            vehicle = std::make_unique<stationtest::DaemonRunner>(
                QStringLiteral("bash"), stationroad::plugInArguments(station->root, QString::number(chargeSeconds)));
            ASSERT_TRUE(vehicle->start());
            if (!seccAtPlug)
                break;
            // The vehicle is at the plug, its SECC session begun, no current yet; in the second
            // row the card has authorized the connector too (the vehicle still in its SLAC), so
            // the connector is authorized at the plug when the SECC goes.
            const int authorizationsBefore = connectorAuthorizations();
            bool slacOver = false;
            ASSERT_TRUE(stationtest::waitFor(
                [&] {
                    const int state = seccValue("ChargeState");
                    if (state == 1 && (!afterCard || connectorAuthorizations() > authorizationsBefore))
                        return true;
                    slacOver = afterCard && state >= 3;
                    return slacOver || !vehicle->isRunning();
                },
                150000))
                << vehicle->output().toStdString();
            if (!slacOver)
                break;
            // The card's answer came only after the vehicle's SLAC (a busy machine): this vehicle
            // charges as any other, and the next one gives the moment another chance.
            ASSERT_LT(attempt, 4) << "the card authorized after the vehicle's SLAC every time";
            EXPECT_EQ(vehicle->waitForExit(150000), 0) << vehicle->output().toStdString();
            checkLine(linesBefore, csmsFrom);
        }
        stationtest::DaemonRunner& plugIn = *vehicle;
        if (seccAtPlug) {
            ASSERT_TRUE(plugIn.isRunning()) << plugIn.output().toStdString();
            ASSERT_EQ(boardCurrent(), 0);
            ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart("Brannock"));
        } else {
            ASSERT_TRUE(stationtest::waitFor([&] { return boardCurrent() > 0 || !plugIn.isRunning(); }, 150000))
                << plugIn.output().toStdString();
            ASSERT_TRUE(plugIn.isRunning()) << plugIn.output().toStdString();
            QElapsedTimer sinceCurrent;
            sinceCurrent.start();
            const auto at = [&](int ms) {
                ASSERT_TRUE(stationtest::waitFor([&] { return sinceCurrent.elapsed() >= ms; }, ms + 1000));
            };
            switch (row.moment) {
            case Moment::BeforeLeaving:
                // The vehicle ends its charge (the SECC's Finished) and leaves some 2 s later: the
                // daemon is killed again each time it is back, until it comes back after the
                // unplug, the session ended while it was down.
                ASSERT_TRUE(stationtest::waitFor([&] { return seccValue("ChargeState") == 6; }, chargeSeconds * 1000 + 15000));
                for (int kill = 0; kill < 6 && seccValue("ChargeState") != 0; ++kill)
                    ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart("Saltmarsh"));
                EXPECT_EQ(seccValue("ChargeState"), 0) << "the daemon is back after the vehicle left";
                break;
            case Moment::AfterSecc: {
                ASSERT_NO_FATAL_FAILURE(at(10000));
                seccKilled = QDateTime::currentDateTimeUtc();
                const std::function<bool()> secc = stationroad::killForRestart(station->runner, station->root, QStringLiteral("Brannock"));
                ASSERT_TRUE(secc);
                ASSERT_NO_FATAL_FAILURE(at(11000));
                ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart("Saltmarsh"));
                EXPECT_TRUE(stationtest::waitFor(secc, 60000)) << station->runner.output().toStdString();
                break;
            }
            case Moment::BeforeRemoteStop: {
                ASSERT_NO_FATAL_FAILURE(at(8000));
                const std::function<bool()> back = stationroad::killForRestart(station->runner, station->root, QStringLiteral("Saltmarsh"));
                ASSERT_TRUE(back);
                ASSERT_NO_FATAL_FAILURE(at(8500));
                EXPECT_TRUE(remoteStop(csmsFrom));
                EXPECT_TRUE(stationtest::waitFor(back, 60000)) << station->runner.output().toStdString();
                break;
            }
            case Moment::RemoteStop:
                ASSERT_NO_FATAL_FAILURE(at(8000));
                EXPECT_TRUE(remoteStop(csmsFrom));
                break;
            case Moment::SeccAtPlug:
            case Moment::SeccAfterCard:
                break;
            }
        }
        // A vehicle whose SECC went away mid-charge ends its own way; the others complete.
        const int exit = plugIn.waitForExit(150000);
        if (row.moment != Moment::AfterSecc)
            EXPECT_EQ(exit, 0) << plugIn.output().toStdString();
        const QStringList line = checkLine(linesBefore, csmsFrom);
        // Through the SECC's restart at the plug the vehicle still charges its whole time.
        if (seccAtPlug)
            EXPECT_NEAR(line.value(5).toInt(), chargeSeconds, 2) << line.join(QLatin1Char(';')).toStdString();
        if (row.moment == Moment::AfterSecc) {
            const CsmsCharge csms(CsmsLog(stationroad::linesFrom(text(csmsPath), csmsFrom)), ocpp16);
            EXPECT_NEAR(line.value(5).toInt(), csms.charging.secsTo(seccKilled), 2) << line.join(QLatin1Char(';')).toStdString();
        }
        std::cout << row.what << ": " << line.join(QLatin1Char(';')).toStdString() << std::endl;
    }
}

TEST_P(ProviderRestart, SeccKilledMidChargeKeepsTheTimeChargedAndTheCsmsEnergy)
{
    int linesBefore = historyLines().size();
    int csmsFrom = CsmsLog(text(csmsPath)).lines + 1;
    {
        stationtest::DaemonRunner plugIn(QStringLiteral("bash"), stationroad::plugInArguments(station->root, QStringLiteral("30")));
        ASSERT_TRUE(plugIn.start());
        ASSERT_TRUE(stationtest::waitFor([&] { return boardCurrent() > 0 || !plugIn.isRunning(); }, 150000)) << plugIn.output().toStdString();
        QElapsedTimer sinceCurrent;
        sinceCurrent.start();
        ASSERT_TRUE(stationtest::waitFor([&] { return sinceCurrent.elapsed() >= 10000; }, 11000));
        ASSERT_TRUE(plugIn.isRunning()) << plugIn.output().toStdString();
        const QDateTime killed = QDateTime::currentDateTimeUtc();
        const qint64 killedAt = sinceCurrent.elapsed();
        ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart("Brannock"));
        std::cout << "Brannock killed " << killedAt / 1000.0 << " s after the first current, back " << sinceCurrent.elapsed() / 1000.0
                  << " s after it" << std::endl;
        // The vehicle's session ends with its SECC; the station ends the transaction.
        plugIn.waitForExit(150000);
        const QStringList line = checkLine(linesBefore, csmsFrom);
        const CsmsCharge csms(CsmsLog(stationroad::linesFrom(text(csmsPath), csmsFrom)), ocpp16);
        // Charged from the charge's start until the SECC was killed.
        EXPECT_NEAR(line.value(5).toInt(), csms.charging.secsTo(killed), 2) << line.join(QLatin1Char(';')).toStdString();
        // The curve of the session, whole: from its start to its closing point.
        const QJsonObject curve = busCurve();
        EXPECT_EQ(curve.value(QStringLiteral("sessionId")).toVariant().toString(), line.value(0)) << shown(curve);
        ASSERT_GE(pointsOf(curve).size(), 2) << shown(curve);
        EXPECT_EQ(pointsOf(curve).last().second, 0) << shown(curve);
        EXPECT_LE(std::abs(isoTime(pointsOf(curve).first().first).secsTo(isoTime(line.value(1)))), 1) << shown(curve);
    }

    // The next vehicle after the SECC's restart: a full session and a line of its own.
    linesBefore = historyLines().size();
    csmsFrom = CsmsLog(text(csmsPath)).lines + 1;
    stationtest::DaemonRunner plugIn(QStringLiteral("bash"), stationroad::plugInArguments(station->root, QStringLiteral("8")));
    ASSERT_TRUE(plugIn.start());
    EXPECT_EQ(plugIn.waitForExit(150000), 0) << plugIn.output().toStdString();
    const QStringList line = checkLine(linesBefore, csmsFrom);
    EXPECT_NEAR(line.value(5).toInt(), 8, 3) << line.join(QLatin1Char(';')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(V201, ProviderRestart, ::testing::Values("2.0.1"));
INSTANTIATE_TEST_SUITE_P(V16, ProviderRestart, ::testing::Values("1.6"));

} // namespace
