// Vehicle records of the SECC daemon: validity flags (invalid records never compare equal),
// the departure-time rules and the car details written only for non-empty fields.

#include "types/scc/VehicleRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace scc::data;

namespace {

const QString kChargeParameterText = QStringLiteral(
    R"({"evCapaClass":1,"maxEnergyRequest":60000,"minEnergyRequest":0,"minPower":1380,"numberOfPhases":3,)"
    R"("ownCurrentRequest":false,"symmCurrentsOnly":true,"targetEnergyRequest":40000,"targetSoc":80})");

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
    R"({"EVLedColour":2,"EVLedState":1,"Soc":55,"chargingRate":11,"currentPowerRange":11000,)"
    R"("departureTime":"2026-12-17T17:30:00Z","endOfChargeTime":"2026-12-17T16:00:00+01:00",)"
    R"("profileCharging":false,"timerCharging":true})");

} // namespace

TEST(QuorraSccChargeParameter, CompleteTextIsValid)
{
    const CChargeParameter p(kChargeParameterText);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.evCapaClass, 1);
    EXPECT_EQ(p.maxEnergyRequest, 60000);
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
    EXPECT_FALSE(p == CChargeParameter(with(kChargeParameterText, "targetSoc", "81")));
}

TEST(QuorraSccChargeParameter, ReaderTable)
{
    const struct
    {
        const char* key;
        const char* value; // nullptr: key removed
        bool valid;
        int targetSoc;
    } cases[] = {
        {"ownCurrentRequest", "1", false, 0},
        {"symmCurrentsOnly", nullptr, false, 0},
        {"evCapaClass", "\"1\"", false, 0},
        {"maxEnergyRequest", "null", false, 0},
        {"targetSoc", "49.9", true, 0},
        {"targetSoc", "1e10", true, 0},
        {"targetSoc", "80", true, 80},
        {"EVTargetSoc", "70", true, 80}, // keys of another form are ignored
    };
    for (const auto& c : cases) {
        const CChargeParameter p(with(kChargeParameterText, c.key, c.value));
        EXPECT_EQ(p.isValid(), c.valid) << c.key;
        EXPECT_EQ(p.targetSoc, c.targetSoc) << c.key;
        EXPECT_EQ(p.evCapaClass, c.valid ? 1 : 0) << c.key;
        EXPECT_EQ(p.symmCurrentsOnly, c.valid) << c.key;
    }
    for (const char* text : {"", "not json", "[1,2]", "{}", "42"}) {
        const CChargeParameter p{QString(text)};
        EXPECT_FALSE(p.isValid()) << text;
        EXPECT_EQ(p.minPower, 0) << text;
    }
}

TEST(QuorraSccPowerStatus, ReaderTable)
{
    const struct
    {
        const char* key;
        const char* value;
        bool valid;
        bool filled; // numbers and flags read
        bool departureNull;
    } cases[] = {
        {"departureTime", "\"2026-12-17T17:30:00Z\"", true, true, false},
        {"departureTime", "\"\"", true, true, true},
        {"departureTime", "\"tomorrow\"", false, true, true},
        {"endOfChargeTime", "\"\"", false, true, true},
        {"endOfChargeTime", "\"16:00\"", false, true, true},
        {"endOfChargeTime", "5", false, false, true},
        {"timerCharging", "1", false, false, true},
        {"Soc", "\"55\"", false, false, true},
        {"departureTime", nullptr, false, false, true},
        {"Soc", "55.5", true, true, false},
    };
    for (const auto& c : cases) {
        const PowerStatusEV s(with(kPowerStatusText, c.key, c.value));
        EXPECT_EQ(s.isValid(), c.valid) << c.key << " " << (c.value ? c.value : "-");
        EXPECT_EQ(s.currentPowerRange, c.filled ? 11000 : 0) << c.key;
        EXPECT_EQ(s.timerCharging, c.filled) << c.key;
        EXPECT_EQ(s.departureTime.isNull(), c.departureNull) << c.key;
        if (QString(c.key) == "Soc" && c.valid) {
            EXPECT_EQ(s.Soc, 0); // not a whole number
        }
    }
    const PowerStatusEV s(kPowerStatusText);
    EXPECT_EQ(s.endOfChargeTime.offsetFromUtc(), 3600);
    EXPECT_EQ(s.departureTime, QDateTime(QDate(2026, 12, 17), QTime(17, 30), Qt::UTC));
    EXPECT_EQ(s.EVLedColour, 2);
    EXPECT_EQ(s.EVLedState, 1);
    EXPECT_TRUE(s.toJson().isEmpty());
}

TEST(QuorraSccPowerStatus, Equality)
{
    EXPECT_TRUE(PowerStatusEV(kPowerStatusText) == PowerStatusEV(kPowerStatusText));
    EXPECT_FALSE(PowerStatusEV() == PowerStatusEV());
    EXPECT_FALSE(PowerStatusEV(kPowerStatusText) == PowerStatusEV(with(kPowerStatusText, "EVLedState", "2")));
    EXPECT_FALSE(PowerStatusEV(kPowerStatusText)
                 == PowerStatusEV(with(kPowerStatusText, "departureTime", "\"2026-12-17T17:31:00Z\"")));
    // Not valid on one side: never equal, even with the same fields.
    const QString noEnd = with(kPowerStatusText, "endOfChargeTime", "\"\"");
    EXPECT_FALSE(PowerStatusEV(noEnd) == PowerStatusEV(noEnd));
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
