// Rounds of quick limit writes from the app to the REST daemon of the local run, each sent once
// the one before was answered, on both routes ("user-limit-current" and "limits") and under
// either OCPP daemon. The SECC daemon owns the limit: each round ends there, in REST's answer
// and in the OCPP daemon's view on the round's last value and stays there, and no daemon writes
// the limit but REST and, when the CSMS sets one, the OCPP daemon.

#include "BoardSeries.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/HmiLimitRounds.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using stationtest::fileText;

const QString kRest = QStringLiteral("http://127.0.0.1:5003/api/v2/charging/");
const QString kCsms = QStringLiteral("http://127.0.0.1:9000/call/CP0001/");
const QString kSeccWrite = QStringLiteral("[SccDBusApp] setPropHMICurrentLimit:");
const QString kOcppWrite = QStringLiteral("[CDBV2GSync] set V2G HMI current limit with");

struct Route
{
    const char* path;
    const char* body; // %1: the current
};
const Route kRoutes[] = {
    {"user-limit-current", R"({"value":%1})"},
    {"limits", R"({"maxCurrent":%1,"maxPower":11.0})"},
};

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A field of the first entry of an answer's list.
QString firstOf(const QJsonObject& answer, const char* list, const char* field)
{
    return answer.value(QLatin1String(list)).toArray().at(0).toObject().value(QLatin1String(field)).toString();
}

QJsonObject stationVariable(const char* name)
{
    return {{QStringLiteral("component"), QJsonObject{{QStringLiteral("name"), QStringLiteral("ChargingStation")}}},
            {QStringLiteral("variable"), QJsonObject{{QStringLiteral("name"), QLatin1String(name)}}}};
}

class StationLimits : public ::testing::TestWithParam<const char*>
{
protected:
    bool v201() const { return QLatin1String(GetParam()) == QLatin1String("2.0.1"); }

    QString curl(const QStringList& arguments)
    {
        const QStringList command{QStringLiteral("curl"), QStringLiteral("-s")};
        return stationtest::inLocalRun(station.root, command + arguments);
    }

    // Each PUT once the one before was answered, in one connection; their status codes.
    QStringList put(const Route& route, const std::vector<int>& values)
    {
        QStringList arguments;
        for (int value : values) {
            if (!arguments.isEmpty())
                arguments << QStringLiteral("--next") << QStringLiteral("-s");
            arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w")
                      << QStringLiteral("%{http_code}\n") << QStringLiteral("-X") << QStringLiteral("PUT")
                      << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                      << QStringLiteral("-d") << QString::fromLatin1(route.body).arg(value)
                      << kRest + QLatin1String(route.path);
        }
        return curl(arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int restLimit()
    {
        return json(curl({kRest + QStringLiteral("user-limit-current")})).value(QStringLiteral("value")).toInt(-1);
    }
    int seccLimit()
    {
        return stationtest::busProperty(station.bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                                        QStringLiteral("de.tolvik.SCC"), QStringLiteral("propHMICurrentLimit"))
            .toInt(-1);
    }

    QJsonObject csmsCall(const char* method, const QJsonObject& params)
    {
        return json(curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-d"), compact(params),
                          kCsms + QLatin1String(method)}));
    }
    int readVariable(const char* name)
    {
        const QJsonArray data{stationVariable(name)};
        return firstOf(csmsCall("GetVariables", {{QStringLiteral("getVariableData"), data}}), "getVariableResult",
                       "attributeValue")
            .toInt();
    }
    // The OCPP daemon's view of the limit in A: the customer limit (2.0.1), the user's key (1.6).
    int ocppLimit()
    {
        if (v201())
            return readVariable("ConfiguredCustomerLimit") / (m_phases * 230);
        const QJsonArray keys{QStringLiteral("UserMaxCurrentSelection")};
        return firstOf(csmsCall("GetConfiguration", {{QStringLiteral("key"), keys}}), "configurationKey", "value")
            .toInt();
    }
    // The CSMS sets the limit; its status.
    QString csmsSetsLimit(int amperes)
    {
        if (v201()) {
            QJsonObject data = stationVariable("ConfiguredCustomerLimit");
            data.insert(QStringLiteral("attributeValue"), QString::number(amperes * m_phases * 230));
            return firstOf(csmsCall("SetVariables", {{QStringLiteral("setVariableData"), QJsonArray{data}}}),
                           "setVariableResult", "attributeStatus");
        }
        return csmsCall("ChangeConfiguration", {{QStringLiteral("key"), QStringLiteral("UserMaxCurrentSelection")},
                                                {QStringLiteral("value"), QString::number(amperes)}})
            .value(QStringLiteral("status"))
            .toString();
    }
    bool allShow(int amperes) { return seccLimit() == amperes && restLimit() == amperes && ocppLimit() == amperes; }
    std::string shown() { return stationtest::valuesText(std::vector<int>{seccLimit(), restLimit(), ocppLimit()}); }
    int logged(const QString& text) { return fileText(station.root + QStringLiteral("/station.log")).count(text); }

    stationtest::LocalRun station{{QStringLiteral("--ocpp-version"), QLatin1String(GetParam())}};
    int m_phases = 1;
};

TEST_P(StationLimits, EveryRoundOfQuickWritesEndsOnItsLastValueOnBothRoutes)
{
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString csmsLog = station.root + QStringLiteral("/csms.log");
    ASSERT_TRUE(stationtest::waitFor([&] { return fileText(csmsLog).contains(QLatin1String(" CONFIGURED ")); }, 60000))
        << fileText(csmsLog).toStdString();
    if (v201()) {
        m_phases = readVariable("SupplyPhases");
        ASSERT_TRUE(m_phases == 1 || m_phases == 3) << m_phases;
    }
    ASSERT_TRUE(stationtest::waitFor([&] { return restLimit() >= 6 && ocppLimit() == seccLimit(); }, 30000))
        << "SECC, REST, OCPP: " << shown();
    const int seccWritesBefore = logged(kSeccWrite);
    int puts = 0;

    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.path);
        for (const std::vector<int>& round : stationtest::hmiLimitRounds()) {
            const std::string values = stationtest::valuesText(round);
            const QStringList answered = put(route, round);
            ASSERT_EQ(answered.count(QStringLiteral("200")), int(round.size()))
                << values << ": " << answered.join(QLatin1Char(' ')).toStdString();
            puts += int(round.size());
            const int last = round.back();
            EXPECT_TRUE(stationtest::waitFor([&] { return allShow(last); }, 15000))
                << values << ": SECC, REST, OCPP show " << shown();
            // And there it stays.
            QList<int> moved;
            QElapsedTimer held;
            held.start();
            stationtest::waitFor(
                [&] {
                    for (int value : {seccLimit(), restLimit()})
                        if (value != last)
                            moved << value;
                    return held.elapsed() >= stationtest::scaled(2000);
                },
                stationtest::scaled(10000));
            EXPECT_TRUE(moved.isEmpty()) << values << ": moved to " << stationtest::valuesText(moved);
        }
    }

    // A limit the CSMS sets reaches the SECC and REST. The OCPP daemon writes it after everything
    // the rounds started in it, so with its line every write to the SECC is logged.
    ASSERT_EQ(csmsSetsLimit(11), QStringLiteral("Accepted"));
    EXPECT_TRUE(stationtest::waitFor([&] { return allShow(11); }, 15000)) << "SECC, REST, OCPP: " << shown();
    EXPECT_TRUE(stationtest::waitFor([&] { return logged(kSeccWrite + QStringLiteral(" 11]")) > 0; }, 20000));
    EXPECT_EQ(logged(kSeccWrite) - seccWritesBefore, puts + 1);
    if (v201())
        EXPECT_EQ(logged(kOcppWrite), 1);
}

INSTANTIATE_TEST_SUITE_P(, StationLimits, ::testing::Values("2.0.1", "1.6"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(QLatin1String(info.param) == QLatin1String("2.0.1") ? "V201" : "V16");
                         });

} // namespace
