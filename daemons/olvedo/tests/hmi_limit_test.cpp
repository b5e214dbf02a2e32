// The HMI current limit between its owner, the SECC daemon, and the built daemon. The peer
// fakes play the SECC daemon: a write is stored and its new value signalled, as the SECC daemon
// does. Rounds of quick writes by a user reach the key the CSMS reads and are never written back
// to the SECC; the key set by the CSMS reaches the SECC.

#include "OlvedoStation.h"

#include "stationtest/HmiLimitRounds.h"

#include <QJsonDocument>

#include <csignal>

namespace {

using namespace olvtest;

const QString kSeccInterface = QStringLiteral("de.tolvik.SCC");
const QString kIdentity = QStringLiteral("accept-60-hmilimit");

// The CSMS's call and its answer's JSON ("<identity> <ms> CALL <action> <json>"); an empty
// object when none came.
QJsonObject csmsCall(Neighbours& n, const QString& action, const QJsonObject& params)
{
    const QString prefix = kIdentity + QLatin1Char(' ');
    const auto answers = [&] {
        QStringList found;
        for (const QString& line : n.csms.linesStartingWith(prefix))
            if (line.section(QLatin1Char(' '), 2, 3) == QStringLiteral("CALL ") + action)
                found << line;
        return found;
    };
    const int before = answers().size();
    n.csms.write(QStringLiteral("CALL %1 %2 %3")
                     .arg(kIdentity, action, QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)))
                     .toUtf8());
    if (!stationtest::waitFor([&] { return answers().size() > before; }, 15000))
        return {};
    return QJsonDocument::fromJson(answers().at(before).section(QLatin1Char(' '), 4).toUtf8()).object();
}

QString setUserLimit(Neighbours& n, int amperes)
{
    return csmsCall(n, QStringLiteral("ChangeConfiguration"),
                    {{QStringLiteral("key"), QStringLiteral("UserMaxCurrentSelection")},
                     {QStringLiteral("value"), QString::number(amperes)}})
        .value(QStringLiteral("status"))
        .toString();
}

int readUserLimit(Neighbours& n)
{
    const QJsonArray keys{QStringLiteral("UserMaxCurrentSelection")};
    const QJsonObject answer = csmsCall(n, QStringLiteral("GetConfiguration"), {{QStringLiteral("key"), keys}});
    const QJsonObject key = answer.value(QStringLiteral("configurationKey")).toArray().at(0).toObject();
    return key.value(QStringLiteral("value")).toString().toInt();
}

// The daemon connected to the CSMS, with the SECC's HMI limits 6 to 16 A and 16 A set.
std::unique_ptr<stationtest::DaemonRunner> connectedWithSeccLimits(Neighbours& n)
{
    if (!n.peers.storeProperty(kSeccInterface, QStringLiteral("propHmiCurrentMinLimit"), 6u)
        || !n.peers.storeProperty(kSeccInterface, QStringLiteral("propHmiCurrentMaxLimit"), 16u)
        || !n.peers.storeProperty(kSeccInterface, QStringLiteral("propHMICurrentLimit"), 16)) {
        ADD_FAILURE() << "SECC limits not stored";
        return nullptr;
    }
    return connectedOlvedo(n, kIdentity);
}

TEST(OlvedoHmiLimit, TheSeccsLimitsAreFollowedButNeverWrittenBackAndTheCsmsLimitReachesTheSecc)
{
    Neighbours& n = Neighbours::get();
    auto daemon = connectedWithSeccLimits(n);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(n.peers.clearCalls());
    QDBusConnection user = station::connectPrivateBus(QStringLiteral("olvedo-hmi-limit-user"));
    const auto daemonWrites = [&] {
        return stationtest::hmiLimitWritesBesides(n.peers.calls(kSeccInterface, QStringLiteral("Set")),
                                                  user.baseService());
    };
    const auto seccLimit = [&] {
        return n.peers.property(kSeccInterface, QStringLiteral("propHMICurrentLimit")).toInt();
    };

    ASSERT_EQ(setUserLimit(n, 12), QStringLiteral("Accepted"));
    ASSERT_TRUE(stationtest::waitFor([&] { return daemonWrites().contains(12); }, 15000)) << daemonWrites().size();
    EXPECT_EQ(seccLimit(), 12);

    // The key follows each round to its end.
    stationtest::playHmiLimitRounds(user, [&] { return readUserLimit(n); }, seccLimit);

    // The CSMS's next value reaches the SECC after the rounds: the daemon's writes are then the
    // CSMS's two values alone.
    ASSERT_EQ(setUserLimit(n, 11), QStringLiteral("Accepted"));
    EXPECT_TRUE(stationtest::waitFor([&] { return daemonWrites().contains(11); }, 15000));
    EXPECT_EQ(stationtest::valuesText(daemonWrites()), "12 11");
    EXPECT_EQ(seccLimit(), 11);
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

TEST(OlvedoHmiLimit, AfterNewCredentialsTheCsmsLimitStillReachesTheSeccOnce)
{
    Neighbours& n = Neighbours::get();
    auto daemon = connectedWithSeccLimits(n);
    ASSERT_TRUE(daemon);
    // New credentials load the settings again; the store's readers keep their one wiring.
    const int from = n.dlt->lineCount();
    ASSERT_TRUE(call({QStringLiteral("methNewBasicAuthDetails"), QStringLiteral("ss"), kIdentity,
                      QStringLiteral("second-pass")}));
    ASSERT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] Connection to persistency established, loading settings"),
                             10000, from));
    // The link goes down with the reload and comes back after the gateway's back-off: 10 s and
    // a random part of up to 30 s.
    const auto connected = [] { return property("propIsOcppConnected") == QLatin1String("b true"); };
    ASSERT_TRUE(stationtest::waitFor([&] { return !connected(); }, 10000));
    ASSERT_TRUE(stationtest::waitFor(connected, 60000));
    ASSERT_TRUE(n.peers.clearCalls());
    const auto daemonWrites = [&] {
        return stationtest::hmiLimitWritesBesides(n.peers.calls(kSeccInterface, QStringLiteral("Set")), QString());
    };
    ASSERT_EQ(setUserLimit(n, 12), QStringLiteral("Accepted"));
    ASSERT_EQ(setUserLimit(n, 11), QStringLiteral("Accepted"));
    ASSERT_TRUE(stationtest::waitFor([&] { return daemonWrites().contains(11); }, 15000))
        << stationtest::valuesText(daemonWrites());
    EXPECT_EQ(stationtest::valuesText(daemonWrites()), "12 11");
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

} // namespace
