// Vehicle records of the SECC daemon, read in the form the SECC publishes them: validity
// from the keys it always writes, absent keys, wrong types, LED state words and times; invalid
// records never compare equal; the car details written only for non-empty fields.

#include "types/scc/VehicleRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace scc::data;

namespace {

const QString kChargeParameterText = QStringLiteral(
    R"({"EVCapaClass":1,"EVMaxEnergyReq":60000,"EVMinEnergyReq":500,"EVMinPower":1380,"EVNumCurrentPhases":3,)"
    R"("EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,"EVTargetEnergyReq":40000,"EVTargetSoc":80})");

QString with(const QString& text, const char* key, const char* jsonValue)
{
    QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (jsonValue)
        o.insert(key, QJsonDocument::fromJson(QByteArray("[") + jsonValue + "]").array().at(0));
    else
        o.remove(key);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

const QString kPowerStatusText = QStringLiteral(
    R"({"ChargingRate":11,"DepartTime":"2026-12-17T17:30:00Z","EVLedColour":2,"EVLedState":"blink",)"
    R"("EndOfChargeTime":"2026-12-17T16:00:00+01:00","Soc":55,"curPowerRange":11000,"profileCharging":true,)"
    R"("timerCharging":true})");

} // namespace

TEST(QuorraSccChargeParameter, CompleteTextIsValid)
{
    const CChargeParameter p(kChargeParameterText);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.evCapaClass, 1);
    EXPECT_EQ(p.maxEnergyRequest, 60000);
    EXPECT_EQ(p.minEnergyRequest, 500);
    EXPECT_EQ(p.minPower, 1380);
    EXPECT_EQ(p.numberOfPhases, 3);
    EXPECT_EQ(p.targetEnergyRequest, 40000);
    EXPECT_EQ(p.targetSoc, 80);
    EXPECT_FALSE(p.ownCurrentRequest);
    EXPECT_TRUE(p.symmCurrentsOnly);
    EXPECT_TRUE(p.toJson().isEmpty());
    EXPECT_TRUE(p == CChargeParameter(kChargeParameterText));
    EXPECT_FALSE(CChargeParameter() == CChargeParameter());
    EXPECT_FALSE(p == CChargeParameter());
    EXPECT_FALSE(p == CChargeParameter(with(kChargeParameterText, "EVTargetSoc", "81")));
}

TEST(QuorraSccChargeParameter, ReaderTable)
{
    const struct
    {
        const char* key;
        const char* value; // nullptr: key removed
        bool valid;
        int targetSoc;
        int numberOfPhases;
        bool symmCurrentsOnly;
    } cases[] = {
        // Always written by the SECC: without them nothing reads.
        {"EVTargetSoc", nullptr, false, 0, 0, false},
        {"EVTargetEnergyReq", nullptr, false, 0, 0, false},
        // Written only when the vehicle sent them.
        {"EVNumCurrentPhases", nullptr, true, 80, 0, true},
        {"EVSymmCurrentsOnly", nullptr, true, 80, 3, false},
        {"EVCapaClass", nullptr, true, 80, 3, true},
        // Another JSON type is no text of the SECC.
        {"EVTargetSoc", "\"80\"", false, 0, 0, false},
        {"EVCapaClass", "\"1\"", false, 0, 0, false},
        {"EVOwnCurrentReq", "1", false, 0, 0, false},
        {"EVNumCurrentPhases", "true", false, 0, 0, false},
        {"EVMaxEnergyReq", "null", false, 0, 0, false},
        {"EVTargetSoc", "49.9", true, 0, 3, true}, // no whole number
        {"EVTargetSoc", "-1", true, -1, 3, true},  // the SECC's value after a reset
        {"targetSoc", "70", true, 80, 3, true},    // keys of another form are ignored
    };
    for (const auto& c : cases) {
        const CChargeParameter p(with(kChargeParameterText, c.key, c.value));
        const std::string name = std::string(c.key) + " " + (c.value ? c.value : "-");
        EXPECT_EQ(p.isValid(), c.valid) << name;
        EXPECT_EQ(p.targetSoc, c.targetSoc) << name;
        EXPECT_EQ(p.numberOfPhases, c.numberOfPhases) << name;
        EXPECT_EQ(p.symmCurrentsOnly, c.symmCurrentsOnly) << name;
        EXPECT_EQ(p.targetEnergyRequest, c.valid ? 40000 : 0) << name;
    }
    const QString readersOwnForm = QStringLiteral(
        R"({"evCapaClass":1,"maxEnergyRequest":60000,"minEnergyRequest":0,"minPower":1380,"numberOfPhases":3,)"
        R"("ownCurrentRequest":false,"symmCurrentsOnly":true,"targetEnergyRequest":40000,"targetSoc":80})");
    for (const QString& text : {QString(), QStringLiteral("not json"), QStringLiteral("[1,2]"), QStringLiteral("{}"),
                                QStringLiteral("42"), readersOwnForm}) {
        const CChargeParameter p{text};
        EXPECT_FALSE(p.isValid()) << text.toStdString();
        EXPECT_EQ(p.minPower, 0) << text.toStdString();
    }
}

TEST(QuorraSccPowerStatus, ReaderTable)
{
    const struct
    {
        const char* key;
        const char* value; // nullptr: key removed
        bool valid;
        int currentPowerRange;
        bool timerCharging;
    } cases[] = {
        {"Soc", nullptr, false, 0, false}, // always written by the SECC
        {"curPowerRange", nullptr, true, 0, true},
        {"timerCharging", nullptr, true, 11000, false},
        {"EndOfChargeTime", nullptr, true, 11000, true},
        {"EVLedState", nullptr, true, 11000, true},
        {"Soc", "\"55\"", false, 0, false},
        {"curPowerRange", "\"11000\"", false, 0, false},
        {"timerCharging", "1", false, 0, false},
        {"EndOfChargeTime", "5", false, 0, false},
        {"DepartTime", "null", false, 0, false},
        {"EVLedState", "1", false, 0, false}, // the number is the reader's, not the SECC's
        {"currentPowerRange", "7", true, 11000, true}, // keys of another form are ignored
    };
    for (const auto& c : cases) {
        const PowerStatusEV s(with(kPowerStatusText, c.key, c.value));
        const std::string name = std::string(c.key) + " " + (c.value ? c.value : "-");
        EXPECT_EQ(s.isValid(), c.valid) << name;
        EXPECT_EQ(s.currentPowerRange, c.currentPowerRange) << name;
        EXPECT_EQ(s.timerCharging, c.timerCharging) << name;
        EXPECT_EQ(s.Soc, c.valid ? 55 : 0) << name;
    }
    const PowerStatusEV s(kPowerStatusText);
    ASSERT_TRUE(s.isValid());
    EXPECT_EQ(s.chargingRate, 11);
    EXPECT_EQ(s.EVLedColour, 2);
    EXPECT_EQ(s.EVLedState, 2);
    EXPECT_TRUE(s.profileCharging);
    EXPECT_TRUE(s.toJson().isEmpty());
    const QString readersOwnForm = QStringLiteral(
        R"({"EVLedColour":2,"EVLedState":1,"Soc":55,"chargingRate":11,"currentPowerRange":11000,)"
        R"("departureTime":"2026-12-17T17:30:00Z","endOfChargeTime":"2026-12-17T16:00:00Z",)"
        R"("profileCharging":false,"timerCharging":true})");
    for (const QString& text : {QString(), QStringLiteral("not json"), QStringLiteral("[55]"), QStringLiteral("{}"),
                                readersOwnForm})
        EXPECT_FALSE(PowerStatusEV(text).isValid()) << text.toStdString();
}

TEST(QuorraSccPowerStatus, LedStateWords)
{
    const struct
    {
        const char* word;
        int number;
    } cases[] = {{"on", 0}, {"off", 1}, {"blink", 2}, {"pulse", 3}, {"flash", 4}, {"", -1}, {"Blink", -1}, {"glow", -1}};
    for (const auto& c : cases) {
        const QString text = with(kPowerStatusText, "EVLedState", ("\"" + std::string(c.word) + "\"").c_str());
        const PowerStatusEV s(text);
        // An unknown word is the SECC's too (it keeps what the vehicle sent, or clears it).
        EXPECT_TRUE(s.isValid()) << c.word;
        EXPECT_EQ(s.EVLedState, c.number) << c.word;
        EXPECT_EQ(ledStateNumber(QString::fromLatin1(c.word)), c.number) << c.word;
    }
    // Not sent: the field's default.
    EXPECT_EQ(PowerStatusEV(with(kPowerStatusText, "EVLedState", nullptr)).EVLedState, 0);
}

TEST(QuorraSccPowerStatus, Times)
{
    const PowerStatusEV full(kPowerStatusText);
    EXPECT_EQ(full.endOfChargeTime, QDateTime(QDate(2026, 12, 17), QTime(15, 0), Qt::UTC));
    EXPECT_EQ(full.endOfChargeTime.offsetFromUtc(), 3600); // the station's offset is kept
    EXPECT_EQ(full.departureTime, QDateTime(QDate(2026, 12, 17), QTime(17, 30), Qt::UTC));

    const struct
    {
        const char* text; // nullptr: key removed
        QDateTime read;   // null: no time
    } cases[] = {
        {"\"2026-12-17T16:00:00+01:00\"", QDateTime(QDate(2026, 12, 17), QTime(15, 0), Qt::UTC)},
        {"\"2026-03-29T02:30:00+02:00\"", QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC)},
        {"\"2026-12-17T16:00:00.250Z\"", QDateTime(QDate(2026, 12, 17), QTime(16, 0, 0, 250), Qt::UTC)},
        {"\"Z\"", QDateTime()},      // a cleared time as the SECC writes it
        {"\"+01:00\"", QDateTime()}, // the same in a zone east of UTC
        {"\"\"", QDateTime()},
        {"\"tomorrow\"", QDateTime()},
        {"\"2026-02-30T10:00:00Z\"", QDateTime()},
        {nullptr, QDateTime()},
    };
    for (const auto& c : cases) {
        const char* name = c.text ? c.text : "-";
        for (const char* key : {"EndOfChargeTime", "DepartTime"}) {
            const PowerStatusEV s(with(kPowerStatusText, key, c.text));
            EXPECT_TRUE(s.isValid()) << key << " " << name;
            const QDateTime& read = QString(key) == "DepartTime" ? s.departureTime : s.endOfChargeTime;
            const QDateTime& other = QString(key) == "DepartTime" ? s.endOfChargeTime : s.departureTime;
            EXPECT_EQ(read.isNull(), c.read.isNull()) << key << " " << name;
            if (!c.read.isNull())
                EXPECT_EQ(read, c.read) << key << " " << name;
            EXPECT_FALSE(other.isNull()) << key << " " << name;
        }
    }
}

TEST(QuorraSccPowerStatus, Equality)
{
    EXPECT_TRUE(PowerStatusEV(kPowerStatusText) == PowerStatusEV(kPowerStatusText));
    EXPECT_FALSE(PowerStatusEV() == PowerStatusEV());
    EXPECT_FALSE(PowerStatusEV(kPowerStatusText) == PowerStatusEV(with(kPowerStatusText, "EVLedState", "\"pulse\"")));
    EXPECT_FALSE(PowerStatusEV(kPowerStatusText)
                 == PowerStatusEV(with(kPowerStatusText, "DepartTime", "\"2026-12-17T17:31:00Z\"")));
    // Not valid on one side: never equal, even with the same fields.
    const QString noSoc = with(kPowerStatusText, "Soc", nullptr);
    EXPECT_FALSE(PowerStatusEV(noSoc) == PowerStatusEV(noSoc));
}

TEST(QuorraSccCarDetails, WritesOnlyNonEmptyFields)
{
    CConnectedCarDetails d;
    EXPECT_TRUE(QJsonObject(d).isEmpty());
    d.EVCCID = "0A1B2C3D4E5F";
    EXPECT_EQ(QJsonObject(d), (QJsonObject{{"EVCCID", "0A1B2C3D4E5F"}}));

    d.brand = "Brand";
    d.model = "Model";
    d.OEMId = "OEM";
    d.pcid = "PCID";
    d.CertificateSignature = "sig";
    d.certificate = "MIIB";
    d.subcommonname = "CN";
    d.UserDefinedName = "My car";
    const QJsonObject all = d;
    EXPECT_EQ(all.size(), 9);
    EXPECT_EQ(all.keys(), (QStringList{"CertificateSignature", "EVCCID", "OEMId", "UserDefinedName", "brand",
                                       "certificate", "model", "pcid", "subcommonname"}));
    CConnectedCarDetails read;
    ASSERT_TRUE(read.Deserialize(all));
    EXPECT_TRUE(read == d);
    read.reset();
    EXPECT_TRUE(read == CConnectedCarDetails());
    EXPECT_TRUE(read.brand.isNull());
}

TEST(QuorraSccCarDetails, ReaderKeepsFieldsWithoutAString)
{
    CConnectedCarDetails d;
    d.brand = "Old";
    d.model = "Old";
    EXPECT_TRUE(d.Deserialize(QJsonObject{{"brand", 5}, {"EVCCID", "ID"}, {"model", QJsonValue::Null}}));
    EXPECT_EQ(d.brand, "Old");
    EXPECT_EQ(d.model, "Old");
    EXPECT_EQ(d.EVCCID, "ID");
    EXPECT_FALSE(d.Deserialize(QJsonObject()));
    EXPECT_EQ(d.EVCCID, "ID");
    // An object of only unknown keys still reads.
    EXPECT_TRUE(d.Deserialize(QJsonObject{{"other", "x"}}));
    EXPECT_EQ(d.EVCCID, "ID");
}
