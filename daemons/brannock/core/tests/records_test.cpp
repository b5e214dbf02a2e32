// The store's small records: the actual-currents record, certificate hashes, the grid
// regulation record, control-pilot and reboot-reason texts.

#include "core/store/CertificateHash.h"
#include "core/store/CountryCfg.h"
#include "core/store/IcanEnergy.h"
#include "core/store/SingleInstanceGuard.h"
#include "core/store/StoreJson.h"
#include "core/store/StoreRecords.h"

#include "jsonkeys/jsonkeys_Brannock.h"

#include "stationtest/LogCapture.h"
#include "types/scc/ChargingNeeds.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>

#include <memory>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

TEST(IcanEnergy, ReadsPhasesAndCountsThoseInUse)
{
    stationtest::LogCapture log;
    // L3 comes without Volts: its voltage stays 0 and the gap is logged, but the record is still
    // made.
    auto e = IcanEnergy::create(QStringLiteral(
        R"({"L1":{"Volts":230,"Power":150},"L2":{"Volts":231,"Power":250},"L3":{"Power":201}})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->L2.voltage, 231);
    EXPECT_EQ(e->L3.power, 201);
    EXPECT_EQ(e->L3.voltage, 0);
    // L2 at 250 and L3 at 201 count, L1 at 150 does not.
    EXPECT_EQ(e->phasesInUse(), 2);
    EXPECT_TRUE(log.contains("[IcanEnergy::create] No Voltage L3"));
    // A power of exactly 200 is not enough: with L1 and L3 both there, L2 alone is left.
    e->L1.power = 200;
    e->L3.power = 200;
    EXPECT_EQ(e->phasesInUse(), 1);
    // A phase whose current is there before its power (the power record comes later) counts.
    auto stale = IcanEnergy::create(QStringLiteral(
        R"({"L1":{"Ampere":16,"Power":3680},"L2":{"Ampere":16,"Power":3680},"L3":{"Ampere":16,"Power":0}})"));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->L3.current, 16);
    EXPECT_EQ(stale->phasesInUse(), 3);
    // With its power at 0, L3 hangs on its current alone: 16 counted, 1.0 no longer does.
    stale->L3.current = 1.0;
    EXPECT_EQ(stale->phasesInUse(), 2);
}

TEST(IcanEnergy, NoObjectGivesNothing)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(IcanEnergy::create(QStringLiteral("[]")));
    EXPECT_TRUE(log.contains("Actual currents contains no document - skip"));
    log.clear();
    // An empty object is a record, unlike the array above. Phases that are absent altogether keep
    // their defaults and log nothing, whereas a phase that is there without its voltage is
    // reported.
    auto e = IcanEnergy::create(QStringLiteral("{}"));
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, IcanEnergy());
    EXPECT_EQ(log.size(), 0);
}

TEST(CertificateHash, OnlyTwentyBytesMakeAValidHash)
{
    const QByteArray twenty = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233");
    // The array's second entry is no hash of twenty bytes, and the result is valid all the same:
    // the first entry is the one shown.
    const auto valid = V2G::CertificateHash::fromHashesJson(
        QString(R"({"hashes":["%1","other"]})").arg(QString::fromLatin1(twenty.toBase64())));
    EXPECT_TRUE(valid.isValid());
    // The text holds the first ten bytes, 00 to 99, and then dots. The byte 00 gives one digit, so
    // the text starts with 011 and not 0011.
    EXPECT_EQ(valid.toString(), "0112233445566778899...");
    // The inputs fail at different depths: no object, no hashes key, an empty array, a string in
    // place of the array, an entry that decodes to three bytes, and no JSON at all. None of them
    // throws; they share one text.
    for (const char* text : {"[]", "{}", R"({"hashes":[]})", R"({"hashes":"abc"})", R"({"hashes":["AAEC"]})", "x"})
        EXPECT_EQ(V2G::CertificateHash::fromHashesJson(text).toString(), "Not_Valid") << text;
}

TEST(CpStateName, Codes)
{
    EXPECT_EQ(cpStateName(0), "A1");
    EXPECT_EQ(cpStateName(8), "F");
    EXPECT_EQ(cpStateName(14), "Initial value");
    EXPECT_EQ(cpStateName(15), "Error");
    // 9 falls in the gap between the named codes 8 and 14, so the text carries the number itself.
    EXPECT_EQ(cpStateName(9), "Unexpected status value:9");
}

TEST(RebootReason, TableTexts)
{
    // Starts at a value that no lookup here gives, so a match that left n alone would show.
    int n = -1;
    EXPECT_TRUE(rebootReasonFromText("Non Graceful Reboot", n));
    EXPECT_EQ(n, 8);
    // A failed lookup writes n too: it falls from 8 to 0. A caller must go by the return value and
    // cannot count on n keeping what it held.
    EXPECT_FALSE(rebootReasonFromText("", n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(rebootReasonFromText("user", n));
    // The other direction has no failure flag: a number without a text gives an empty one.
    EXPECT_EQ(rebootReasonText(9), "");
    EXPECT_EQ(rebootReasonText(2), "SW Update");
}

namespace {
// The raw entry, kept apart from the record so that tests can take parts out before building one.
// Three parameters are UserAdjustable: two belong to the supervision handler and Delaytime to the
// ramp-up handler. The others have defaults, and one of them, UndervoltageHealingTime, has a range
// as well without being adjustable.
QJsonObject austriaEntry()
{
    return QJsonDocument::fromJson(R"({"name":"Austria",
      "handlers":["VoltageAndFrequencySupervisionAfterUndervoltage","RampUpPowerAfterPowerUp"],
      "parameters":{
        "UndervoltageDTCThreshold":{"UserAdjustable":true,"min":0.6,"max":0.85,"default":0.8,"unit":"p.u.","resolution":0.01},
        "UndervoltageDTCMeasurementTime":{"UserAdjustable":true,"min":1000,"max":10000,"default":3000,"unit":"ms"},
        "Underfrequency":{"default":47.5},"Overfrequency":{"default":50.2},"Undervoltage":{"default":0.85},
        "Overvoltage":{"default":1.1},"UndervoltageHealingTime":{"default":30000,"min":1000,"max":60000},
        "FaultyVoltageMeasurementTime":{"default":100},"FaultyFrequencyMeasurementTime":{"default":100},
        "Delaytime":{"UserAdjustable":true,"min":0,"max":300,"default":60,"unit":"s"},"Percentramp":{"default":10}}})")
        .object();
}

// Parses the entry anew on each call, so a value changed by one update does not reach the next
// record.
CountryCfg austria()
{
    return CountryCfg(austriaEntry());
}
} // namespace

TEST(CountryCfg, ReadsAdjustableParametersAndWritesBothForms)
{
    const CountryCfg cfg = austria();
    EXPECT_TRUE(cfg.isValid());
    // Form 2 maps the entry's own parameter names to bare values, and the defaults serve as the
    // first values. Parameters that are not adjustable, such as Underfrequency, stay out.
    // QJsonObject keeps its keys sorted, so the text can be compared as a whole.
    EXPECT_EQ(cfg.toJson(2), R"({"Delaytime":60,"UndervoltageDTCMeasurementTime":3000,"UndervoltageDTCThreshold":0.8})");
    // Form 1 has names of its own, such as powerDelayTime for Delaytime, and adds range and unit.
    // A resolution appears just where the entry gives one.
    EXPECT_EQ(cfg.toJson(1), R"({"powerDelayTime":{"max":300,"min":0,"unit":"s","value":60},)"
                             R"("underVoltageMeasurementTime":{"max":10000,"min":1000,"unit":"ms","value":3000},)"
                             R"("underVoltageThreshold":{"max":0.85,"min":0.6,"resolution":0.01,"unit":"p.u.","value":0.8}})");
    // The entry gives this parameter a max of 60000, but it is not adjustable, so its range is not
    // taken over: max reads 0.0 while the parameter itself is valid.
    const auto* healing = cfg.supervision.parameter("UndervoltageHealingTime");
    ASSERT_NE(healing, nullptr);
    EXPECT_EQ(healing->max, 0.0);
    EXPECT_TRUE(healing->valid);
    EXPECT_EQ(CountryCfg().toJson(1), "{}");
}

// A handler with a missing parameter, or one the entry does not list, leaves every form; the
// record stays valid by its name.
TEST(CountryCfg, DisabledHandlersLeaveBothForms)
{
    QJsonObject entry = austriaEntry();
    // toObject returns a copy, so the shortened parameters must be inserted again to reach the
    // entry.
    QJsonObject parameters = entry.value("parameters").toObject();
    parameters.remove("Percentramp");
    entry.insert("parameters", parameters);
    const CountryCfg noRamp(entry);
    // Percentramp belongs to the ramp-up handler; the supervision handler has its own parameters
    // complete and is not touched.
    EXPECT_FALSE(noRamp.rampUp.isEnabled());
    EXPECT_TRUE(noRamp.supervision.isEnabled());
    // Delaytime is still in the entry, yet it leaves the form along with its handler.
    EXPECT_EQ(noRamp.toJson(2), R"({"UndervoltageDTCMeasurementTime":3000,"UndervoltageDTCThreshold":0.8})");
    EXPECT_FALSE(noRamp.toJson(1).contains("powerDelayTime"));

    // Percentramp is still missing here, so the two handlers are off for different reasons:
    // ramp-up is listed but incomplete, supervision is complete but not listed. That leaves form 1
    // empty.
    entry.insert("handlers", QJsonArray{"RampUpPowerAfterPowerUp"});
    const CountryCfg unlisted(entry);
    EXPECT_FALSE(unlisted.supervision.isEnabled());
    EXPECT_EQ(unlisted.toJson(1), "{}");
    EXPECT_TRUE(unlisted.isValid());

    // Parameters given as an array hold no names, so the handler finds none of its own although it
    // is listed.
    entry.insert("parameters", QJsonArray());
    entry.insert("handlers", QJsonArray{"VoltageAndFrequencySupervisionAfterUndervoltage"});
    EXPECT_FALSE(CountryCfg(entry).supervision.isEnabled());
}

TEST(StoreJson, EnergyDemandTakesChargeParametersOnlyWhenAskedAndValid)
{
    namespace k = jsonkeys_Brannock::json_ACEnergySingleDemand;
    cILFEVChargeParam param;
    param.fromJson(R"({"EVCapaClass":1,"EVMinPower":1400,"EVTargetEnergyReq":20000,"EVMinEnergyReq":1000,)"
                   R"("EVMaxEnergyReq":40000,"EVOwnCurrentReq":true,"EVSymmCurrentsOnly":true,"EVNumCurrentPhases":3,"EVTargetSoc":80})");
    // The -1 for the number of schedule entries becomes 12, where the 5 further down is passed on
    // as it is. A maximum power of 0 leaves its key out, and with both flags off the charge
    // parameters stay out although a record is passed.
    QJsonObject o = buildACEnergySingleDemand(3600, -1, 10000, 6, 32, 400, 0, "Wh", &param, false, false);
    EXPECT_EQ(o[k::jsonkey_MaxEntriesSAScheduleTuple].toInt(), 12);
    EXPECT_FALSE(o.contains(k::jsonkey_MaxPower));
    EXPECT_FALSE(o.contains(k::jsonkey_MinPower));
    o = buildACEnergySingleDemand(3600, 5, 10000, 6, 32, 400, 11000, "Wh", &param, true, true);
    EXPECT_EQ(o[k::jsonkey_MaxEntriesSAScheduleTuple].toInt(), 5);
    EXPECT_EQ(o[k::jsonkey_MaxPower].toDouble(), 11000);
    // The minimum power below is taken from a valid record, so a record that failed to parse must
    // stop the test here.
    ASSERT_TRUE(param.isValid());
    EXPECT_EQ(o[k::jsonkey_MinPower].toInt(), 1400);
    EXPECT_EQ(o[k::jsonkey_NumCurrentPhases].toInt(), 3);
    // The fallback is true, so a false result shows that the key is there and holds false; a
    // missing key would fail.
    EXPECT_FALSE(o[k::jsonkey_SymmCurrentsOnly].toBool(true));
    // The record may be null even with the first flag set; the keys it would fill are then left
    // out.
    o = buildACEnergySingleDemand(0, 0, 0, 0, 0, 0, 0, "Wh", nullptr, true, false);
    EXPECT_FALSE(o.contains(k::jsonkey_SymmCurrentsOnly));
}

// The demand goes out as the charging needs (sigEVChargingNeeds); the OCPP daemon and the
// tariff controller read it with the shared record, which throws on a key it misses.
TEST(StoreJson, EnergyDemandReadsAsTheChargingNeedsRecord)
{
    // The leanest demand: no charge parameters, no maximum power and no entry count. The keys that
    // the shared record needs must be there even so.
    const QJsonObject o = buildACEnergySingleDemand(3600, -1, 10000, 6, 32, 400, 0, "Wh", nullptr, false, false);
    scc::data::CEVChargingNeeds needs;
    // The two JSON libraries share no types, so the demand passes through its text form.
    ASSERT_NO_THROW(scc::data::from_json(nlohmann::json::parse(QJsonDocument(o).toJson().toStdString()), needs));
    EXPECT_EQ(needs.departureTime, 3600);
    EXPECT_EQ(needs.amount, 10000);
    EXPECT_EQ(needs.minCurrent, 6);
    EXPECT_EQ(needs.maxCurrent, 32);
    EXPECT_EQ(needs.maxVoltage, 400);
    EXPECT_EQ(needs.maxEntries, 12);
}

TEST(SingleInstanceGuard, SecondInstanceIsRefusedUntilTheFirstEnds)
{
    // The process id keeps two runs of this test on one machine from refusing each other.
    const QString id = SingleInstanceGuard::identifierFor(QStringLiteral("brannock-guard-test-%1").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(SingleInstanceGuard::hashedName("a", "b").size(), 40);
    // The name is the SHA-1 of both parts joined, as 40 hex digits.
    EXPECT_EQ(SingleInstanceGuard::hashedName("a", "b"), QString::fromLatin1(QCryptographicHash::hash("ab", QCryptographicHash::Sha1).toHex()));
    // Held by pointer so that the first guard can end in mid-test while the id stays in use.
    auto first = std::make_unique<SingleInstanceGuard>(id);
    ASSERT_TRUE(first->acquire());
    // A guard does not take itself for another instance.
    EXPECT_FALSE(first->otherInstanceAlive());
    {
        SingleInstanceGuard second(id);
        EXPECT_TRUE(second.otherInstanceAlive());
        EXPECT_FALSE(second.acquire());
    }
    // The first guard has to be gone before the third one asks. The refused second guard has ended
    // too, and must leave nothing behind that blocks the id.
    first.reset();
    SingleInstanceGuard third(id);
    EXPECT_TRUE(third.acquire());
}

TEST(SingleInstanceGuard, ScratchRootGivesAnIdentifierOfItsOwn)
{
    // The environment belongs to the whole process, and identifierFor reads it for other tests
    // too, so the old value is put back at the end. The checks between are EXPECTs, which do not
    // leave the test early.
    const QByteArray saved = qgetenv("STATION_ROOT");
    qputenv("STATION_ROOT", "/tmp/scratch-a");
    EXPECT_EQ(SingleInstanceGuard::identifierFor("E20DB818"), "E20DB818:/tmp/scratch-a");
    qunsetenv("STATION_ROOT");
    EXPECT_EQ(SingleInstanceGuard::identifierFor("E20DB818"), "E20DB818");
    // A null array means the variable was not set before, and it then stays unset.
    if (!saved.isNull())
        qputenv("STATION_ROOT", saved);
}

TEST(CountryCfg, UpdateRequests)
{
    stationtest::LogCapture log;
    // A null logged text means that the case makes no demand on the log.
    struct Case { const char* json; bool ok; const char* logged; };
    // A key may be form 1's name or the entry's own: powerDelayTime and Delaytime both work. 0.55
    // lies below the min of 0.6, and a number given as a string is refused. 0.705 lies between two
    // steps of 0.01 and is accepted. An unknown key is passed over, and an empty object is a
    // successful update.
    const Case cases[] = {
        {R"({"UndervoltageHealingTime":20000})", false, "\"UndervoltageHealingTime\" is not adjustable"},
        {R"({"underVoltageThreshold":0.55})", false, "\"UndervoltageDTCThreshold\" has wrong range"},
        {R"({"underVoltageThreshold":"0.7"})", false, "has wrong type"},
        {R"({"underVoltageThreshold":0.705})", true, nullptr},
        {R"({"powerDelayTime":120,"nothing":1})", true, nullptr},
        {R"({"Delaytime":120})", true, nullptr},
        {R"({})", true, nullptr},
        {R"([1])", false, "[cGridRegulation] CountryCfg::updateParam json error"},
    };
    for (const Case& c : cases) {
        log.clear();
        CountryCfg cfg = austria();
        EXPECT_EQ(cfg.updateParam(c.json, 3), c.ok) << c.json;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.json << "\n" << log.dump().toStdString();
        }
    }
    // The supervision handler takes its value before the ramp-up handler refuses its own.
    CountryCfg cfg = austria();
    // 0.7 is within 0.6 to 0.85, but 400 is above the 300 allowed for the delay. A false result
    // therefore does not mean that the record is unchanged.
    EXPECT_FALSE(cfg.updateParam(R"({"underVoltageThreshold":0.7,"powerDelayTime":400})", 3));
    EXPECT_EQ(cfg.supervision.parameter("UndervoltageDTCThreshold")->value, 0.7);
    EXPECT_EQ(cfg.rampUp.parameter("Delaytime")->value, 60);
}

// A parameter missing from the entry has no name: an update's empty key names it, and like
// any parameter that is not adjustable it refuses the update.
TEST(CountryCfg, EmptyKeyNamesAMissingParameter)
{
    QJsonObject entry = austriaEntry();
    QJsonObject parameters = entry.value("parameters").toObject();
    parameters.remove("Percentramp");
    entry.insert("parameters", parameters);
    struct Case { CountryCfg cfg; bool ok; };
    // In the complete entry the empty key matches no parameter and is passed over as unknown.
    // Without Percentramp the same request is refused.
    const Case cases[] = {{austria(), true}, {CountryCfg(entry), false}};
    for (const Case& c : cases) {
        stationtest::LogCapture log;
        // The cases are const and updateParam changes its record, so it works on a copy.
        CountryCfg cfg = c.cfg;
        EXPECT_EQ(cfg.updateParam(R"({"":1})", 3), c.ok);
        EXPECT_EQ(log.contains("[cGridRegulation] ERROR: property \"\" is not adjustable"), !c.ok) << log.dump().toStdString();
    }
}
