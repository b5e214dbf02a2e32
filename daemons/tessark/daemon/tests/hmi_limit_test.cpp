// The HMI current limit between its owner, the SECC daemon, and the built daemon. The peer
// fakes play the SECC daemon: a write is stored and its new value signalled, as the SECC daemon
// does. Rounds of quick writes by a user reach the customer limit the CSMS reads and are never
// written back to the SECC; a customer limit the CSMS sets reaches the SECC.

#include "BootedStation.h"

#include "stationtest/HmiLimitRounds.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");

class HmiLimit : public ::testing::Test
{
protected:
    // The CSMS's call and its answer's JSON; an empty object when none came.
    QJsonObject csmsCall(const char* action, const QJsonObject& params)
    {
        station.csms.write(QStringLiteral("%1 %2 %3")
                               .arg(kIdentity, QLatin1String(action),
                                    QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)))
                               .toUtf8());
        const QString answer = station.csmsLine(qPrintable(QStringLiteral("RESULT %1 ").arg(QLatin1String(action))));
        return QJsonDocument::fromJson(answer.section(QLatin1Char(' '), 2).toUtf8()).object();
    }
    static QJsonObject stationVariable(const char* name)
    {
        return {{QStringLiteral("component"), QJsonObject{{QStringLiteral("name"), QStringLiteral("ChargingStation")}}},
                {QStringLiteral("variable"), QJsonObject{{QStringLiteral("name"), QLatin1String(name)}}}};
    }
    // A field of the first result of an answer.
    static QString firstOf(const QJsonObject& answer, const char* list, const char* field)
    {
        return answer.value(QLatin1String(list)).toArray().at(0).toObject().value(QLatin1String(field)).toString();
    }
    int readStationVariable(const char* name)
    {
        const QJsonArray data{stationVariable(name)};
        return firstOf(csmsCall("GetVariables", {{QStringLiteral("getVariableData"), data}}), "getVariableResult",
                       "attributeValue")
            .toInt();
    }
    // The customer limit of the current at the station's phases.
    QString setCustomerLimit(int amperes)
    {
        QJsonObject data = stationVariable("ConfiguredCustomerLimit");
        data.insert(QStringLiteral("attributeValue"), QString::number(amperes * phases * 230));
        return firstOf(csmsCall("SetVariables", {{QStringLiteral("setVariableData"), QJsonArray{data}}}),
                       "setVariableResult", "attributeStatus");
    }
    int readCustomerLimit() { return readStationVariable("ConfiguredCustomerLimit") / (phases * 230); }
    int seccLimit() { return station.peers.property(kScc, QStringLiteral("propHMICurrentLimit")).toInt(); }

    const QString kIdentity = QStringLiteral("hmi-limit");
    boottest::BootedStation station{kIdentity, QStringLiteral("daemons/tessark/chargepoint/tests/peers/model_csms.js")};
    int phases = 1;
};

TEST_F(HmiLimit, TheSeccsLimitsAreFollowedButNeverWrittenBackAndTheCsmsLimitReachesTheSecc)
{
    station.clearStores();
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    ASSERT_TRUE(station.peers.storeProperty(kScc, QStringLiteral("propHmiCurrentMinLimit"), 6u));
    ASSERT_TRUE(station.peers.storeProperty(kScc, QStringLiteral("propHmiCurrentMaxLimit"), 16u));
    ASSERT_TRUE(station.peers.storeProperty(kScc, QStringLiteral("propHMICurrentLimit"), 16));
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    ASSERT_FALSE(station.csmsLine("BootNotification ").isEmpty());

    QDBusConnection user = station::connectPrivateBus(QStringLiteral("hmi-limit-user"));
    const auto daemonWrites = [&] {
        return stationtest::hmiLimitWritesBesides(station.peers.calls(kScc, QStringLiteral("Set")), user.baseService());
    };

    phases = readStationVariable("SupplyPhases");
    ASSERT_TRUE(phases == 1 || phases == 3) << phases;
    ASSERT_EQ(setCustomerLimit(12), QStringLiteral("Accepted"));
    ASSERT_TRUE(stationtest::waitFor([&] { return daemonWrites().contains(12); }, 15000)) << daemonWrites().size();
    EXPECT_EQ(seccLimit(), 12);

    // The customer limit follows each round to its end.
    stationtest::playHmiLimitRounds(user, [&] { return readCustomerLimit(); }, [&] { return seccLimit(); });

    // The CSMS's next limit reaches the SECC after every change the rounds made in the daemon:
    // the daemon's writes are then the CSMS's two limits alone.
    ASSERT_EQ(setCustomerLimit(11), QStringLiteral("Accepted"));
    EXPECT_TRUE(stationtest::waitFor([&] { return daemonWrites().contains(11); }, 15000));
    EXPECT_EQ(stationtest::valuesText(daemonWrites()), "12 11");
    EXPECT_EQ(seccLimit(), 11);
    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

} // namespace
