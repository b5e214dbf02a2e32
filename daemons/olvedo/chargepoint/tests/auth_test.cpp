// The connector's authorization through the charge point: the source of a presented tag, the
// Authorize round trip against the strict CSMS and its answer in the authorization cache,
// kept across a restart; the offline rules; a tag given before the first connection attempt
// since the start has ended.

#include "ChargePointHost.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"
#include "auth/CPermiraSM.h"

#include <QElapsedTimer>
#include <QTcpServer>

namespace {

using cptest::Host;
using namespace cp16;
namespace status = ocpp::type::status;
namespace token = ocpp::type::token;

ocpp::type::IdTagInfo answer(int status, int minutesAhead)
{
    ocpp::type::IdTagInfo info;
    info.status = status;
    info.expiryDate = ocpp::type::DateTime(QDateTime::currentDateTimeUtc().addSecs(60 * minutesAhead));
    return info;
}

struct RoundTrip
{
    const char* tag;
    bool blockedInList; // a list entry that is not usable, so the CSMS is asked
    int status;         // of the CSMS's answer
    bool authorized;
    bool cached;
    bool errorActive;
};

TEST(Authorization, AnAuthorizeRoundTripReachesTheCache)
{
    const RoundTrip cases[] = {
        {"Tag-Accept", false, status::Accepted, true, true, false},
        {"BLOCKED-1", false, status::Blocked, false, true, true},
        {"Listed-1", true, status::Accepted, true, false, false},
    };
    int n = 0;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.tag);
        Host host(QStringLiteral("accept-60-auth%1").arg(n++));
        host.configuration.SetAuthorizationCacheEnabled(true);
        host.configuration.SetLocalAuthListEnabled(true);
        host.start();
        ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
        const QString tag = QString::fromLatin1(c.tag);
        if (c.blockedInList) {
            ocpp::type::AuthorizationData entry;
            entry.idTag = tag;
            entry.status = status::Blocked;
            ASSERT_TRUE(host.chargePoint->localAuthorizationList().Replace({entry}, ocpp::type::OptionalInt::of(3)));
        }

        host.chargePoint->RequestAuthorization(tag, token::RFID, false, QString());
        EXPECT_EQ(host.csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE ") + tag);
        CPermiraSM& machine = host.chargePoint->authorization();
        ASSERT_TRUE(stationtest::waitFor([&] { return machine.attempts().empty(); }, 10000));
        EXPECT_EQ(bool(machine.authBits() & CPermiraSM::kAuthorized), c.authorized);
        EXPECT_EQ(host.store.GetAuthIdToken(), (ocpp::type::IdTokenType{tag, token::RFID}));
        EXPECT_EQ(host.errors.contains({ocpp16::StartRefused, true}), c.errorActive);
        EXPECT_EQ(host.errors.contains({ocpp16::StartRefused, false}), c.status == status::Accepted);

        // What reached the cache is in the persistency store: a cache loaded anew finds it,
        // without regard to case.
        ocpp::CAuthorizationCache reloaded(&host.configuration, &host.vault);
        reloaded.Load();
        ocpp::type::IdTagInfo info;
        ASSERT_EQ(reloaded.FindAuthorization(tag.toLower(), info), c.cached);
        if (c.cached) {
            EXPECT_EQ(info.status, c.status);
            EXPECT_EQ(info.parentIdTag, QStringLiteral("PARENT-1"));
            EXPECT_GT(info.expiryDate.m_time, QDateTime::currentDateTimeUtc());
        }
        EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
    }
}

TEST(Authorization, TheCacheAndTheListAreLoadedAtStart)
{
    Host host(QStringLiteral("accept-60-authload"));
    {
        ocpp::CAuthorizationCache cache(&host.configuration, &host.vault);
        cache.Update(QStringLiteral("Stored-1"), answer(status::Accepted, 60));
        ocpp::CLocalAuthorizationList list(&host.configuration, &host.vault);
        ocpp::type::AuthorizationData entry;
        entry.idTag = QStringLiteral("Listed-2");
        entry.status = status::Accepted;
        ASSERT_TRUE(list.Replace({entry}, ocpp::type::OptionalInt::of(7)));
    }
    host.start(false);
    ocpp::type::IdTagInfo info;
    EXPECT_TRUE(host.chargePoint->authorizationCache().FindAuthorization(QStringLiteral("STORED-1"), info));
    EXPECT_TRUE(host.chargePoint->localAuthorizationList().FindAuthorization(QStringLiteral("listed-2"), info));
    EXPECT_EQ(host.chargePoint->localAuthorizationList().version, ocpp::type::OptionalInt::of(7));
}

TEST(Authorization, OfflineTheRulesDecideWithoutTheCsms)
{
    // Without a route, as the connection manager tells it, the charge point stays offline and
    // decides at once.
    Host host(QStringLiteral("accept-60-authoffline"));
    host.configuration.SetAuthorizationCacheEnabled(true);
    host.configuration.SetLocalAuthListEnabled(true);
    host.configuration.SetAllowOfflineTxForUnknownId(false);
    host.start(false);
    QMetaObject::invokeMethod(host.chargePoint.get(), "onNoRouteFound", Qt::DirectConnection);
    ASSERT_NE(host.chargePoint->state(), NormalOp);
    host.chargePoint->authorizationCache().Update(QStringLiteral("Known-1"), answer(status::Accepted, 60));
    host.chargePoint->authorizationCache().Update(QStringLiteral("Expired-1"), answer(status::Accepted, -1));
    CPermiraSM& machine = host.chargePoint->authorization();

    struct Step
    {
        const char* tag;
        bool localAuthorizeOffline;
        bool authorized;
    };
    const Step steps[] = {
        {"Known-1", false, false},  // offline authorization switched off
        {"Unknown-1", true, false}, // unknown tags refused
        {"Expired-1", true, false}, // a known tag that is no longer usable
        {"known-1", true, true},    // the cache, without regard to case
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tag);
        host.configuration.SetLocalAuthorizeOffline(step.localAuthorizeOffline);
        host.chargePoint->RequestAuthorization(QString::fromLatin1(step.tag), token::RFID, false, QString());
        EXPECT_EQ(bool(machine.authBits() & CPermiraSM::kAuthorized), step.authorized);
        EXPECT_TRUE(machine.attempts().empty());
    }
    EXPECT_EQ(machine.authType(), AuthorizationType::Cached);
    EXPECT_EQ(host.store.GetAuthType(), int(AuthorizationType::Cached));
    EXPECT_TRUE(host.csmsLines(QStringLiteral("AUTHORIZE")).isEmpty());
}

// A tag given before the first connection attempt since the start has ended waits for that
// end: registered, the CSMS decides (the offline rules would refuse the unknown tag); the boot
// refused or the connection refused, the offline rules decide, and from then on every tag is
// decided at once; an attempt that does not end within a quarter of ConnectionTimeOut ends the
// wait.
struct StartupCase
{
    const char* identity;
    bool route;
    const char* tag;
    const char* end;  // the hold's line at the end
    bool csms;        // the CSMS is asked
    bool authorized;  // by the CSMS, else (when authorized) by the cache
    bool refused = false; // the CSMS's port refuses the connection
};

class StartupTags : public ::testing::TestWithParam<StartupCase>
{
};

TEST_P(StartupTags, WaitForTheEndOfTheFirstConnectionAttempt)
{
    const StartupCase& c = GetParam();
    Host host(QLatin1String(c.identity));
    host.configuration.SetAuthorizationCacheEnabled(true);
    host.configuration.SetLocalAuthorizeOffline(true);
    host.configuration.SetAllowOfflineTxForUnknownId(false);
    host.configuration.SetConnectionTimeOut(15); // a wait of 3750 ms at most
    QTcpServer closed;
    if (c.refused) {
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        host.csmsUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/refused").arg(closed.serverPort()));
        closed.close();
    }
    host.start(c.route);
    host.chargePoint->authorizationCache().Update(QStringLiteral("Known-1"), answer(status::Accepted, 60));
    QElapsedTimer since;
    since.start();
    const QString tag = QLatin1String(c.tag);
    host.chargePoint->RequestAuthorization(tag, token::RFID, false, QString());
    CPermiraSM& machine = host.chargePoint->authorization();
    EXPECT_EQ(host.chargePoint->startupHold().HeldCount(), 1);
    EXPECT_EQ(machine.authBits() & CPermiraSM::kAuthorized, 0);
    EXPECT_TRUE(host.log.contains(QStringLiteral("Holding the RFID tag \"%1\" until the first connection attempt").arg(tag)));

    ASSERT_TRUE(stationtest::waitFor([&] { return !host.chargePoint->startupHold().IsOpen(); }, 15000))
        << qPrintable(host.log.dump());
    EXPECT_TRUE(host.log.contains(QLatin1String(c.end) + QLatin1String(": judging 1 waiting"))) << qPrintable(host.log.dump());
    if (c.csms)
        EXPECT_EQ(host.csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE ") + tag);
    ASSERT_TRUE(stationtest::waitFor([&] { return machine.attempts().empty(); }, 10000));
    EXPECT_EQ(bool(machine.authBits() & CPermiraSM::kAuthorized), c.authorized);
    if (c.authorized)
        EXPECT_EQ(machine.authType(), c.csms ? AuthorizationType::CSMS : AuthorizationType::Cached);
    else
        EXPECT_TRUE(host.log.contains(QLatin1String(
            "for an unknown tag, because Unknown Offline Authorization is disabled")));
    if (!c.route) {
        EXPECT_GE(since.elapsed(), 3700);
    }
    if (c.csms)
        return;
    // Offline from now on: decided at once.
    machine.Deauthorize(ocpp::type::Reason{5});
    host.chargePoint->RequestAuthorization(QStringLiteral("Known-1"), token::RFID, false, QString());
    EXPECT_TRUE(machine.authBits() & CPermiraSM::kAuthorized);
    EXPECT_EQ(machine.authType(), AuthorizationType::Cached);
    EXPECT_TRUE(host.csmsLines(QStringLiteral("AUTHORIZE")).isEmpty());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Authorization, StartupTags,
    ::testing::Values(StartupCase{"accept-60-holdonline", true, "Fresh-1", "Registered at the CSMS", true, true},
                      StartupCase{"reject2-60-holdrejected", true, "Fresh-2", "The CSMS rejected the BootNotification",
                                  false, false},
                      StartupCase{"accept-60-holdrefused", true, "Fresh-3",
                                  "The connection attempt ended without a registration", false, false, true},
                      StartupCase{"accept-60-holdbound", false, "Known-1",
                                  "No end of the first connection attempt within the bound", false, true}),
    [](const ::testing::TestParamInfo<StartupCase>& info) {
        return QString::fromLatin1(info.param.identity).section(QLatin1Char('-'), 2).toStdString();
    });

} // namespace
