// The hand-over to the SECC daemon, served by the peer fakes on the private bus: what goes
// over the wire, and what each kind of answer (or none) gives.

#include "ProfileFixtures.h"
#include "SeccFakes.h"

#include "buslink/cBusLink.h"
#include "buspeers/BusMonitor.h"
#include "clients/secc/SccDbusInterface.h"
#include "core/ChargingProfileSourceOcpp2.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace profiletest;

// Drives a ChargingProfileSourceOcpp2 against scripted bus peers and checks both ends of the
// exchange: the calls the peers recorded and the bool the caller gets back. The fixture puts the
// peers back to default replies and an empty record, then opens a private connection with its own
// proxy, while the source runs on the fixed time referenceNow(). A test scripts the answer first,
// calls AddProfile or ClearProfile next, and counts or parses the recorded calls last; a script
// set after the call would come too late. The parameterized tests take both methods through the
// same four kinds of answer.
const QString kScc = SccDbusInterface::staticInterfaceName();
const QString kAdd = QStringLiteral("addChargingProfile");
const QString kClear = QStringLiteral("clearChargingProfiles");

standin::StandinClient& fakes()
{
    return seccFakes();
}

class Handover : public ::testing::Test
{
protected:
    // The peers are reached by reference and outlive the fixture, so this undoes what an earlier
    // test left: WithoutUsableProxyNothingIsSent unregisters the service, and the Answers tests
    // leave scripted replies. Registration comes before the proxy is made because isValid() needs
    // the service on the bus.
    void SetUp() override
    {
        ASSERT_TRUE(fakes().isRunning());
        ASSERT_TRUE(fakes().setServiceRegistered(kScc, true)) << qPrintable(fakes().lastError());
        ASSERT_TRUE(fakes().replyDefault(kScc, kAdd));
        ASSERT_TRUE(fakes().replyDefault(kScc, kClear));
        // The exact call counts in the tests, 0 or 1, hold only because the record starts empty
        // here.
        ASSERT_TRUE(fakes().clearCalls());
        bus = station::connectPrivateBus(QStringLiteral("profilesource-test"));
        ASSERT_TRUE(bus.isConnected());
        // The interface name doubles as the service name, so kScc serves both for the proxy and
        // for every lookup in the peers' record.
        proxy = std::make_unique<SccDbusInterface>(kScc, QStringLiteral("/"), bus);
        ASSERT_TRUE(proxy->isValid());
    }

    // The profile text of the member's only call, which must carry "si" and source 3.
    ::testing::AssertionResult oneCall(const QString& member, QString& text)
    {
        const QJsonArray seen = fakes().calls(kScc, member);
        if (seen.size() != 1)
            return ::testing::AssertionFailure() << seen.size() << " calls of " << member.toStdString();
        const QJsonObject call = seen[0].toObject();
        const QString signature = call[QStringLiteral("signature")].toString();
        const QJsonArray args = call[QStringLiteral("args")].toArray();
        if (signature != QStringLiteral("si") || args.size() != 2 || args[1].toInt() != 3)
            return ::testing::AssertionFailure() << "call " << signature.toStdString() << " "
                                                 << QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
        // Written only on success, so callers assert the result before they read the text.
        text = args[0].toString();
        return ::testing::AssertionSuccess();
    }

    ChargingProfileSourceOcpp2 source{nullptr, [] { return referenceNow(); }};
    // QDBusConnection has no default constructor; this placeholder lasts until SetUp assigns the
    // private connection.
    QDBusConnection bus{QString()};
    std::unique_ptr<SccDbusInterface> proxy;
    stationtest::LogCapture log;
};

TEST_F(Handover, ValidProfileIsSentOnceWithSourceThree)
{
    // Has to listen before AddProfile runs, as a call made earlier would be missed. It is a second
    // witness beside the peers' own record.
    buspeers::BusMonitor monitor(kScc);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(fakes().replyWith(kScc, kAdd, {true}));
    ChargingProfile p = baseProfile();
    // Three schedules are the most the source accepts. resize() keeps what baseProfile() holds and
    // fills up with schedules made from {0, 300}; the jq result then expects one schedule with one
    // period, so the added ones must not reach the wire.
    p.chargingSchedule.resize(3, schedule({0, 300}));

    EXPECT_TRUE(source.AddProfile(p, referenceNow(), proxy.get()));

    QString text;
    ASSERT_TRUE(oneCall(kAdd, text));

    // The text in the library's form (no keys beyond its ten), one schedule, read by jq.
    QProcess jq;
    jq.start(QStringLiteral("jq"),
             {QStringLiteral("-c"),
              QStringLiteral("[(keys - [\"chargingProfileKind\",\"chargingProfilePurpose\",\"chargingSchedule\",\"id\","
                             "\"stackLevel\",\"recurrencyKind\",\"source\",\"transactionId\",\"validFrom\",\"validTo\"]), "
                             "(.chargingSchedule|length), .id, .stackLevel, .chargingProfilePurpose, .validTo, "
                             "(.chargingSchedule[0].chargingSchedulePeriod|length)]")});
    jq.write(text.toUtf8());
    // jq exits only at the end of its input; with the channel left open, waitForFinished() would
    // run into its 5 seconds.
    jq.closeWriteChannel();
    ASSERT_TRUE(jq.waitForFinished(5000));
    ASSERT_EQ(jq.exitCode(), 0) << jq.readAllStandardError().toStdString();
    // Read from the left: no unknown keys, one schedule, id 7, stack level 1, purpose as the
    // number 2, the end of validity, one period.
    EXPECT_EQ(jq.readAllStandardOutput().trimmed().toStdString(), R"([[],1,7,1,2,"2026-03-02T12:00:00Z",1])");

    const auto wire = monitor.calls(1);
    int adds = 0;
    for (const auto& c : wire) {
        if (c.member == kAdd) {
            ++adds;
            EXPECT_EQ(c.signature, QStringLiteral("si"));
        }
    }
    EXPECT_EQ(adds, 1);
}

TEST_F(Handover, InvalidProfilesAreNeverSent)
{
    // Each of the four profiles departs from baseProfile() in one point, so each refusal has a
    // single cause. Four schedules is one above the limit of 3.
    ChargingProfile tooMany = baseProfile();
    tooMany.chargingSchedule.resize(4, schedule());
    ChargingProfile external = baseProfile();
    external.chargingProfilePurpose = ocpp2_enum_decl::ChargingProfilePurposeEnum::ChargingStationExternalConstraints;
    ChargingProfile expired = baseProfile();
    expired.validTo = ocpp::type::DateTime(referenceNow().addSecs(-5));
    ChargingProfile negative = baseProfile();
    negative.stackLevel = -1;

    for (const ChargingProfile& p : {tooMany, external, expired, negative})
        EXPECT_FALSE(source.AddProfile(p, referenceNow(), proxy.get()));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargingProfileSourceOcpp2] Too many schedules. Max 3")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargingProfileSourceOcpp2] Negative stack level")));
    // Checked once after the loop, so it covers all four refusals together.
    EXPECT_EQ(fakes().callCount(kScc, kAdd), 0);
}

TEST_F(Handover, LibraryScheduleCheckRunsAtTheGivenTime)
{
    // Valid by the source's clock, expired by the time the caller hands in.
    ChargingProfile p = baseProfile();
    // Answers.AddProfile has the same profile accepted at referenceNow() when the peer says true,
    // so the two added days alone cause this refusal.
    EXPECT_FALSE(source.AddProfile(p, referenceNow().addDays(2), proxy.get()));
    EXPECT_EQ(fakes().callCount(kScc, kAdd), 0);
}

// False is a proper reply carrying false, Error is a D-Bus error reply, and Never leaves the
// caller to run into its own time limit. The caller sees false for all three.
enum class Answer { True, False, Error, Never };

struct AnswerCase
{
    const char* name;
    Answer answer;
    bool result;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class Answers : public Handover, public ::testing::WithParamInterface<AnswerCase>
{
protected:
    // A failed ASSERT leaves only this function; the test that called it goes on with whatever
    // reply was set before.
    void script(const QString& method)
    {
        switch (GetParam().answer) {
        case Answer::True:
            ASSERT_TRUE(fakes().replyWith(kScc, method, {true}));
            break;
        case Answer::False:
            ASSERT_TRUE(fakes().replyWith(kScc, method, {false}));
            break;
        case Answer::Error:
            ASSERT_TRUE(fakes().replyWithError(kScc, method, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                               QStringLiteral("stack full")));
            break;
        case Answer::Never:
            ASSERT_TRUE(fakes().replyNever(kScc, method));
            break;
        }
    }
};

TEST_P(Answers, AddProfile)
{
    script(kAdd);
    // A timer of the caller's thread still fires once the call has returned.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(source.AddProfile(baseProfile(), referenceNow(), proxy.get()), GetParam().result);
    // Matters for Never: the call has to give up by itself within kGiveUpMs, with 2 seconds to
    // spare for a slow machine.
    EXPECT_LT(clock.elapsed(), cBusLink::kGiveUpMs + 2000);
    EXPECT_TRUE(stationtest::waitFor([&] { return ticked; }, 2000));
    // Also holds for Error and Never, so a failed hand-over is not sent a second time.
    EXPECT_EQ(fakes().callCount(kScc, kAdd), 1);
}

TEST_P(Answers, ClearProfile)
{
    script(kClear);
    ocpp2::message::ClearChargingProfileRequest request;
    request.chargingProfileId = 5;
    EXPECT_EQ(source.ClearProfile(request, proxy.get()), GetParam().result);
    QString text;
    ASSERT_TRUE(oneCall(kClear, text));
    // A filter that names only the id.
    const libsmartcharge::ChargingProfile filter(text);
    // The id comes from the request; the fields it did not name read back as -1.
    EXPECT_EQ(filter.id, 5);
    EXPECT_EQ(filter.stackLevel, -1);
    EXPECT_EQ(static_cast<int>(filter.chargingProfilePurpose), -1);
    EXPECT_EQ(static_cast<int>(filter.chargingProfileKind), -1);
}

const AnswerCase kAnswers[] = {
    {"True", Answer::True, true},
    {"False", Answer::False, false},
    {"Error", Answer::Error, false},
    {"Never", Answer::Never, false},
};

// The case name becomes the end of the test name, as in Secc/Answers.AddProfile/Never, so names in
// kAnswers must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Secc, Answers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handover, ClearWithoutIdOrCriteriaSendsNothing)
{
    EXPECT_FALSE(source.ClearProfile(ocpp2::message::ClearChargingProfileRequest(), proxy.get()));
    EXPECT_EQ(fakes().callCount(kScc, kClear), 0);
}

TEST_F(Handover, WithoutUsableProxyNothingIsSent)
{
    EXPECT_FALSE(source.AddProfile(baseProfile(), referenceNow(), nullptr));
    ocpp2::message::ClearChargingProfileRequest request;
    request.chargingProfileId = 5;
    EXPECT_FALSE(source.ClearProfile(request, nullptr));

    ASSERT_TRUE(fakes().setServiceRegistered(kScc, false));
    // The proxy learns of the lost service through the bus, a little later; calling before that
    // would test a proxy that still looks valid.
    ASSERT_TRUE(stationtest::waitFor([&] { return !proxy->isValid(); }, 3000));
    EXPECT_FALSE(source.AddProfile(baseProfile(), referenceNow(), proxy.get()));
    EXPECT_FALSE(source.ClearProfile(request, proxy.get()));

    // Two lines for each method: one from the null proxy, one from the proxy whose service has
    // gone.
    EXPECT_EQ(log.count(QStringLiteral("[AddProfile] V2G dbus is not valid")), 2);
    EXPECT_EQ(log.count(QStringLiteral("[ClearProfile] V2G dbus is not valid")), 2);
    EXPECT_EQ(fakes().callCount(kScc, kAdd), 0);
    EXPECT_EQ(fakes().callCount(kScc, kClear), 0);
}

} // namespace
