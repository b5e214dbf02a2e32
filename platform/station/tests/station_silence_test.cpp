// A CSMS that falls silent on a live link while a vehicle charges at the local run (OCPP 2.0.1):
// every CALL that comes during its silence stays unanswered for good. The shapes of a silence of
// 180 s during a charge, of 120 s across the unplug and of 150 s from 30 s into a 40 s charge,
// in multiples of the link's time-out T, set short through the connection settings, with the
// wait between tries set by the CSMS. Every TransactionEvent of each transaction is answered
// once, in order, with its seqNo unbroken, the Ended one included. The same holds through a CSMS
// that never finishes one event's first try and refuses its repeats while it works on it.

#include "stationtest/EnergyManager.h"
#include "stationtest/SilenceShapes.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using stationtest::fileText;

// T: 3 s, or STATION_SILENCE_TIMEOUT for the full-length shapes (30, the station's own) by hand.
const int kTimeoutS = qEnvironmentVariableIntValue("STATION_SILENCE_TIMEOUT") > 0
                          ? qEnvironmentVariableIntValue("STATION_SILENCE_TIMEOUT")
                          : 3;
const QString kCsms = QStringLiteral("http://127.0.0.1:9000/");

struct Event
{
    QString id;
    QString transaction;
    QString type;
    int seqNo = -1;
    QDateTime made; // the event's own timestamp
};

// What the CSMS's log shows: the TransactionEvents in the order they came (a try sent again
// comes again under its id), and how often each id was answered.
struct CsmsView
{
    explicit CsmsView(const QString& log)
    {
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QLatin1String(" in [2,"));
            const int out = line.indexOf(QLatin1String(" out [3,"));
            if (line.contains(QLatin1String(" UNANSWERED ")))
                unanswered << line.section(QLatin1Char(' '), 3, 3);
            const QDateTime logged = QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
            if (line.contains(QLatin1String(" SILENT ")))
                silences.push_back({logged, QDateTime()});
            if (line.endsWith(QLatin1String(" SPEAKS")) && !silences.empty())
                silences.back().second = logged;
            if (out > 0) {
                const QJsonArray frame = QJsonDocument::fromJson(line.mid(out + 5).toUtf8()).array();
                ++answers[frame.at(1).toString()];
            }
            if (at < 0)
                continue;
            const QJsonArray frame = QJsonDocument::fromJson(line.mid(at + 4).toUtf8()).array();
            if (frame.at(2).toString() != QLatin1String("TransactionEvent"))
                continue;
            const QJsonObject payload = frame.at(3).toObject();
            events.push_back({frame.at(1).toString(),
                              payload.value(QStringLiteral("transactionInfo"))
                                  .toObject()
                                  .value(QStringLiteral("transactionId"))
                                  .toString(),
                              payload.value(QStringLiteral("eventType")).toString(),
                              payload.value(QStringLiteral("seqNo")).toInt(-1),
                              QDateTime::fromString(payload.value(QStringLiteral("timestamp")).toString(), Qt::ISODate)});
        }
    }
    // The transaction's events by first arrival.
    std::vector<Event> of(const QString& transaction) const
    {
        std::vector<Event> result;
        for (const Event& e : events) {
            if (e.transaction != transaction)
                continue;
            bool seen = false;
            for (const Event& r : result)
                seen = seen || r.id == e.id;
            if (!seen)
                result.push_back(e);
        }
        return result;
    }
    QString lastTransaction() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == QLatin1String("Started"))
                return it->transaction;
        return {};
    }
    bool endedAnswered(const QString& transaction) const
    {
        for (const Event& e : of(transaction))
            if (e.type == QLatin1String("Ended") && answers.count(e.id))
                return true;
        return false;
    }

    // Whether the transaction ended (by its Ended event's own time, to the second) during the
    // last silence.
    bool endedInLastSilence(const QString& transaction) const
    {
        if (silences.empty())
            return false;
        const auto& [from, to] = silences.back();
        for (const Event& e : of(transaction))
            if (e.type == QLatin1String("Ended"))
                return e.made >= from.addMSecs(-from.time().msec()) && to.isValid() && e.made < to;
        return false;
    }

    std::vector<Event> events;
    std::map<QString, int> answers;
    std::vector<std::pair<QDateTime, QDateTime>> silences; // SILENT to SPEAKS
    QStringList unanswered;
};

QJsonObject variable(const char* component, const char* name, const char* instance, const char* value = nullptr)
{
    QJsonObject v{{QStringLiteral("name"), QLatin1String(name)}};
    if (instance)
        v.insert(QStringLiteral("instance"), QLatin1String(instance));
    QJsonObject data{{QStringLiteral("component"), QJsonObject{{QStringLiteral("name"), QLatin1String(component)}}},
                     {QStringLiteral("variable"), v}};
    if (value)
        data.insert(QStringLiteral("attributeValue"), QLatin1String(value));
    return data;
}

class StationSilence : public ::testing::Test
{
protected:
    QString curl(const QStringList& arguments)
    {
        return stationtest::inLocalRun(station.root, QStringList{QStringLiteral("curl"), QStringLiteral("-s")} + arguments);
    }
    QJsonObject csmsCall(const char* method, const QJsonObject& params)
    {
        const QString body = QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
        return QJsonDocument::fromJson(curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-d"), body,
                                             kCsms + QStringLiteral("call/CP0001/") + QLatin1String(method)})
                                           .toUtf8())
            .object();
    }
    QString firstOf(const QJsonObject& answer, const char* list, const char* field)
    {
        return answer.value(QLatin1String(list)).toArray().at(0).toObject().value(QLatin1String(field)).toString();
    }
    QString csmsLog() { return fileText(station.root + QStringLiteral("/csms.log")); }
    // The CSMS sets the wait between tries: a third of T, as 10 s is of the station's 30.
    QString setAttemptInterval()
    {
        const QByteArray interval = QByteArray::number(std::max(1, kTimeoutS / 3));
        return firstOf(csmsCall("SetVariables",
                                {{QStringLiteral("setVariableData"),
                                  QJsonArray{variable("OCPPCommCtrlr", "MessageAttemptInterval", "TransactionEvent",
                                                      interval.constData())}}}),
                       "setVariableResult", "attributeStatus");
    }
    // A vehicle plugged in for a charge of that length; true once the charge began (from the
    // vehicle's power delivery on).
    bool plugIn(int chargeSeconds)
    {
        // The vehicle's output of this charge alone.
        const QString evsim = station.root + QStringLiteral("/run/evsim.out");
        QFile::remove(evsim);
        vehicle = std::make_unique<stationtest::DaemonRunner>(
            QStringLiteral("bash"),
            QStringList{stationtest::stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("plug-in"),
                        QStringLiteral("--root"), station.root, QStringLiteral("--charge-seconds"),
                        QString::number(chargeSeconds), QStringLiteral("--timeout-s"), QString::number(chargeSeconds + 120),
                        QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                        QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"))});
        return vehicle->start() &&
               stationtest::waitFor([&] { return fileText(evsim).contains(QLatin1String("PowerDeliveryRes OK start")); },
                                    stationtest::scaled(120000));
    }
    // The vehicle unplugged and the transaction's Ended event answered (within `ms`); the CSMS's
    // log then, whose events of the transaction run from Started to Ended, each answered once,
    // its seqNo unbroken.
    CsmsView chargeEnded(const QString& transaction, int chargeSeconds, int ms)
    {
        EXPECT_EQ(vehicle->waitForExit(stationtest::scaled((chargeSeconds + 120) * 1000)), 0)
            << vehicle->output().toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return CsmsView(csmsLog()).endedAnswered(transaction); }, ms))
            << csmsLog().toStdString();
        CsmsView view(csmsLog());
        const std::vector<Event> events = view.of(transaction);
        EXPECT_FALSE(events.empty());
        if (events.empty())
            return view;
        EXPECT_EQ(events.front().type, QStringLiteral("Started"));
        EXPECT_EQ(events.back().type, QStringLiteral("Ended"));
        QStringList faults;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto answered = view.answers.find(events[i].id);
            const int times = answered == view.answers.end() ? 0 : answered->second;
            if (times != 1)
                faults << QStringLiteral("seqNo %1 answered %2 times").arg(events[i].seqNo).arg(times);
            if (i > 0 && events[i].seqNo != events[i - 1].seqNo + 1)
                faults << QStringLiteral("seqNo %1 after %2").arg(events[i].seqNo).arg(events[i - 1].seqNo);
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
        return view;
    }

    std::unique_ptr<stationtest::DaemonRunner> vehicle;
    stationtest::LocalRun station{{QStringLiteral("--ocpp-version"), QStringLiteral("2.0.1"),
                                   QStringLiteral("--message-timeout"), QString::number(kTimeoutS)}};
};

TEST_F(StationSilence, EveryTransactionEventIsAnsweredOnceThroughASilenceOfTheCsms)
{
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return csmsLog().contains(QLatin1String(" CONFIGURED ")); }, 60000))
        << csmsLog().toStdString();
    // The link waits T for an answer, as its settings say; the CSMS sets the wait between tries.
    EXPECT_EQ(firstOf(csmsCall("GetVariables",
                               {{QStringLiteral("getVariableData"),
                                 QJsonArray{variable("OCPPCommCtrlr", "MessageTimeout", "Default")}}}),
                      "getVariableResult", "attributeValue"),
              QString::number(kTimeoutS));
    ASSERT_EQ(setAttemptInterval(), QStringLiteral("Accepted"));
    const int T = kTimeoutS * 1000;

    for (const stationtest::SilenceShape& shape : stationtest::kSilenceShapes) {
        SCOPED_TRACE(shape.name);
        const QString before = CsmsView(csmsLog()).lastTransaction();
        const int chargeSeconds = std::max(1, int(shape.charge * kTimeoutS + 0.5));
        ASSERT_TRUE(plugIn(chargeSeconds)) << vehicle->output().toStdString();
        const QString transaction = CsmsView(csmsLog()).lastTransaction();
        ASSERT_NE(transaction, before) << "a transaction started";
        QElapsedTimer charging;
        charging.start();
        stationtest::waitFor([&] { return charging.elapsed() >= qint64(shape.start * T); }, int(shape.start * T) + 1000);
        const int silenceS = int(shape.length * kTimeoutS + 0.5);
        // A silence the charge is to end in lasts its length and until the vehicle is unplugged:
        // on a loaded machine the unplug, a few seconds of its own, can come later than the
        // shape has it with a short T.
        const int postedS = shape.overEnded ? silenceS + stationtest::scaled(120000) / 1000 : silenceS;
        QElapsedTimer silent;
        silent.start();
        EXPECT_EQ(curl({QStringLiteral("-X"), QStringLiteral("POST"),
                        kCsms + QStringLiteral("silence/CP0001/%1").arg(postedS)})
                      .trimmed(),
                  QStringLiteral("silent"));
        const int unansweredBefore = CsmsView(csmsLog()).unanswered.size();
        if (shape.overEnded) {
            EXPECT_TRUE(stationtest::waitFor(
                [&] {
                    return silent.elapsed() >= silenceS * 1000
                           && vehicle->output().contains(QLatin1String("plug-in: vehicle unplugged"));
                },
                postedS * 1000))
                << vehicle->output().toStdString();
            EXPECT_EQ(curl({QStringLiteral("-X"), QStringLiteral("POST"), kCsms + QStringLiteral("speak/CP0001")}).trimmed(),
                      QStringLiteral("speaks"));
        }

        const CsmsView view = chargeEnded(transaction, chargeSeconds, silenceS * 1000 + 6 * T + 30000);
        const std::vector<Event> events = view.of(transaction);
        ASSERT_FALSE(events.empty());
        const QStringList lost = view.unanswered.mid(unansweredBefore);
        QStringList lostEvents;
        for (const Event& e : events)
            if (lost.contains(e.id))
                lostEvents << e.type;
        EXPECT_FALSE(lostEvents.isEmpty()) << "the silence met the transaction's events";
        int tries = 0;
        for (const Event& e : events)
            tries += lost.count(e.id);
        const double silenceLasted = view.silences.empty() ? 0 : view.silences.back().first.msecsTo(view.silences.back().second) / 1000.0;
        std::printf("[silence] %s: %.1f s of silence, %zu events (seqNo %d to %d), %d tries of %d of them unanswered, "
                    "the charge ended %s the silence\n",
                    shape.name, silenceLasted, events.size(), events.front().seqNo, events.back().seqNo, tries,
                    int(lostEvents.size()), view.endedInLastSilence(transaction) ? "during" : "after");
        std::fflush(stdout);
        EXPECT_EQ(view.endedInLastSilence(transaction), shape.overEnded) << "the charge ended during the silence";
        EXPECT_FALSE(csmsLog().contains(QLatin1String(" VIOLATION "))) << csmsLog().toStdString();
        // The next vehicle after the silence has ended for good.
        ASSERT_TRUE(stationtest::waitFor([&] { return csmsLog().count(QLatin1String(" SPEAKS")) >= int(&shape - stationtest::kSilenceShapes) + 1; },
                                         silenceS * 1000 + 5000));
    }
}

// The CSMS never answers the first try of an Updated event mid-charge and refuses its repeats
// for 5 T ("Already processing", as ocpp-rpc words it), then lets it go; the station keeps the
// attempts it has by default (0). Every TransactionEvent of the charge is answered once, in order.
TEST_F(StationSilence, EveryTransactionEventIsAnsweredOnceThroughRefusedRepeatsOfAnUnansweredTry)
{
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return csmsLog().contains(QLatin1String(" CONFIGURED ")); }, 60000))
        << csmsLog().toStdString();
    ASSERT_EQ(setAttemptInterval(), QStringLiteral("Accepted"));
    EXPECT_EQ(firstOf(csmsCall("GetVariables",
                               {{QStringLiteral("getVariableData"),
                                 QJsonArray{variable("OCPPCommCtrlr", "MessageAttempts", "TransactionEvent")}}}),
                      "getVariableResult", "attributeValue"),
              QStringLiteral("0"));
    const int chargeSeconds = 10 * kTimeoutS;
    ASSERT_TRUE(plugIn(chargeSeconds)) << vehicle->output().toStdString();
    const QString transaction = CsmsView(csmsLog()).lastTransaction();
    ASSERT_FALSE(transaction.isEmpty());
    EXPECT_EQ(curl({QStringLiteral("-X"), QStringLiteral("POST"),
                    kCsms + QStringLiteral("stuck/CP0001/%1").arg(5 * kTimeoutS)})
                  .trimmed(),
              QStringLiteral("stuck"));
    QString stuckId;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            for (const QString& line : csmsLog().split(QLatin1Char('\n')))
                if (line.section(QLatin1Char(' '), 2, 2) == QLatin1String("STUCK"))
                    stuckId = line.section(QLatin1Char(' '), 3, 3);
            return !stuckId.isEmpty();
        },
        30000));
    const CsmsView view = chargeEnded(transaction, chargeSeconds, 10 * kTimeoutS * 1000 + 30000);
    const std::vector<Event> events = view.of(transaction);
    ASSERT_FALSE(events.empty());
    const auto stuck = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.id == stuckId; });
    ASSERT_NE(stuck, events.end()) << "the stuck event is one of the transaction's";
    const int refusals = csmsLog().count(QStringLiteral(" out [4,\"%1\"").arg(stuckId));
    EXPECT_GE(refusals, 2) << "its repeats were refused more often than its attempts allow";
    std::printf("[stuck] %zu events (seqNo %d to %d), seqNo %d stuck for %d s with %d refusals of its repeats\n",
                events.size(), events.front().seqNo, events.back().seqNo, stuck->seqNo, 5 * kTimeoutS, refusals);
    std::fflush(stdout);
    EXPECT_FALSE(csmsLog().contains(QLatin1String(" VIOLATION "))) << csmsLog().toStdString();
}

} // namespace
