// The SECC daemon's profile lists mirrored as OCPP 2.0.1 records: rebuilding from the
// "$"-joined texts, broken texts, the source numbers, ContainsProfile, and the lists arriving
// over the bus from the peer fakes.

#include "ProfileFixtures.h"

#include "clients/secc/SccDbusInterface.h"
#include "readers/GetProfileHandler.h"
#include "setup/LoggerKeys.h"
#include "SchemaCheck.h"
#include "SeccFakes.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"


#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace profiletest;

// Each test gets its own handler, so the three lists start empty and the numbers in counts come
// only from that test's updates.
class ProfileLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Connected before the first update, so counts also records the first emission; several
        // tests check how many there were.
        QObject::connect(&handler, &GetProfileHandler::profileCountChanged, [this](int count) { counts.append(count); });
        // The repeat filter drops a text equal to the key's last one; start each test afresh.
        SmartLog(QStringLiteral("test start"), LoggerKeys::GET_PROFILES_HANDLER, 0, LoggerKeys::instance());
    }

    // Keeps the order of the list, so comparing the result checks the order of the records as well
    // as which ones are held.
    QList<int> ids(int source) const
    {
        QList<int> out;
        for (const auto& p : handler.GetProfiles(source))
            out.append(p.id);
        return out;
    }

    GetProfileHandler handler;
    // Each entry is the total over all the lists, not the size of the list just updated.
    QList<int> counts; // the counts emitted
    stationtest::LogCapture log;
};

TEST_F(ProfileLists, RebuildsRecordsFromTheText)
{
    // The schedule's id as the SECC daemon holds it, which a report gives back to the CSMS.
    nlohmann::json held = nlohmann::json::parse(libText(9, 3, 2).toStdString());
    // 41 differs from the profile's id 9, so the check on s.id below shows that the schedule's id
    // is read from the text and not taken from the profile.
    held["chargingSchedule"][0]["id"] = 41;
    const QString text = libText(4) + QLatin1Char('$') + QString::fromStdString(held.dump());
    handler.onCSOProfilesUpdated(text);
    EXPECT_TRUE(log.contains(QStringLiteral("[GetProfileHandler] CSO profiles Updated to: ") + text)) << qPrintable(log.dump());
    // Fatal on purpose: indexing an empty list on the next line would be out of bounds.
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts[0], 2);
    const auto list = handler.GetProfiles(3);
    ASSERT_EQ(list.size(), 2);
    const ChargingProfile& second = list[1];
    EXPECT_EQ(second.id, 9);
    EXPECT_EQ(second.stackLevel, 2);
    EXPECT_EQ(second.chargingProfilePurpose, ocpp2_enum_decl::ChargingProfilePurposeEnum::TxProfile);
    EXPECT_EQ(second.chargingProfileKind, ocpp2_enum_decl::ChargingProfileKindEnum::Absolute);
    EXPECT_EQ(second.transactionId, QStringLiteral("tx-9"));
    EXPECT_EQ(second.validTo.m_time, referenceNow().addDays(1));
    EXPECT_FALSE(second.validFrom.isValid());
    EXPECT_FALSE(second.recurrencyKind.has_value());
    ASSERT_EQ(second.chargingSchedule.size(), 1u);
    const ChargingSchedule& s = second.chargingSchedule[0];
    EXPECT_EQ(s.id, 41);
    EXPECT_EQ(s.chargingRateUnit, ocpp2_enum_decl::ChargingRateUnitEnum::W);
    EXPECT_EQ(s.startSchedule.m_time, referenceNow());
    EXPECT_EQ(s.duration, 3600);
    EXPECT_EQ(s.minChargingRate, 1200.0);
    ASSERT_EQ(s.chargingSchedulePeriod.size(), 1u);
    EXPECT_EQ(s.chargingSchedulePeriod[0].limit, 11000.0);
    EXPECT_EQ(s.chargingSchedulePeriod[0].numberPhases, 3);
}

TEST_F(ProfileLists, EmptyMiddlePartIsSkipped)
{
    // The text splits into three parts: profile 1, an empty one and profile 2. The empty part is
    // logged once, adds no record and does not stop the reading, so the count is 2.
    handler.onEMSProfilesUpdated(libText(1) + QStringLiteral("$$") + libText(2));
    EXPECT_EQ(ids(0), (QList<int>{1, 2}));
    EXPECT_EQ(log.count(QStringLiteral("Empty profile string found, skipping")), 1) << qPrintable(log.dump());
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts[0], 2);
}

// The totals run 1, then 1 + 2 = 3, then 0 + 2 = 2. An entirely empty text is a valid update that
// still emits, unlike the text "$$" in kBroken, which emits nothing.
TEST_F(ProfileLists, EmptyTextEmptiesTheListAndCounts)
{
    handler.onLocalProfilesUpdated(libText(1));
    handler.onCSOProfilesUpdated(libText(2) + QLatin1Char('$') + libText(3));
    handler.onLocalProfilesUpdated(QString());
    EXPECT_TRUE(handler.GetProfiles(1).isEmpty());
    EXPECT_EQ(handler.ProfileCount(), 2);
    ASSERT_EQ(counts.size(), 3);
    EXPECT_EQ(counts[2], 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[GetProfileHandler] Local profiles Updated to: ")));
}

TEST_F(ProfileLists, SourceNumbersSelectTheLists)
{
    handler.onEMSProfilesUpdated(libText(10));
    handler.onLocalProfilesUpdated(libText(11));
    handler.onCSOProfilesUpdated(libText(12) + QLatin1Char('$') + libText(13));
    EXPECT_EQ(ids(0), (QList<int>{10}));
    EXPECT_EQ(ids(1), (QList<int>{11}));
    EXPECT_EQ(ids(3), (QList<int>{12, 13}));
    // Unused numbers, one of them between valid sources, give an empty list and do not fall back
    // to another one.
    for (int other : {2, 4, -1})
        EXPECT_TRUE(handler.GetProfiles(other).isEmpty()) << other;
    EXPECT_EQ(handler.ProfileCount(), 4);
    EXPECT_EQ(counts.back(), 4);
}

// One text that must fail to update: kept holds the ids left in the list afterwards, and logged a
// fragment of the expected warning, or "" when none is checked.
struct BrokenCase
{
    const char* name;
    QString text;
    QList<int> kept;
    const char* logged;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface is used because ProfileLists already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class BrokenLists : public ProfileLists, public ::testing::WithParamInterface<BrokenCase>
{
};

TEST_P(BrokenLists, KeepWhatCameBeforeAndStayQuiet)
{
    // Profile 99 is in no kept list, so its absence afterwards proves that a failed update still
    // discards the old records.
    handler.onCSOProfilesUpdated(libText(99));
    // Drops the count emitted for profile 99, so that the check below sees only the broken update.
    counts.clear();
    handler.onCSOProfilesUpdated(GetParam().text);
    EXPECT_EQ(ids(3), GetParam().kept);
    EXPECT_TRUE(counts.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[GetProfileHandler] Failed to update CSO Profiles"))) << qPrintable(log.dump());
    if (*GetParam().logged) {
        // A skipped part and a broken one are warnings, not news.
        EXPECT_FALSE(log.lines(QtWarningMsg).filter(QString::fromUtf8(GetParam().logged)).isEmpty())
            << qPrintable(log.dump());
    }
}

// A part that is not valid JSON or that the library rejects ends the reading: in NotJson, 1 is
// kept and 2 is never reached. A part that parses but fails conversion is kept, as -1 and 5 show,
// yet the update fails because that part is the last. With only separators nothing is converted,
// which is a failure too.
const BrokenCase kBroken[] = {
    {"NotJson", libText(1) + QStringLiteral("$hello$") + libText(2), {1}, "JSON exception: "},
    {"Truncated", libText(1) + QLatin1Char('$') + libText(2).left(40), {1}, "JSON exception: "},
    {"FirstPartBroken", QStringLiteral("{\"id\":") + QLatin1Char('$') + libText(2), {}, "JSON exception: "},
    {"LibraryRejects", libText(1) + QStringLiteral("${\"id\":\"seven\"}$") + libText(3), {1}, "JSON exception: "},
    {"LastPartUnconvertible", libText(1) + QLatin1Char('$') + libText(-1), {1, -1}, ""},
    {"LastPartPurposeOutOfRange", libText(1) + QLatin1Char('$') + libText(5, 7), {1, 5}, ""},
    {"OnlySeparators", QStringLiteral("$$"), {}, "Empty profile string found, skipping"},
};

// The names become part of the test names, as in
// Secc/BrokenLists.KeepWhatCameBeforeAndStayQuiet/NotJson, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Secc, BrokenLists, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileLists, FailedRecordKeepsItsIdentity)
{
    handler.onCSOProfilesUpdated(libText(1) + QLatin1Char('$') + libText(5, 7, 4));
    ChargingProfile byId;
    byId.id = 5;
    EXPECT_TRUE(handler.ContainsProfile(byId, 3));
    ChargingProfile phantom;
    phantom.id = 0;
    // Would be true if the record that failed conversion had been stored with a zero id.
    EXPECT_FALSE(handler.ContainsProfile(phantom, 3));
    EXPECT_EQ(handler.GetProfiles(3).back().stackLevel, 4);
}

TEST_F(ProfileLists, SuccessIsJudgedByTheLastPart)
{
    // The same -1 text that fails the update as last part in kBroken does no harm here, because 2
    // converts after it. The empty part after the trailing separator does not change that result.
    handler.onEMSProfilesUpdated(libText(-1) + QLatin1Char('$') + libText(2) + QLatin1Char('$'));
    EXPECT_EQ(ids(0), (QList<int>{-1, 2}));
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts[0], 2);
}

// An id, purpose or stackLevel of -1 stands for a value that is not given.
struct ContainsCase
{
    const char* name;
    int id, purpose, stackLevel;
    bool contained;
};

void PrintTo(const ContainsCase& c, std::ostream* os)
{
    *os << c.name;
}

class Contains : public ProfileLists, public ::testing::WithParamInterface<ContainsCase>
{
};

TEST_P(Contains, MatchesAsOrdered)
{
    // Held: id 4 TxDefaultProfile level 2, id 6 TxProfile level 0.
    handler.onCSOProfilesUpdated(libText(4, 2, 2) + QLatin1Char('$') + libText(6, 3, 0));
    ChargingProfile p;
    p.id = GetParam().id;
    p.chargingProfilePurpose = ChargingProfilePurposeEnum::fromNumber(GetParam().purpose);
    p.stackLevel = GetParam().stackLevel;
    EXPECT_EQ(handler.ContainsProfile(p, 3), GetParam().contained);
    // The EMS list is empty, so even a profile found under source 3 must be missing here: the
    // search stays within the given source.
    EXPECT_FALSE(handler.ContainsProfile(p, 0));
}

// An id of 0 or more decides alone: ById matches 6 despite the wrong purpose and level, and
// IdNotHeld fails although its purpose and level are those of id 4. Without an id, the given
// values must all fit one record: purpose 2 with level 0 fails, as these belong to ids 4 and 6.
// With nothing given, nothing matches.
const ContainsCase kContains[] = {
    {"ById", 6, 1, 9, true},
    {"IdNotHeld", 5, 2, 2, false},
    {"IdZeroNotHeld", 0, 2, 2, false},
    {"WithoutIdPurposeAndLevel", -1, 2, 2, true},
    {"WithoutIdPurposeAndOtherLevel", -1, 2, 0, false},
    {"WithoutIdByLevelOnly", -1, -1, 0, true},
    {"WithoutIdNoPurposeNoLevel", -1, -1, -1, false},
    {"WithoutIdByPurposeOnly", -1, 3, -1, true},
    {"WithoutIdPurposeNotHeld", -1, 1, -1, false},
};

INSTANTIATE_TEST_SUITE_P(Table, Contains, ::testing::ValuesIn(kContains),
                         [](const auto& info) { return std::string(info.param.name); });

// The lists as the charge point wires them: the proxy's signals and properties.
TEST_F(ProfileLists, ListsArriveOverTheBus)
{
    standin::StandinClient& fakes = seccFakes();
    ASSERT_TRUE(fakes.isRunning());
    const QString scc = SccDbusInterface::staticInterfaceName();
    // The name must be on the bus before the proxy is built, or the isValid check below could
    // fail.
    ASSERT_TRUE(fakes.setServiceRegistered(scc, true));
    ASSERT_TRUE(fakes.storeProperty(scc, QStringLiteral("propEMSProfiles"), libText(21)));
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("profilelists-test"));
    SccDbusInterface proxy(scc, QStringLiteral("/"), bus);
    ASSERT_TRUE(proxy.isValid());
    // Must precede emitSignal, as D-Bus does not repeat a signal for those who subscribe later.
    QObject::connect(&proxy, &SccDbusInterface::sigCSOProfilesChanged, &handler, &GetProfileHandler::onCSOProfilesUpdated);

    handler.onEMSProfilesUpdated(proxy.propEMSProfiles());
    EXPECT_EQ(ids(0), (QList<int>{21}));

    ASSERT_TRUE(fakes.emitSignal(scc, QStringLiteral("sigCSOProfilesChanged"), {libText(22) + QLatin1Char('$') + libText(23)}));
    // The signal is delivered asynchronously, so the test waits for the total of 3: one EMS
    // profile from the property and two CSO profiles from the signal.
    ASSERT_TRUE(stationtest::waitFor([&] { return handler.ProfileCount() == 3; }, 3000));
    EXPECT_EQ(ids(3), (QList<int>{22, 23}));
}

// The rebuilt records as a GetChargingProfiles report carries them, checked by ajv against the
// official schema.
TEST_F(ProfileLists, RebuiltRecordsMeetTheReportSchema)
{
    // Varies purpose and stack level, so the schema is checked against more than one form of
    // record.
    handler.onCSOProfilesUpdated(libText(4) + QLatin1Char('$') + libText(9, 3, 2) + QLatin1Char('$') + libText(11, 1, 0));
    ocpp2::message::ReportChargingProfilesRequest report;
    report.chargingLimitSource = ChargingLimitSourceEnum::Enum::CSO;
    report.requestId = 17;
    report.evseId = 1;
    for (const auto& p : handler.GetProfiles(3))
        report.chargingProfile.push_back(p);
    // Without this, records lost in the rebuilding could go unnoticed, as the schema check looks
    // only at what is in the report.
    ASSERT_EQ(report.chargingProfile.size(), 3u);
    const nlohmann::json payload = report;

    const QString problems = schemacheck::problems("ReportChargingProfilesRequest", payload);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

} // namespace
