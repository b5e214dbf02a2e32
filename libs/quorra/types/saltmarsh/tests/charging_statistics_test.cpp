/*
 * Checks how three charging records read JSON objects and write them back, and above all what
 * stays in them after bad input. The history takes elements one by one, so a false result can
 * still leave new entries behind. The last session is read as a whole: a bad plain key stops
 * everything, while the nested cost and solar share may fail quietly. The lifetime totals need
 * both numbers. Input comes from a data file or is built here, and the tests then damage single
 * keys and look at the fields or at the JSON conversion.
 */
#include "types/saltmarsh/ChargingStatistics.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Saltmarsh::Data;

namespace {

QJsonObject sessionJson()
{
    return QJsonDocument::fromJson(quorratest::readTestFile(QStringLiteral(SALTMARSH_TEST_DATA "/charging-session.json")))
        .object();
}

QJsonObject historyEntry(const QString& id)
{
    // Holds the eight keys that EveryKeyIsCheckedForItsType damages one by one, plus "extra",
    // which no check needs. The extra key shows that an accepted element is kept as a whole and
    // not rebuilt from the known keys.
    return QJsonObject{{"id", id},           {"startDateTime", "2026-01-01T10:00:00Z"},
                       {"energyConsumption", 7.5}, {"authorizationCause", "RFID"},
                       {"duration", "01:00"}, {"brand", "B"},
                       {"model", "M"},        {"name", "N"},
                       {"extra", "travels along"}};
}

TEST(QuorraSaltmarshChargingHistory, AppendsValidElementsAndSkipsTheOthers)
{
    QJsonObject noDuration = historyEntry("2");
    noDuration.remove("duration");
    CChargingHistory history;
    // The bad element stands between two good ones, so the test also shows that reading goes on
    // after a skip: three elements go in, "1" and "3" are stored, and the result is still false.
    EXPECT_FALSE(history.Deserialize(QJsonArray{historyEntry("1"), noDuration, historyEntry("3")}));
    const QJsonArray stored = history;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject(), historyEntry("1"));
    EXPECT_EQ(stored[1].toObject().value("id").toString(), QStringLiteral("3"));

    // Appends, never replaces.
    EXPECT_TRUE(history.Deserialize(QJsonArray{historyEntry("4")}));
    // The same entry goes in a second time on purpose: ids are not compared, so duplicates are
    // stored. With the empty array adding nothing and still returning true, the count is 2 + 1 + 1
    // + 0 = 4.
    EXPECT_TRUE(history.Deserialize(QJsonArray{historyEntry("4")}));
    EXPECT_TRUE(history.Deserialize(QJsonArray{}));
    EXPECT_EQ(QJsonArray(history).size(), 4);
}

TEST(QuorraSaltmarshChargingHistory, EveryKeyIsCheckedForItsType)
{
    const char* const keys[] = {"id", "startDateTime", "energyConsumption", "authorizationCause",
                                "duration", "brand", "model", "name"};
    for (const char* key : keys) {
        QJsonObject wrong = historyEntry("x");
        // A number where a text belongs and a text where the number belongs.
        wrong.insert(QLatin1String(key), QLatin1String(key) == QLatin1String("energyConsumption") ? QJsonValue("7.5") : QJsonValue(1));
        QJsonObject missing = historyEntry("y");
        missing.remove(QLatin1String(key));
        CChargingHistory history;
        // False alone would only prove that one of the two elements was skipped; the check for an
        // empty history proves that both were.
        EXPECT_FALSE(history.Deserialize(QJsonArray{wrong, missing})) << key;
        EXPECT_TRUE(QJsonArray(history).isEmpty()) << key;
    }
    CChargingHistory history;
    // Elements that are not objects at all are skipped like incomplete ones and do not end the
    // reading with an exception.
    EXPECT_FALSE(history.Deserialize(QJsonArray{5, "text", QJsonArray{}, QJsonValue::Null}));
    EXPECT_TRUE(QJsonArray(history).isEmpty());
}

CLastChargingSession oldSession()
{
    // These values differ both from the field defaults and from the session file (5 against 64,
    // "CHF" against "EUR", 77 against 30), so a test can tell a kept field from an overwritten or
    // a reset one.
    CLastChargingSession s;
    s.startDateTime = QStringLiteral("old");
    s.latestSOC = 5;
    s.chargingCost = {QStringLiteral("CHF"), 9.5};
    s.solarEnergyShare.inPercent = 77;
    return s;
}

TEST(QuorraSaltmarshLastChargingSession, ReadsTheDaemonTextAndWritesItBack)
{
    CLastChargingSession s;
    ASSERT_TRUE(s.Deserialize(sessionJson()));
    EXPECT_EQ(s.startDateTime, QStringLiteral("2026-04-01T18:00:00Z"));
    EXPECT_DOUBLE_EQ(s.energyConsumption, 12.5);
    EXPECT_DOUBLE_EQ(s.chargingRate, 11);
    EXPECT_EQ(s.authorizationCause, QStringLiteral("RFID"));
    EXPECT_EQ(s.vehicleUri, QStringLiteral("vehicle://42"));
    EXPECT_EQ(s.latestSOC, 64);
    EXPECT_EQ(s.targetSOC, 80);
    EXPECT_EQ(s.remainingTime, QStringLiteral("00:45"));
    EXPECT_EQ(s.estimatedFinishingTime, QStringLiteral("2026-04-01T19:30:00Z"));
    EXPECT_EQ(s.chargingCost.unit, QStringLiteral("EUR"));
    EXPECT_DOUBLE_EQ(s.chargingCost.value, 3.75);
    EXPECT_EQ(s.solarEnergyShare.inPercent, 30);
    EXPECT_EQ(s.brand, QStringLiteral("Brand"));
    EXPECT_EQ(s.model, QStringLiteral("Model"));
    EXPECT_EQ(s.name, QStringLiteral("My car"));
    EXPECT_EQ(s.range, 310);
    // Key order plays no part when QJsonObject values are compared, but the set of keys does: a
    // key added to the data file without a matching field and writer entry fails here.
    EXPECT_EQ(QJsonObject(s), sessionJson());
}

TEST(QuorraSaltmarshLastChargingSession, NestedPartsAreOptional)
{
    QJsonObject json = sessionJson();
    json.remove("chargingCost");
    json.remove("solarEnergyShare");
    CLastChargingSession s = oldSession();
    ASSERT_TRUE(s.Deserialize(json));
    // An absent nested object keeps the previous cost and share, whereas latestSOC moves from 5 to
    // 64. A reused record can therefore hold new plain values beside an older cost.
    EXPECT_EQ(s.chargingCost.unit, QStringLiteral("CHF"));
    EXPECT_DOUBLE_EQ(s.chargingCost.value, 9.5);
    EXPECT_EQ(s.solarEnergyShare.inPercent, 77);
    EXPECT_EQ(s.latestSOC, 64);

    // The members of the cost are taken one at a time: the numeric unit is ignored and "CHF"
    // stays, while the value 1.25 replaces 9.5. The share is given as text, so 77 stays.
    json.insert("chargingCost", QJsonObject{{"unit", 3}, {"value", 1.25}});
    json.insert("solarEnergyShare", QJsonObject{{"inPercent", "10"}});
    ASSERT_TRUE(s.Deserialize(json));
    EXPECT_EQ(s.chargingCost.unit, QStringLiteral("CHF"));
    EXPECT_DOUBLE_EQ(s.chargingCost.value, 1.25);
    EXPECT_EQ(s.solarEnergyShare.inPercent, 77);

    // Here the nested values are not objects at all. The same record is reused, so the expected
    // cost is the 1.25 of the previous step and no longer 9.5.
    json.insert("chargingCost", "3.75 EUR");
    json.insert("solarEnergyShare", 30);
    ASSERT_TRUE(s.Deserialize(json));
    EXPECT_DOUBLE_EQ(s.chargingCost.value, 1.25);
    EXPECT_EQ(s.solarEnergyShare.inPercent, 77);
}

TEST(QuorraSaltmarshLastChargingSession, AMissingOrMistypedPlainKeyChangesNothing)
{
    const char* const keys[] = {"startDateTime", "energyConsumption", "authorizationCause", "vehicleUri",
                                "chargingRate", "latestSOC", "targetSOC", "remainingTime",
                                "estimatedFinishingTime", "brand", "model", "name", "range"};
    for (const char* key : keys) {
        // The type in the data file decides what counts as wrong: a text key gets the number 1, a
        // number key gets the text "64". Undefined covers the missing key.
        const QJsonValue original = sessionJson().value(QLatin1String(key));
        for (const QJsonValue& bad : {QJsonValue(QJsonValue::Undefined), original.isString() ? QJsonValue(1) : QJsonValue("64")}) {
            CLastChargingSession s = oldSession();
            EXPECT_FALSE(s.Deserialize(quorratest::withKey(sessionJson(), QLatin1String(key), bad))) << key;
            // Comparing the JSON forms covers the plain fields together with the nested parts,
            // since the old unit "CHF" is not null and so the cost is written.
            EXPECT_EQ(QJsonObject(s), QJsonObject(oldSession())) << key;
        }
    }
}

TEST(QuorraSaltmarshLastChargingSession, CostIsLeftOutOnlyForANullUnit)
{
    CLastChargingSession s;
    EXPECT_FALSE(QJsonObject(s).contains("chargingCost"));
    // The solar share has no such condition and is written even at its default of 0.
    EXPECT_EQ(QJsonObject(s).value("solarEnergyShare").toObject(), (QJsonObject{{"inPercent", 0}}));
    s.chargingCost.unit = QLatin1String("");
    // Guards the next check: an empty but non-null unit is the case wanted here, and a null one
    // would take the other branch.
    ASSERT_FALSE(s.chargingCost.unit.isNull());
    EXPECT_EQ(QJsonObject(s).value("chargingCost").toObject(), (QJsonObject{{"value", 0}, {"unit", ""}}));
}

TEST(QuorraSaltmarshLifetimeStatistics, NeedsBothNumbers)
{
    CChargingLifetimeStatistics stats;
    ASSERT_TRUE(stats.Deserialize(QJsonObject{{"totalEnergy", 1234.5}, {"totalChargingTime", 3600}}));
    EXPECT_DOUBLE_EQ(stats.totalEnergy, 1234.5);
    EXPECT_EQ(stats.totalChargingTime, 3600);
    EXPECT_EQ(QJsonObject(stats), (QJsonObject{{"totalEnergy", 1234.5}, {"totalChargingTime", 3600}}));

    EXPECT_FALSE(stats.Deserialize(QJsonObject{{"totalEnergy", 1.0}, {"totalChargingTime", "3600"}}));
    EXPECT_FALSE(stats.Deserialize(QJsonObject{{"totalChargingTime", 1}}));
    // The first failed read carried a good totalEnergy of 1.0; finding 1234.5 shows that both keys
    // are checked before either field is assigned.
    EXPECT_DOUBLE_EQ(stats.totalEnergy, 1234.5);
    EXPECT_EQ(stats.totalChargingTime, 3600);

    // 1.5 is a JSON number and passes the type check, but it is not a whole number and reads as 0.
    // The call succeeds and the earlier 3600 is lost.
    ASSERT_TRUE(stats.Deserialize(QJsonObject{{"totalEnergy", 1.0}, {"totalChargingTime", 1.5}}));
    EXPECT_EQ(stats.totalChargingTime, 0);
}

} // namespace
