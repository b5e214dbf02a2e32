// The vehicle's records: status codes, what is kept, the logged checks and the texts written.
#include "vas/records/cILFEVChargeParam.h"
#include "vas/records/cILFEVModel.h"
#include "vas/records/cILFEVPowerReq.h"
#include "vas/records/cILFEVPowerStatus.h"
#include "vas/records/cILFEVVin.h"

#include "types/scc/VehicleRecords.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// One row of a table: the body goes into a fresh record, and the remaining fields say what must
// come of it.
struct Case
{
    const char* name;
    QString body;
    int status;
    QString written;       // toJson afterwards; empty: toJson gives false
    QStringList logs = {}; // warning lines expected (each once)
};

// Runs each row with its own record and log, so no state passes between rows. Lines that a row
// doesn't list are allowed and go unchecked.
template <typename Record>
void runTable(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        stationtest::LogCapture log;
        Record record;
        EXPECT_EQ(record.fromJson(c.body), c.status) << c.name;
        // Counted before toJson is called, because toJson logs failed checks as well and would
        // raise the count of a rejected record to two.
        for (const QString& line : c.logs)
            EXPECT_EQ(log.count(line), 1) << c.name << ": " << line.toStdString() << "\n" << log.dump().toStdString();
        // Starts with text so that a failing toJson is seen to clear it: for a rejected row, out
        // must be empty afterwards, not "stale".
        QString out = "stale";
        EXPECT_EQ(record.toJson(out), !c.written.isEmpty()) << c.name;
        EXPECT_EQ(out.toStdString(), c.written.toStdString()) << c.name;
    }
}

// Contains a 0 and a false on purpose: both are values that were sent and must not be taken for
// missing fields.
const QString kFullChargeParam = R"({"EVCapaClass":1,"EVMinPower":1380,"EVTargetEnergyReq":40000,"EVMinEnergyReq":0,
 "EVMaxEnergyReq":60000,"EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,"EVNumCurrentPhases":3,"EVTargetSoc":80})";
// QJsonObject keeps its keys sorted, so the order differs from the body's. The rows compare whole
// strings, and a new field has to go in at its sorted place.
const QString kFullChargeParamWritten =
    R"({"EVCapaClass":1,"EVMaxEnergyReq":60000,"EVMinEnergyReq":0,"EVMinPower":1380,"EVNumCurrentPhases":3,)"
    R"("EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,"EVTargetEnergyReq":40000,"EVTargetSoc":80})";

// Parses the body and writes it out again, so the rows built on it also differ from the original
// in layout and key order.
QString without(QString body, const QString& key)
{
    QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
    o.remove(key);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

// Replaces the value if the key exists. Calls can be nested to spoil two fields of one body.
QString with(QString body, const QString& key, const QJsonValue& value)
{
    QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
    o.insert(key, value);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

// EVTargetEnergyReq and EVTargetSoc are mandatory, and without either the answer is 400. Any other
// missing field gives 201 and is left out of the text. A bad value differs by field: EVCapaClass 0
// or phases 4 is kept with 201, while EVCapaClass 2 or a EVTargetSoc of 101 rejects the record.
// Numbers that are no whole int count as 0, so 80.5 passes the range check and is written as 0.
TEST(ChargeParam, Table)
{
    const QString written = kFullChargeParamWritten;
    // replace() changes the string it is called on, hence a fresh copy for each row. A pattern
    // that isn't found leaves the text as it was, so it must match the written form exactly.
    auto writtenWith = [&](const char* from, const char* to) { return QString(written).replace(from, to); };
    runTable<cILFEVChargeParam>({
        {"all nine", kFullChargeParam, 200, written},
        {"no EVMinPower", without(kFullChargeParam, "EVMinPower"), 201, writtenWith("\"EVMinPower\":1380,", ""),
         {"[cILFEVChargeParam] EVMinPower not valid"}},
        {"EVCapaClass 0 kept", with(kFullChargeParam, "EVCapaClass", 0), 201, writtenWith("\"EVCapaClass\":1", "\"EVCapaClass\":0"),
         {"[cILFEVChargeParam] EVCapaClass not valid value 0"}},
        {"EVCapaClass 2 rejected", with(kFullChargeParam, "EVCapaClass", 2), 400, "",
         {"[cILFEVChargeParam] EVCapaClass not valid value 2", "[cILFEVChargeParam] Could not deserialize from JSON - not valid"}},
        {"EVTargetSoc 101", with(kFullChargeParam, "EVTargetSoc", 101), 400, "",
         {"[cILFEVChargeParam] EVTargetSoc not valid value 101"}},
        {"both rejections logged", with(with(kFullChargeParam, "EVTargetSoc", -1), "EVCapaClass", 5), 400, "",
         {"[cILFEVChargeParam] EVTargetSoc not valid value -1", "[cILFEVChargeParam] EVCapaClass not valid value 5"}},
        {"no EVTargetSoc", without(kFullChargeParam, "EVTargetSoc"), 400, "", {"[cILFEVChargeParam] EVTargetSoc not valid"}},
        {"no EVTargetEnergyReq", without(kFullChargeParam, "EVTargetEnergyReq"), 400, ""},
        {"EVTargetSoc as string", with(kFullChargeParam, "EVTargetSoc", "80"), 400, ""},
        {"EVTargetSoc 80.5 is 0", with(kFullChargeParam, "EVTargetSoc", 80.5), 200, writtenWith("\"EVTargetSoc\":80", "\"EVTargetSoc\":0")},
        {"3e10 is 0", with(kFullChargeParam, "EVMinPower", 3e10), 200, writtenWith("\"EVMinPower\":1380", "\"EVMinPower\":0")},
        {"phases 4 kept", with(kFullChargeParam, "EVNumCurrentPhases", 4), 201, writtenWith("\"EVNumCurrentPhases\":3", "\"EVNumCurrentPhases\":4"),
         {"[cILFEVChargeParam] EVNumCurrentPhases not valid value 4"}},
        {"not JSON", "EVTargetSoc=80", 400, ""},
        {"array", "[" + kFullChargeParam + "]", 400, ""},
        {"mandatory only, every miss logged", R"({"EVTargetEnergyReq":1,"EVTargetSoc":2})", 201,
         R"({"EVTargetEnergyReq":1,"EVTargetSoc":2})",
         {"[cILFEVChargeParam] EVCapaClass not valid", "[cILFEVChargeParam] EVMinPower not valid",
          "[cILFEVChargeParam] EVMinEnergyReq not valid", "[cILFEVChargeParam] EVMaxEnergyReq not valid",
          "[cILFEVChargeParam] EVOwnCurrentReq not valid", "[cILFEVChargeParam] EVSymmCurrentsOnly not valid",
          "[cILFEVChargeParam] EVNumCurrentPhases not valid"}},
    });
}

// Whether a field was set is tracked apart from its value, and toJson applies the mandatory rule
// itself, even to a record filled by setters and never parsed.
TEST(ChargeParam, UnsetIsNotZeroAndInvalidRecordWritesNothing)
{
    cILFEVChargeParam record;
    EXPECT_FALSE(record.hasEVMinPower());
    record.setEVMinPower(0);
    EXPECT_TRUE(record.hasEVMinPower());
    record.setEVTargetEnergyReq(5);
    // Created after the setters, so the counts below cover toJson alone. Only EVTargetSoc is still
    // missing, and it alone may be reported.
    stationtest::LogCapture log;
    QString out = "x";
    EXPECT_FALSE(record.toJson(out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(log.count("[cILFEVChargeParam] EVTargetSoc not valid"), 1);
    EXPECT_EQ(log.count("[cILFEVChargeParam] EVTargetEnergyReq not valid"), 0);
    // The copy must carry over which fields are set, not just their values.
    const cILFEVChargeParam copy = record;
    EXPECT_TRUE(copy.hasEVMinPower());
    EXPECT_FALSE(copy.hasEVCapaClass());
}

// The two times differ in offset, and one has milliseconds, to show what the written form does
// with both. The two flags are in the body to prove that the parser leaves them alone.
const QString kFullStatus = R"({"Soc":50,"curPowerRange":11000,"EndOfChargeTime":"2024-05-01T16:30:00Z",
 "DepartTime":"2024-05-01T18:00:00.250+01:00","ChargingRate":11,"EVLedColour":5,"EVLedState":"blink",
 "timerCharging":true,"profileCharging":true})";

TEST(PowerStatus, Table)
{
    // The clock reading stays and only the offset is replaced: 16:30 UTC comes out as 16:30+02:00,
    // not as 18:30+02:00. The 250 milliseconds are dropped, and the two flags don't appear.
    const QString written = R"({"ChargingRate":11,"DepartTime":"2024-05-01T18:00:00+02:00","EVLedColour":5,)"
                            R"("EVLedState":"blink","EndOfChargeTime":"2024-05-01T16:30:00+02:00","Soc":50,"curPowerRange":11000})";
    // Only Soc is mandatory. A time that can't be parsed is left out with 201, whereas an unknown
    // LED state or colour is kept with 201. The offset follows the date in the reading: +02:00 in
    // May, +01:00 in January. The hour skipped in March keeps its reading of 02:30 although no
    // clock shows it, and the hour that occurs twice in October takes +02:00, its first pass.
    runTable<cILFEVPowerStatus>({
        {"complete; times relabelled, flags never read", kFullStatus, 200, written},
        {"Soc only", R"({"Soc":50})", 201, R"({"Soc":50})",
         {"[cILFEVPowerStatus] curPowerRange not valid", "[cILFEVPowerStatus] EndOfChargeTime not valid",
          "[cILFEVPowerStatus] DepartTime not valid", "[cILFEVPowerStatus] ChargingRate not valid",
          "[cILFEVPowerStatus] EVLedColour not valid", "[cILFEVPowerStatus] EVLedState not valid"}},
        {"Soc 101", with(kFullStatus, "Soc", 101), 400, "",
         {"[cILFEVPowerStatus] Soc not valid value 101", "[cILFEVPowerStatus] Could not deserialize from JSON - not valid"}},
        {"no Soc", without(kFullStatus, "Soc"), 400, "", {"[cILFEVPowerStatus] Soc not valid"}},
        {"upper-case ON", with(kFullStatus, "EVLedState", "ON"), 201, QString(written).replace("blink", "ON"),
         {"[cILFEVPowerStatus] EVLedState not valid value \"ON\""}},
        {"colour 6", with(kFullStatus, "EVLedColour", 6), 201, QString(written).replace("\"EVLedColour\":5", "\"EVLedColour\":6"),
         {"[cILFEVPowerStatus] EVLedColour not valid value 6"}},
        {"empty end time", with(kFullStatus, "EndOfChargeTime", ""), 201,
         QString(written).replace("\"EndOfChargeTime\":\"2024-05-01T16:30:00+02:00\",", ""),
         {"[cILFEVPowerStatus] EndOfChargeTime not valid"}},
        {"word for end time", with(kFullStatus, "EndOfChargeTime", "tomorrow"), 201,
         QString(written).replace("\"EndOfChargeTime\":\"2024-05-01T16:30:00+02:00\",", "")},
        {"space instead of T", with(kFullStatus, "EndOfChargeTime", "2024-05-01 16:30:00"), 201,
         QString(written).replace("\"EndOfChargeTime\":\"2024-05-01T16:30:00+02:00\",", "")},
        {"local time keeps its reading; winter offset", with(kFullStatus, "EndOfChargeTime", "2024-01-10T08:00:00"), 200,
         QString(written).replace("2024-05-01T16:30:00+02:00", "2024-01-10T08:00:00+01:00")},
        {"reading in the skipped hour keeps its text", with(kFullStatus, "EndOfChargeTime", "2024-03-31T02:30:00Z"), 200,
         QString(written).replace("2024-05-01T16:30:00+02:00", "2024-03-31T02:30:00+02:00")},
        {"reading in the repeated hour", with(kFullStatus, "EndOfChargeTime", "2024-10-27T02:30:00Z"), 200,
         QString(written).replace("2024-05-01T16:30:00+02:00", "2024-10-27T02:30:00+02:00")},
        {"not JSON", "{", 400, ""},
        {"array", "[1]", 400, ""},
    });
}

TEST(PowerStatus, FlagsAreWrittenWhenTheHandlerSetsThem)
{
    cILFEVPowerStatus record;
    ASSERT_EQ(record.fromJson(kFullStatus), 200);
    // The body did contain timerCharging as true, so this shows that parsing alone never sets it.
    EXPECT_FALSE(record.hasTimerCharging());
    record.setTimerCharging(true);
    record.setProfileCharging(false);
    QString out;
    ASSERT_TRUE(record.toJson(out));
    // Sorting puts upper-case letters before lower-case ones, so curPowerRange and the two flags
    // come last, after Soc.
    EXPECT_TRUE(out.endsWith(R"("curPowerRange":11000,"profileCharging":false,"timerCharging":true})")) << out.toStdString();
    // Parsing keeps the offset that was sent, 0 for Z and 3600 seconds for +01:00. The station's
    // offset is put on only in toJson.
    EXPECT_EQ(record.getEndOfChargeTime().offsetFromUtc(), 0) << "the zone it came in";
    EXPECT_EQ(record.getDepartTime().offsetFromUtc(), 3600);
}

// There is no 400 here: whatever lacks a usable vin gives 201 and writes nothing. An empty string
// counts as present, and the key is case-sensitive, so "VIN" isn't found.
TEST(Vin, Table)
{
    runTable<cILFEVVin>({
        {"vin", R"({"vin":"WVWZZZ1JZXW000001"})", 200, R"({"vin":"WVWZZZ1JZXW000001"})"},
        {"empty vin", R"({"vin":""})", 200, R"({"vin":""})"},
        {"no vin", R"({"VIN":"x"})", 201, "", {"[cILFEVVin] vin not valid", "[cILFEVVin] Could not deserialize from JSON - not valid"}},
        {"vin a number", R"({"vin":5})", 201, ""},
        {"not JSON", "vin", 201, ""},
        {"array", R"([{"vin":"x"}])", 201, ""},
    });
}

// As with the vin, a rejection is 201 with no text. The value must be a JSON boolean; the string
// "true" isn't converted.
TEST(PowerReq, TableAndParent)
{
    // Keeps the type from becoming copyable unnoticed. It also means that code which handles
    // records by value can't be used with this one.
    static_assert(!std::is_copy_constructible_v<cILFEVPowerReq>);
    runTable<cILFEVPowerReq>({
        {"true", R"({"EVOwnCurrentReq":true})", 200, R"({"EVOwnCurrentReq":true})"},
        {"false", R"({"EVOwnCurrentReq":false})", 200, R"({"EVOwnCurrentReq":false})"},
        {"string", R"({"EVOwnCurrentReq":"true"})", 201, "",
         {"[cILFEVPowerReq] EVOwnCurrentReq not valid", "[cILFEVPowerReq] Could not deserialize from JSON - not valid"}},
        {"not JSON", "true", 201, ""},
    });
    QObject parent;
    // On the heap because the parent deletes its children when it goes out of scope.
    auto* child = new cILFEVPowerReq(&parent);
    EXPECT_EQ(child->parent(), &parent);
}

// Nothing is mandatory, so every body gives 200, even one that isn't JSON. Fields of the wrong
// type are treated as absent, and a record without any still writes "{}" where the other types
// write nothing.
TEST(Model, TableAndCopy)
{
    runTable<cILFEVModel>({
        {"both", R"({"EVModel":"Typ 5","EVBrand":"Ökö"})", 200, R"({"EVBrand":"Ökö","EVModel":"Typ 5"})"},
        {"brand only", R"({"EVBrand":"B"})", 200, R"({"EVBrand":"B"})"},
        {"not JSON", "x", 200, "{}"},
        {"array", "[]", 200, "{}"},
        {"wrong types", R"({"EVBrand":1,"EVModel":null})", 200, "{}"},
    });
    cILFEVModel source;
    source.setEVBrand("B");
    cILFEVModel target;
    target.setEVModel("old");
    // Assignment must take over the unset state as well: the "old" model has to vanish, not
    // survive because the source has none.
    target = source;
    EXPECT_EQ(target.getEVBrand(), "B");
    EXPECT_FALSE(target.hasEVModel());
    const cILFEVModel copy(source);
    EXPECT_TRUE(copy.hasEVBrand());
    EXPECT_FALSE(copy.hasEVModel());
}

// What the records write is what the SECC publishes: the other daemons' shared readers take it.
TEST(RecordTexts, ReadByTheSharedRecords)
{
    // The result of toJson is ignored on purpose: on failure the text is empty, and the shared
    // readers must then report themselves invalid. Two checks below depend on that.
    auto written = [](const iILFParamParser& record) {
        QString text;
        record.toJson(text);
        return text;
    };
    cILFEVChargeParam charge;
    ASSERT_EQ(charge.fromJson(kFullChargeParam), 200);
    const scc::data::CChargeParameter read(written(charge));
    ASSERT_TRUE(read.isValid());
    EXPECT_EQ(read.evCapaClass, 1);
    EXPECT_EQ(read.minPower, 1380);
    EXPECT_EQ(read.targetEnergyRequest, 40000);
    EXPECT_EQ(read.minEnergyRequest, 0);
    EXPECT_EQ(read.maxEnergyRequest, 60000);
    // Read as false because it was sent as false; the partial record below covers the true case.
    EXPECT_FALSE(read.ownCurrentRequest);
    EXPECT_TRUE(read.symmCurrentsOnly);
    EXPECT_EQ(read.numberOfPhases, 3);
    EXPECT_EQ(read.targetSoc, 80);

    // A record the vehicle sent only in part is published, and read, without the rest.
    cILFEVChargeParam part;
    // Status 201 still leaves a publishable record, since both mandatory fields are there.
    ASSERT_EQ(part.fromJson(R"({"EVTargetEnergyReq":20000,"EVTargetSoc":60,"EVOwnCurrentReq":true})"), 201);
    const scc::data::CChargeParameter partRead(written(part));
    ASSERT_TRUE(partRead.isValid());
    EXPECT_EQ(partRead.targetEnergyRequest, 20000);
    EXPECT_EQ(partRead.targetSoc, 60);
    EXPECT_TRUE(partRead.ownCurrentRequest);
    // A field absent from the text reads as 0, so a reader can't tell it from a 0 that was sent.
    EXPECT_EQ(partRead.numberOfPhases, 0);
    // A record that was never filled lacks the mandatory fields, so its text is empty.
    EXPECT_FALSE(scc::data::CChargeParameter(written(cILFEVChargeParam())).isValid());

    cILFEVPowerStatus status;
    ASSERT_EQ(status.fromJson(kFullStatus), 200);
    // Set by hand, since fromJson leaves the flags unset and they would be missing from the text.
    status.setTimerCharging(true);
    status.setProfileCharging(false);
    const scc::data::PowerStatusEV power(written(status));
    ASSERT_TRUE(power.isValid());
    EXPECT_EQ(power.Soc, 50);
    EXPECT_EQ(power.currentPowerRange, 11000);
    EXPECT_EQ(power.chargingRate, 11);
    EXPECT_EQ(power.EVLedColour, 5);
    // The shared reader turns the text into a number: "blink" becomes 2, and the null state of the
    // cleared record below becomes -1.
    EXPECT_EQ(power.EVLedState, 2);
    EXPECT_TRUE(power.timerCharging);
    EXPECT_FALSE(power.profileCharging);
    // The record keeps the clock reading and labels it with the station's offset.
    EXPECT_EQ(power.endOfChargeTime.toString(Qt::ISODate), "2024-05-01T16:30:00+02:00");
    EXPECT_EQ(power.departureTime.toString(Qt::ISODate), "2024-05-01T18:00:00+02:00");

    // Cleared as after a session: the times written carry no date and read as none.
    cILFEVPowerStatus cleared;
    // The setter accepts -1 and toJson still writes the record, so -1 reaches the readers as a
    // value of its own and not as a missing Soc.
    cleared.setSoc(-1);
    // Setting a null time is not the same as leaving it unset: the field counts as set, and the
    // reader has to turn it back into a null time.
    cleared.setEndOfChargeTime(QDateTime());
    cleared.setDepartTime(QDateTime());
    cleared.setEVLedState(QString());
    const scc::data::PowerStatusEV clearedRead(written(cleared));
    ASSERT_TRUE(clearedRead.isValid()) << written(cleared).toStdString();
    EXPECT_EQ(clearedRead.Soc, -1);
    EXPECT_TRUE(clearedRead.endOfChargeTime.isNull());
    EXPECT_TRUE(clearedRead.departureTime.isNull());
    EXPECT_EQ(clearedRead.EVLedState, -1);
    // The counterpart to the cleared record: with no setter called there is no Soc, no text is
    // written, and the reader is invalid.
    EXPECT_FALSE(scc::data::PowerStatusEV(written(cILFEVPowerStatus())).isValid());
}

} // namespace
