// Checking a profile before it is handed on.

#include "stationtest/LogCapture.h"
#include "StackFixtures.h"

#include "smartcharge/ScheduleValidator.h"

#include <gtest/gtest.h>

namespace {

using namespace smartchargetest;
using stationtest::LogCapture;

std::vector<int> starts(const ChargingProfile& p)
{
    std::vector<int> out;
    for (const ChargingSchedulePeriod& period : p.chargingSchedule[0].chargingSchedulePeriod)
        out.push_back(period.startPeriod);
    return out;
}

TEST(SmartChargeValidator, Expiry)
{
    const QDateTime nowLocal = kT0.toOffsetFromUtc(7200);
    for (auto kind : {ChargingProfileKindEnum::Absolute, ChargingProfileKindEnum::Relative, ChargingProfileKindEnum::Recurring}) {
        ChargingProfile p = dailyProfile(1, 1, {{0, 10}}, kT0);
        p.chargingProfileKind = kind;
        p.validTo = kT0.addSecs(-1);
        EXPECT_FALSE(ScheduleValidator(p).ValidateChargingScheule(nowLocal)) << static_cast<int>(kind);
        p.validTo = kT0;
        EXPECT_TRUE(ScheduleValidator(p).ValidateChargingScheule(nowLocal)) << static_cast<int>(kind);
    }
}

TEST(SmartChargeValidator, RelativeLosesItsStart)
{
    ChargingProfile p = makeProfile(1, 1, kTx, {{0, 10}}, kT0, ChargingProfileKindEnum::Relative);
    p.chargingSchedule.push_back(p.chargingSchedule[0]);
    EXPECT_TRUE(ScheduleValidator(p).ValidateChargingScheule(kT0));
    EXPECT_FALSE(p.chargingSchedule[0].startSchedule.isValid());
    EXPECT_TRUE(p.chargingSchedule[1].startSchedule.isValid()) << "only the first schedule is touched";
}

TEST(SmartChargeValidator, RecurringIsCutToOneRecurrence)
{
    ChargingProfile daily = dailyProfile(1, 1, {{0, 1}, {43200, 2}, {86400, 3}, {90000, 4}, {100000, 5}}, kT0);
    EXPECT_TRUE(ScheduleValidator(daily).ValidateChargingScheule(kT0));
    EXPECT_EQ(starts(daily), (std::vector<int>{0, 43200, 86400}));

    for (int duration : {700000, -1, 604800, 3600}) {
        ChargingProfile weekly = dailyProfile(2, 1, {{0, 1}}, kT0);
        weekly.recurrencyKind = RecurrencyKindEnum::Weekly;
        weekly.chargingSchedule[0].duration = duration;
        EXPECT_TRUE(ScheduleValidator(weekly).ValidateChargingScheule(kT0));
        EXPECT_EQ(weekly.chargingSchedule[0].duration, duration == 3600 ? 3600 : 604800) << duration;
    }
}

TEST(SmartChargeValidator, RecurringRefusals)
{
    struct Case
    {
        int recurrency;
        bool start;
        const char* line;
    };
    const Case cases[] = {
        {-1, true, "[CheckScheduleValidity] Invalid Profile Kind"},
        {2, true, "[CheckScheduleValidity] Invalid Profile Kind"},
        {0, false, "[CheckScheduleValidity] Recurring profile must have a valid startSchedule"},
        {-1, false, "[CheckScheduleValidity] Recurring profile must have a valid startSchedule"},
    };
    for (const Case& c : cases) {
        ChargingProfile p = dailyProfile(1, 1, {{0, 1}}, c.start ? kT0 : QDateTime());
        p.recurrencyKind = static_cast<RecurrencyKindEnum>(c.recurrency);
        LogCapture log;
        EXPECT_FALSE(ScheduleValidator(p).ValidateChargingScheule(kT0));
        EXPECT_EQ(log.lines(QtInfoMsg), QStringList({QString::fromLatin1(c.line)}));
    }
}

TEST(SmartChargeValidator, AbsoluteUnchangedAndNoSchedules)
{
    ChargingProfile absolute = makeProfile(1, 1, kTx, {{0, 1}, {200000, 2}});
    const QString before = absolute;
    EXPECT_TRUE(ScheduleValidator(absolute).ValidateChargingScheule(kT0));
    EXPECT_EQ(QString(absolute), before);

    for (auto kind : {ChargingProfileKindEnum::Relative, ChargingProfileKindEnum::Recurring}) {
        ChargingProfile empty;
        empty.chargingProfileKind = kind;
        empty.recurrencyKind = RecurrencyKindEnum::Daily;
        const QString text = empty;
        EXPECT_FALSE(ScheduleValidator(empty).ValidateChargingScheule(kT0));
        EXPECT_EQ(QString(empty), text);
    }
}

} // namespace
