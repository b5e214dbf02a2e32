// Figures other services publish, read where the user sees them: the daemon binary with its
// readers against the stand-in and the peer fakes, in a local time zone that is not UTC, its
// REST documents compared with the published figures and checked by ajv against the API's
// schemas. Port 5003 is fixed: the binary has its own network namespace.

#include "Owners.h"
#include "SchemaCheck.h"

#include <stationtest/DaemonRunner.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Reply
{
    int status = 0;
    QJsonDocument json;
};

Reply send(const char* method, const QString& path, const QByteArray& body = {})
{
    QProcess curl;
    QStringList arguments{"-s", "-X", QLatin1String(method), "-w", "\n%{http_code}", "--max-time", "10"};
    if (!body.isNull())
        arguments << "-H" << "Content-Type: application/json" << "--data-binary" << QString::fromUtf8(body);
    curl.start(QStringLiteral("curl"), arguments << QStringLiteral("http://127.0.0.1:5003") + path);
    if (!stationtest::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 15000))
        return {};
    const QByteArray out = curl.readAllStandardOutput();
    const int cut = out.lastIndexOf('\n');
    return {out.mid(cut + 1).toInt(), QJsonDocument::fromJson(out.left(cut))};
}

Reply get(const QString& path) { return send("GET", path); }

QByteArray schemaLine(const char* schema, const QJsonValue& document)
{
    return QJsonDocument(QJsonArray{QLatin1String(schema), document}).toJson(QJsonDocument::Compact) + '\n';
}

class ServedValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(fakes().isRunning());
        // A calibration-law board: the meter's name plate is served as the meter gives it.
        ASSERT_TRUE(fakes().storeProperty(QStringLiteral("de.Velmora.RPMsg.EEPController"),
                                          QStringLiteral("propjIcanKomIdentHW"),
                                          QStringLiteral(R"({"HwFvkMajor": 3, "HwRvkMajor": 0, "HwRvkMinor": 2})")));
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")));
        daemon->addEnvironment(QStringLiteral("TZ=Europe/Berlin"));
        ASSERT_TRUE(daemon->start());
        ASSERT_TRUE(stationtest::waitFor([] { return get(QStringLiteral("/")).status == 404; }, 10000))
            << qPrintable(daemon->output());
    }
    void TearDown() override { daemon->terminate(); }

    std::unique_ptr<stationtest::DaemonRunner> daemon;
};

// The meter gives its calibration day as a date alone ("2024-01-31" in the stand-in's name
// plate); the document carries that day's start in the station's zone, with its offset.
TEST_F(ServedValues, CalibrationDateCarriesTheStationsOffset)
{
    Reply meter;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            meter = get(QStringLiteral("/api/v2/system/energy-meter"));
            // Until the meter's name plate has come, the document holds an empty one.
            return !meter.json.object().value(QLatin1String("serialNumber")).toString().isEmpty();
        },
        10000))
        << meter.json.toJson().constData();
    EXPECT_EQ(meter.status, 200);
    EXPECT_EQ(meter.json.object().value(QLatin1String("calibrationDate")), QJsonValue("2024-01-31T00:00:00+01:00"))
        << meter.json.toJson().constData();
    expectSchemasHold(schemaLine("OAIEnergyMeter", meter.json.object()));
}

// The SECC publishes each restriction's current in amperes with its fraction, as indented JSON
// text; the document keeps every restriction with its whole amperes, cut toward zero as the
// charging limit's current is.
TEST_F(ServedValues, RestrictionsKeepTheSeccsCurrent)
{
    const QJsonArray published{
        QJsonObject{{"maxCurrent", 11.594202898550725}, {"restriction", "dso"}},
        QJsonObject{{"maxCurrent", 5.999}, {"restriction", "derating"}},
        QJsonObject{{"maxCurrent", 16.0}, {"restriction", "manualUserInput"}},
        QJsonObject{{"maxCurrent", 0}, {"restriction", "externalChargingLock"}},
    };
    const QJsonArray served{
        QJsonObject{{"maxCurrent", 11}, {"restriction", "dso"}},
        QJsonObject{{"maxCurrent", 5}, {"restriction", "derating"}},
        QJsonObject{{"maxCurrent", 16}, {"restriction", "manualUserInput"}},
        QJsonObject{{"maxCurrent", 0}, {"restriction", "externalChargingLock"}},
    };
    // As the SECC publishes it: the property, then its change signal with the text.
    const QString text = QString::fromUtf8(QJsonDocument(published).toJson(QJsonDocument::Indented));
    ASSERT_TRUE(fakes().storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("propChargingRestrictions"), text));
    ASSERT_TRUE(fakes().emitSignal(QStringLiteral("de.tolvik.SCC"), QStringLiteral("sigChargingRestrictionsChanged"), {text}));
    Reply restrictions;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            restrictions = get(QStringLiteral("/api/v2/charging/restrictions"));
            return restrictions.json.array() == served;
        },
        10000))
        << restrictions.json.toJson().constData();
    QByteArray lines;
    for (const QJsonValue& entry : restrictions.json.array())
        lines += schemaLine("OAIChargingRestriction", entry);
    expectSchemasHold(lines);
    ASSERT_TRUE(fakes().storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("propChargingRestrictions"),
                                      QStringLiteral("[]")));
}

// A write its owner cannot take changes nothing: with the SECC off the bus the V2G switch is
// refused and reads back as it was; with the SECC back the same write is taken and shown.
TEST_F(ServedValues, ARefusedWriteReadsBackAsBefore)
{
    const QString scc = QStringLiteral("de.tolvik.SCC");
    const QString path = QStringLiteral("/api/v2/system/v2g/enabled");
    const QJsonObject off{{"enabled", false}};
    const QJsonObject on{{"enabled", true}};
    ASSERT_TRUE(fakes().setProperty(scc, QStringLiteral("propGridSettingsEnabled"), false));
    ASSERT_TRUE(stationtest::waitFor([&] { return get(path).json.object() == off; }, 10000));
    ASSERT_TRUE(fakes().setServiceRegistered(scc, false));
    ASSERT_TRUE(stationtest::waitFor([&] { return !stationtest::busNameOwned(scc); }, 5000));

    const Reply refused = send("PUT", path, R"({"enabled": true})");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.json.object(), (QJsonObject{{"error", "serviceUnavailable"}, {"service", scc}}));
    const Reply after = get(path);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.json.object(), off);

    ASSERT_TRUE(fakes().setServiceRegistered(scc, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return stationtest::busNameOwned(scc); }, 5000));
    EXPECT_EQ(send("PUT", path, R"({"enabled": true})").status, 200);
    EXPECT_TRUE(stationtest::waitFor([&] { return get(path).json.object() == on; }, 10000));
    EXPECT_EQ(fakes().property(scc, QStringLiteral("propGridSettingsEnabled")), QVariant(true));
    ASSERT_TRUE(fakes().setProperty(scc, QStringLiteral("propGridSettingsEnabled"), false));
}

} // namespace
