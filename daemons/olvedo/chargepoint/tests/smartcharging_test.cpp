// Smart charging against the strict CSMS: SetChargingProfile, ClearChargingProfile,
// GetCompositeSchedule and a remote start's profile go to the SECC daemon's fake, which records
// the library profile text and answers as scripted.

#include "ChargePointHost.h"

#include "smartcharge/SeccProfileLink.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QJsonDocument>

namespace smartcharging {

using cptest::Host;
using namespace cp16;

const QString kSecc = QStringLiteral("de.tolvik.SCC");
const QString kAdd = QStringLiteral("addChargingProfile");
const QString kClear = QStringLiteral("clearChargingProfiles");
const QString kComposite = QStringLiteral("getCompositeSchedule");

// The SECC daemon's fake on the bus for one test, before the charge point starts; its replies
// back to the defaults and its calls forgotten afterwards.
struct SeccOnBus
{
    // The fakes come from peerFakes() and may carry calls of an earlier test, so they are
    // forgotten first: the tests index args() from 0. Declare this object before the Host. The
    // service is then on the bus when the charge point starts, and the Host is gone before the
    // service is.
    SeccOnBus() : fakes(cptest::peerFakes())
    {
        EXPECT_TRUE(fakes.clearCalls());
        EXPECT_TRUE(fakes.setServiceRegistered(kSecc, true));
    }
    ~SeccOnBus()
    {
        // A scripted reply stays with the fakes until it is replaced, so each method a test may
        // have scripted is set back, whether this test used it or not.
        for (const QString& method : {kAdd, kClear, kComposite})
            fakes.replyDefault(kSecc, method);
        // Off the bus again, which the test without a SECC daemon relies on: it creates no
        // SeccOnBus and expects the service to be absent.
        fakes.setServiceRegistered(kSecc, false);
        fakes.clearCalls();
    }
    // The arguments of every recorded call of the method.
    QList<QJsonArray> args(const QString& method)
    {
        // One array per call, in the order the fake lists them. Calls answered with false or with
        // a D-Bus error count too, so the sizes the tests expect include refused requests.
        QList<QJsonArray> found;
        for (const QJsonValue& call : fakes.calls(kSecc, method))
            found.append(call.toObject().value(QStringLiteral("args")).toArray());
        return found;
    }
    // A reference only: the fakes outlive this object, which resets their state but does not stop
    // them.
    standin::StandinClient& fakes;
};

// The ASSERT leaves only this function, not the test that called it. Callers therefore check
// HasFatalFailure() right after, or they would go on with a host that never registered.
void registerAt(Host& host)
{
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
}

// Has the CSMS send the request and returns the charge point's answer as JSON text. The answer
// line reads like "CALL ClearChargingProfile {"status":"Unknown"}". Cutting at the third word and
// keeping the rest leaves the JSON whole even if it contains spaces. Without an answer line the
// result is empty and the caller's comparison fails.
QString call(Host& host, const QString& action, const QString& json)
{
    host.csmsCall(action, json);
    return host.csmsLine(QStringLiteral("CALL ") + action).section(QLatin1Char(' '), 2);
}

// The answers are compared as text, so this has to match the compact form exactly: a further
// member or a space in the answer would fail the test.
QString status(const QString& text)
{
    return QStringLiteral(R"({"status":"%1"})").arg(text);
}

// Reads the library's profile text back from the first argument of a recorded addChargingProfile
// or clearChargingProfiles call. A text that doesn't parse is reported with EXPECT, as ASSERT
// can't be used in a function returning a value, and the profile is returned nonetheless.
libsmartcharge::ChargingProfile sentProfile(const QJsonArray& args)
{
    bool ok = false;
    libsmartcharge::ChargingProfile profile(args.at(0).toString(), &ok);
    EXPECT_TRUE(ok) << qPrintable(args.at(0).toString());
    return profile;
}

// One SetChargingProfile request, what the SECC daemon would say to it and what the CSMS has to
// get back.
struct ProfileCase
{
    const char* name;
    const char* profile; // csChargingProfiles
    // Set for rows that never reach the SECC daemon as well. It is true there, so their Rejected
    // can only come from the charge point's own checks.
    bool seccAnswer;
    const char* answer;
    // Whether the request causes one addChargingProfile call. It is separate from the answer: a
    // profile the SECC daemon refuses was handed over and is still Rejected.
    bool handedOver;
};

// The three rows that are handed over come first, and the test reads the recorded calls by that
// position: 0 is "taken", 1 the refused one, 2 the TxProfile without a transaction id. A new row
// with handedOver set changes the expected count of 3, and the positions too if it is put before
// them.
const ProfileCase kProfiles[] = {
    {"taken", R"({"chargingProfileId":7,"stackLevel":2,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"W","startSchedule":"2026-01-01T00:00:00Z","chargingSchedulePeriod":[{"startPeriod":0,"limit":6.5,"numberPhases":1},{"startPeriod":900,"limit":13.3}]}})",
     true, "Accepted", true},
    {"refused_by_the_secc", R"({"chargingProfileId":8,"stackLevel":0,"chargingProfilePurpose":"ChargePointMaxProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"A","startSchedule":"2026-01-01T00:00:00Z","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}})",
     false, "Rejected", true},
    {"tx_profile_without_transaction_id", R"({"chargingProfileId":9,"stackLevel":1,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":10}]}})",
     true, "Accepted", true},
    {"tx_profile_of_no_running_transaction", R"({"chargingProfileId":10,"stackLevel":1,"transactionId":77,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":10}]}})",
     true, "Rejected", false},
    {"id_minus_one", R"({"chargingProfileId":-1,"stackLevel":1,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":10}]}})",
     true, "Rejected", false},
    {"stack_level_minus_one", R"({"chargingProfileId":11,"stackLevel":-1,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":10}]}})",
     true, "Rejected", false},
    {"no_period", R"({"chargingProfileId":12,"stackLevel":1,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[]}})",
     true, "Rejected", false},
};

TEST(SmartCharging, SetChargingProfileHandsCompleteProfilesToTheSeccWithTheCsmsSource)
{
    SeccOnBus secc;
    Host host(QStringLiteral("accept-60-setprofile"));
    registerAt(host);
    ASSERT_FALSE(HasFatalFailure());
    for (const ProfileCase& c : kProfiles) {
        SCOPED_TRACE(c.name);
        // Scripted anew for each row, as the reply of the previous row would otherwise still
        // apply.
        ASSERT_TRUE(secc.fakes.replyWith(kSecc, kAdd, {c.seccAnswer}));
        // Calls add up over the rows, so each row is judged by its own difference. "taken" goes
        // from 0 to 1, while "id_minus_one" finds 3 and has to leave 3.
        const int before = secc.fakes.callCount(kSecc, kAdd);
        EXPECT_EQ(call(host, QStringLiteral("SetChargingProfile"),
                       QStringLiteral(R"({"connectorId":1,"csChargingProfiles":%1})").arg(QLatin1String(c.profile))),
                  status(QLatin1String(c.answer)));
        EXPECT_EQ(secc.fakes.callCount(kSecc, kAdd), before + (c.handedOver ? 1 : 0));
    }
    // Just one row names a transaction, 77, and no transaction was started on this host.
    EXPECT_TRUE(host.log.contains(QStringLiteral("[CChargePointImpl] invalid transaction Id")));

    const QList<QJsonArray> sent = secc.args(kAdd);
    // Three of the seven rows reach the SECC daemon. The ASSERT also guards the at() calls below,
    // which need those entries.
    ASSERT_EQ(sent.size(), 3);
    for (const QJsonArray& args : sent)
        EXPECT_EQ(args.at(1).toInt(), seccprofiles::kCsoOcpp16Source);
    const libsmartcharge::ChargingProfile first = sentProfile(sent.at(0));
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.stackLevel, 2);
    EXPECT_EQ(first.chargingProfilePurpose, libsmartcharge::ChargingProfilePurposeEnum::TxDefaultProfile);
    EXPECT_EQ(first.chargingProfileKind, libsmartcharge::ChargingProfileKindEnum::Absolute);
    // The source travels as the second argument of the call. The one inside the profile text stays
    // at -1.
    EXPECT_EQ(first.source, -1);
    // The request named no transaction, which shows as an empty text and not as "0" or "-1".
    EXPECT_TRUE(first.transactionId.isEmpty());
    ASSERT_EQ(first.chargingSchedule.size(), 1u);
    const libsmartcharge::ChargingSchedule& schedule = first.chargingSchedule.front();
    // The unit is passed on as the CSMS gave it, W here and A in the third profile, and the limits
    // are not converted: 6.5 stays 6.5.
    EXPECT_EQ(schedule.chargingRateUnit, libsmartcharge::ChargingRateUnitEnum::W);
    EXPECT_EQ(schedule.startSchedule, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 2u);
    EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[0].limit, 6.5);
    EXPECT_EQ(schedule.chargingSchedulePeriod[0].numberPhases, std::optional<std::int32_t>(1));
    EXPECT_EQ(schedule.chargingSchedulePeriod[1].startPeriod, 900);
    // A period without numberPhases stays without one. OCPP 1.6 assumes three phases in that case,
    // but the charge point doesn't write that number into the profile.
    EXPECT_FALSE(schedule.chargingSchedulePeriod[1].numberPhases.has_value());
    // OCPP 1.6's ChargePointMaxProfile has the name ChargingStationMaxProfile in the library. The
    // SECC daemon refused this profile, but the recorded call still shows what it was given.
    EXPECT_EQ(sentProfile(sent.at(1)).chargingProfilePurpose,
              libsmartcharge::ChargingProfilePurposeEnum::ChargingStationMaxProfile);
    // A TxProfile that names no transaction is handed over even with none running; only an id that
    // doesn't match is turned down.
    const libsmartcharge::ChargingProfile relative = sentProfile(sent.at(2));
    EXPECT_EQ(relative.chargingProfilePurpose, libsmartcharge::ChargingProfilePurposeEnum::TxProfile);
    EXPECT_EQ(relative.chargingSchedule.front().chargingRateUnit, libsmartcharge::ChargingRateUnitEnum::A);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// A TxProfile for the running transaction is handed over with its id as text; the validator's
// adjusted profile is the one sent (a relative profile loses the start the CSMS gave).
TEST(SmartCharging, ATxProfileOfTheRunningTransactionIsSentAsTheValidatorLeavesIt)
{
    SeccOnBus secc;
    Host host(QStringLiteral("accept-60-txprofile"));
    registerAt(host);
    ASSERT_FALSE(HasFatalFailure());
    // State and id are written straight into the host's connector, so no StartTransaction is
    // needed. Both are set before the request, whose transactionId 4711 has to match the running
    // one.
    host.connector->transaction.state = TransactionOngoing;
    host.connector->transaction.transactionId = ocpp::type::OptionalInt::of(4711);
    ASSERT_TRUE(secc.fakes.replyWith(kSecc, kAdd, {true}));
    EXPECT_EQ(call(host, QStringLiteral("SetChargingProfile"),
                   QStringLiteral(R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":3,"stackLevel":0,"transactionId":4711,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","startSchedule":"2026-01-01T00:00:00Z","chargingSchedulePeriod":[{"startPeriod":0,"limit":13.3}]}}})")),
              status(QStringLiteral("Accepted")));
    const QList<QJsonArray> sent = secc.args(kAdd);
    ASSERT_EQ(sent.size(), 1);
    const libsmartcharge::ChargingProfile profile = sentProfile(sent.front());
    // The number 4711 of the OCPP request becomes text, as the library keeps transaction ids as
    // strings.
    EXPECT_EQ(profile.transactionId, QStringLiteral("4711"));
    // The request did carry a startSchedule of 2026-01-01. An invalid QDateTime here shows that it
    // was dropped on the way.
    EXPECT_FALSE(profile.chargingSchedule.front().startSchedule.isValid());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// Sends three requests: one the SECC daemon clears, one for which it finds nothing and one it
// answers with a D-Bus error. OCPP 1.6 knows only Accepted and Unknown here, so the last two look
// the same to the CSMS.
TEST(SmartCharging, ClearChargingProfileIsAcceptedOnlyWhenTheSeccClears)
{
    SeccOnBus secc;
    Host host(QStringLiteral("accept-60-clearprofile"));
    registerAt(host);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(secc.fakes.replyWith(kSecc, kClear, {true}));
    EXPECT_EQ(call(host, QStringLiteral("ClearChargingProfile"), QStringLiteral("{}")), status(QStringLiteral("Accepted")));
    ASSERT_TRUE(secc.fakes.replyWith(kSecc, kClear, {false}));
    EXPECT_EQ(call(host, QStringLiteral("ClearChargingProfile"),
                   QStringLiteral(R"({"id":5,"connectorId":1,"chargingProfilePurpose":"TxProfile","stackLevel":2})")),
              status(QStringLiteral("Unknown")));
    ASSERT_TRUE(secc.fakes.replyWithError(kSecc, kClear, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                          QStringLiteral("busy")));
    EXPECT_EQ(call(host, QStringLiteral("ClearChargingProfile"), QStringLiteral(R"({"id":6})")),
              status(QStringLiteral("Unknown")));

    const QList<QJsonArray> sent = secc.args(kClear);
    // The call that got the error was recorded like the others, so all three requests are counted.
    ASSERT_EQ(sent.size(), 3);
    const libsmartcharge::ChargingProfile any = sentProfile(sent.at(0));
    EXPECT_EQ(sent.at(0).at(1).toInt(), seccprofiles::kCsoOcpp16Source);
    // A filter the CSMS left out is sent as -1. Zero would not do, as it is a valid stack level
    // and would narrow the request.
    EXPECT_EQ(any.id, -1);
    EXPECT_EQ(any.stackLevel, -1);
    // Compared as int so that the purpose left out can be checked against the same -1 as the id
    // and the stack level.
    EXPECT_EQ(int(any.chargingProfilePurpose), -1);
    const libsmartcharge::ChargingProfile some = sentProfile(sent.at(1));
    // Filters that are given arrive unchanged, and each one next to the others rather than the id
    // alone.
    EXPECT_EQ(some.id, 5);
    EXPECT_EQ(some.stackLevel, 2);
    EXPECT_EQ(some.chargingProfilePurpose, libsmartcharge::ChargingProfilePurposeEnum::TxProfile);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The values are picked for what the confirmation does with them: 13.333333 has to be cut to
// tenths while 6.5 is already there, and the second period has no numberPhases. No unit is set, so
// the unit in the answer can't come from here.
QString compositeText()
{
    libsmartcharge::CompositeSchedule composite;
    // The SECC's own EVSE number, which is not the connector the CSMS asked for.
    composite.evseId = 0;
    composite.duration = 3600;
    // In UTC, so that the expected text "2026-03-01T12:00:00Z" doesn't depend on the time zone of
    // the machine.
    composite.scheduleStart = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    libsmartcharge::ChargingSchedulePeriod first;
    first.startPeriod = 0;
    first.limit = 13.333333;
    first.numberPhases = 3;
    libsmartcharge::ChargingSchedulePeriod second;
    second.startPeriod = 600;
    second.limit = 6.5;
    composite.chargingSchedulePeriod = {first, second};
    return QString(composite);
}

TEST(SmartCharging, GetCompositeScheduleAnswersInTheRequestedUnitWithLimitsInTenths)
{
    SeccOnBus secc;
    Host host(QStringLiteral("accept-60-composite"));
    registerAt(host);
    ASSERT_FALSE(HasFatalFailure());
    // One scripted schedule answers the request in W and the one without a unit. A difference
    // between the two answers therefore comes from the request.
    ASSERT_TRUE(secc.fakes.replyWith(kSecc, kComposite, {compositeText()}));

    const QJsonObject inWatt = QJsonDocument::fromJson(
        call(host, QStringLiteral("GetCompositeSchedule"),
             QStringLiteral(R"({"connectorId":1,"duration":3600,"chargingRateUnit":"W"})")).toUtf8()).object();
    EXPECT_EQ(inWatt.value("status").toString(), "Accepted");
    // The connector is the one the CSMS asked for, 1, and not the 0 the composite schedule carries
    // as its evseId.
    EXPECT_EQ(inWatt.value("connectorId").toInt(), 1);
    EXPECT_EQ(inWatt.value("scheduleStart").toString(), "2026-03-01T12:00:00Z");
    const QJsonObject schedule = inWatt.value("chargingSchedule").toObject();
    EXPECT_EQ(schedule.value("chargingRateUnit").toString(), "W");
    EXPECT_EQ(schedule.value("duration").toInt(), 3600);
    EXPECT_EQ(schedule.value("startSchedule").toString(), "2026-03-01T12:00:00Z");
    // The composite schedule has no minimum rate, so the member is left out and not sent as 0.
    EXPECT_FALSE(schedule.contains("minChargingRate"));
    const QJsonArray periods = schedule.value("chargingSchedulePeriod").toArray();
    ASSERT_EQ(periods.size(), 2);
    // Comparing whole objects also rules out further members. The limit 13.333333 arrives as 13.3.
    EXPECT_EQ(periods[0].toObject(), QJsonObject({{"startPeriod", 0}, {"limit", 13.3}, {"numberPhases", 3}}));
    // No numberPhases member at all, as the SECC daemon gave none for this period.
    EXPECT_EQ(periods[1].toObject(), QJsonObject({{"startPeriod", 600}, {"limit", 6.5}}));

    // Without a chargingRateUnit the answer is in A. Connector 0, which OCPP 1.6 uses for the
    // whole charge point, is accepted like connector 1.
    const QJsonObject inAmpere = QJsonDocument::fromJson(
        call(host, QStringLiteral("GetCompositeSchedule"), QStringLiteral(R"({"connectorId":0,"duration":600})"))
            .toUtf8()).object();
    EXPECT_EQ(inAmpere.value("status").toString(), "Accepted");
    // The default of -1 matters here: with the usual 0 a missing connectorId would look like the
    // expected connector.
    EXPECT_EQ(inAmpere.value("connectorId").toInt(-1), 0);
    EXPECT_EQ(inAmpere.value("chargingSchedule").toObject().value("chargingRateUnit").toString(), "A");

    // Replaces the scripted schedule from here on, so a failing call has to end in Rejected and
    // not in an Accepted without a schedule.
    ASSERT_TRUE(secc.fakes.replyWithError(kSecc, kComposite, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                          QStringLiteral("busy")));
    EXPECT_EQ(call(host, QStringLiteral("GetCompositeSchedule"), QStringLiteral(R"({"connectorId":1,"duration":60})")),
              status(QStringLiteral("Rejected")));

    // The SECC daemon is asked for the duration, with external and CSO limits, in W only for W.
    const QList<QJsonArray> asked = secc.args(kComposite);
    // Two answered calls and the failed one.
    ASSERT_EQ(asked.size(), 3);
    // The third argument is the only flag that differs between the calls: true for the request in
    // W, false for the one without a unit.
    EXPECT_EQ(asked.at(0), QJsonArray({3600, true, true, true}));
    EXPECT_EQ(asked.at(1), QJsonArray({600, true, false, true}));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// No SeccOnBus is created, so the service is not on the bus. Each request still has to be
// answered, with the refusal its own message has: Rejected, or Unknown for ClearChargingProfile.
TEST(SmartCharging, WithoutTheSeccProfilesAreRefusedAndNoScheduleIsGiven)
{
    Host host(QStringLiteral("accept-60-nosecc"));
    registerAt(host);
    ASSERT_FALSE(HasFatalFailure());
    // This is the "taken" profile, which is accepted when the SECC daemon is there, so the refusal
    // can't be due to its content.
    EXPECT_EQ(call(host, QStringLiteral("SetChargingProfile"),
                   QStringLiteral(R"({"connectorId":1,"csChargingProfiles":%1})").arg(QLatin1String(kProfiles[0].profile))),
              status(QStringLiteral("Rejected")));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[AddProfile] V2G dbus is not valid")));
    EXPECT_EQ(call(host, QStringLiteral("ClearChargingProfile"), QStringLiteral("{}")), status(QStringLiteral("Unknown")));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ClearProfile] V2G dbus is not valid")));
    EXPECT_EQ(call(host, QStringLiteral("GetCompositeSchedule"), QStringLiteral(R"({"connectorId":1,"duration":60})")),
              status(QStringLiteral("Rejected")));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// A remote start with a TxProfile leaves its profile with the SECC daemon, source 3; a start
// whose profile the SECC daemon does not take, or that is refused anyway, is answered Rejected.
TEST(SmartCharging, ARemoteStartHandsItsProfileToTheSeccBeforeItIsAccepted)
{
    SeccOnBus secc;
    Host host(QStringLiteral("accept-60-remoteprofile"));
    // Set before the host starts. With AuthorizeRemoteTxRequests off, OCPP 1.6 lets a remote start
    // go ahead without an Authorize request for the idTag first.
    host.configuration.SetAuthorizeRemoteTxRequests(false);
    registerAt(host);
    ASSERT_FALSE(HasFatalFailure());
    // Not a whole JSON object but one member, name and value, to be put into each request below in
    // place of %1.
    const QString profile = QStringLiteral(
        R"("chargingProfile":{"chargingProfileId":21,"stackLevel":3,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":6.5,"numberPhases":1}]}})");

    // Refused before the profile matters: nothing is handed over.
    EXPECT_EQ(call(host, QStringLiteral("RemoteStartTransaction"),
                   QStringLiteral(R"({"connectorId":0,"idTag":"R-1",%1})").arg(profile)),
              status(QStringLiteral("Rejected")));
    // The same start, now for connector 1, gets as far as the profile. The SECC daemon's false
    // alone turns it into Rejected.
    ASSERT_TRUE(secc.fakes.replyWith(kSecc, kAdd, {false}));
    EXPECT_EQ(call(host, QStringLiteral("RemoteStartTransaction"),
                   QStringLiteral(R"({"connectorId":1,"idTag":"R-1",%1})").arg(profile)),
              status(QStringLiteral("Rejected")));
    // The one call is that of connector 1. The start for connector 0 was refused without asking
    // the SECC daemon.
    EXPECT_EQ(secc.fakes.callCount(kSecc, kAdd), 1);
    // Only the refusal of the connector or the transaction explains itself; a refused profile is
    // answered without a line of its own.
    EXPECT_EQ(host.log.count(QStringLiteral("[ChargePointImpl] Reject request to remotely start the transaction")), 1);

    // The request stays the same and only the SECC daemon's answer changes. Accepted also shows
    // that the refused attempt left nothing behind that blocks the next start.
    ASSERT_TRUE(secc.fakes.replyWith(kSecc, kAdd, {true}));
    EXPECT_EQ(call(host, QStringLiteral("RemoteStartTransaction"),
                   QStringLiteral(R"({"connectorId":1,"idTag":"R-1",%1})").arg(profile)),
              status(QStringLiteral("Accepted")));
    const QList<QJsonArray> sent = secc.args(kAdd);
    // One call from the refused start and one from the accepted one. The last is the accepted one,
    // checked below.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().at(1).toInt(), seccprofiles::kCsoOcpp16Source);
    const libsmartcharge::ChargingProfile handed = sentProfile(sent.last());
    EXPECT_EQ(handed.id, 21);
    EXPECT_EQ(handed.stackLevel, 3);
    EXPECT_EQ(handed.chargingProfilePurpose, libsmartcharge::ChargingProfilePurposeEnum::TxProfile);
    EXPECT_EQ(handed.chargingProfileKind, libsmartcharge::ChargingProfileKindEnum::Relative);
    // ASSERT and not EXPECT, as front() on an empty list is undefined; the same holds for the
    // periods.
    ASSERT_EQ(handed.chargingSchedule.size(), 1u);
    ASSERT_EQ(handed.chargingSchedule.front().chargingSchedulePeriod.size(), 1u);
    EXPECT_DOUBLE_EQ(handed.chargingSchedule.front().chargingSchedulePeriod.front().limit, 6.5);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

} // namespace smartcharging
