// How a presented token is authorized: offline by the list, the cache and the two offline
// switches; online with pre-authorization; the stop by the token that started; and a token
// given before the first connection attempt since the start has ended.

#include "OperationsFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>

using namespace cptest;
namespace type = ocpp2::type;
using Kind = AuthorizationKind;

namespace {

// Builds a token as a reader would present it: idTokenInfo stays unset, so the token carries no
// verdict of its own. ISO14443 is the default kind, and StartupTokens::give() relies on it because
// the log line it looks for names that kind.
type::AuthorizationData token(const char* text, ocpp2_enum_decl::IdTokenEnum kind = ocpp2_enum_decl::IdTokenEnum::ISO14443)
{
    type::AuthorizationData data;
    data.idToken.idToken = QString::fromLatin1(text);
    data.idToken.type = kind;
    return data;
}

// Adds a verdict to token(), giving the form that the cache and the local list store. Without an
// expiry argument the QDateTime is invalid and cacheExpiryDateTime is left untouched, which is how
// an entry without an end is made.
type::AuthorizationData tokenEntry(const char* text, ocpp2_enum_decl::AuthorizationStatusEnum status,
                              const QDateTime& expiry = QDateTime())
{
    type::AuthorizationData data = token(text);
    type::IdTokenInfo info;
    info.status = status;
    if (expiry.isValid())
        info.cacheExpiryDateTime = ocpp::type::DateTime(expiry);
    data.idTokenInfo = info;
    return data;
}

} // namespace

// Runs one offline station through a table of switch settings. The cache and list entries are
// stored once, before the loop, and each case sets all four switches again, so no case depends on
// the switches its predecessor left.
TEST_F(Operations, OfflineTokensAreDecidedByListCacheAndTheOfflineSwitches)
{
    // The final false leaves the station unconnected. The assertion below makes sure of it,
    // because online the CSMS could decide and the table would prove nothing about the offline
    // rules.
    start("offline", [](devicemodel::DeviceModel& m) { m.LocalAuthListCtrlr.Enabled.SetValue(true, false); },
          false);
    ASSERT_EQ(cp->GetState(), CChargePointImpl::RegistrationState::Offline);
    using Status = ocpp2_enum_decl::AuthorizationStatusEnum;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    cp->AuthCache().Update(tokenEntry("CACHED", Status::Accepted));
    // Already expired by 60 s when it is stored, so the entry is found but no longer valid. That
    // is a different case from a token the cache has never seen.
    cp->AuthCache().Update(tokenEntry("OUTDATED", Status::Accepted, now.addSecs(-60)));
    // Accepted here and Blocked in the list below: the same token has two contradicting entries,
    // so the result shows which source wins.
    cp->AuthCache().Update(tokenEntry("BLOCKED-IN-LIST", Status::Accepted));
    ocpp2::message::SendLocalListRequest list;
    list.updateType = ocpp2_enum_decl::UpdateEnum::Full;
    list.versionNumber = 1;
    list.localAuthorizationList = {tokenEntry("LISTED", Status::Accepted), tokenEntry("BLOCKED-IN-LIST", Status::Blocked)};
    ocpp2::message::SendLocalListResponse listed;
    cp->LocalList().Update(list, listed);
    // The list cases below mean nothing if the list was refused, so the test stops here in that
    // case.
    ASSERT_EQ(listed.status, ocpp2_enum_decl::SendLocalListStatusEnum::Accepted);

    struct Case
    {
        const char* name;
        type::AuthorizationData presented;
        bool authCtrlr;
        bool offlineAllowed;
        bool unknownAllowed;
        bool contractOffline;
        std::optional<Kind> kind; // none: refused
        // Text the log must contain after the case; null skips the check.
        const char* warning;
    };
    const auto emaid = token("EMAID-1", ocpp2_enum_decl::IdTokenEnum::eMAID);
    // CACHED appears twice, refused with offlineAllowed false and accepted with it true, so the
    // switch alone makes the difference. OUTDATED and BLOCKED-IN-LIST run with unknownAllowed true
    // and are still refused: a token with an invalid entry does not pass as an unknown one.
    const std::vector<Case> cases = {
        {"authorization off", token("ANY"), false, true, false, true, Kind::FreeCharging, nullptr},
        {"contract not checked offline", emaid, true, true, false, false, Kind::FreeCharging, nullptr},
        {"offline authorization off", token("CACHED"), true, false, true, true, std::nullopt,
         "because Offline Authorization is DISABLED!"},
        {"listed", token("LISTED"), true, true, false, true, Kind::LocalAuthList, nullptr},
        {"cached without expiry", token("CACHED"), true, true, false, true, Kind::Cache, nullptr},
        {"cache entry expired", token("OUTDATED"), true, true, true, true, std::nullopt,
         "Rejected Offline Authorization attempt by NFC tag in state Offline"},
        {"list entry blocks a valid cache entry", token("BLOCKED-IN-LIST"), true, true, true, true, std::nullopt,
         "Rejected Offline Authorization attempt by NFC tag in state Offline"},
        {"unknown allowed", token("UNKNOWN"), true, true, true, true, Kind::UnknownOffline, nullptr},
        {"unknown refused", token("UNKNOWN"), true, true, false, true, std::nullopt,
         "for an unknown NFC tag, because Unknown Offline Authorization is disabled"},
    };
    auto& auth = cp->Model().AuthCtrlr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auth.Enabled.SetValue(c.authCtrlr, false);
        auth.LocalAuthorizeOffline.SetValue(c.offlineAllowed, false);
        auth.OfflineTxForUnknownIdEnabled.SetValue(c.unknownAllowed, false);
        cp->Model().ISO15118Ctrlr.ContractValidationOffline.SetValue(c.contractOffline, false);
        // Two cases expect the same warning text, so a line left from the earlier one would
        // satisfy the later one.
        log.clear();
        cp->AuthorizeToken(c.presented, false);
        EXPECT_EQ(cp->Permira().IsAuthorized(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(cp->Permira().GetAuthorizationKind(), *c.kind);
        }
        if (c.warning) {
            EXPECT_TRUE(log.contains(QLatin1String(c.warning)));
        }
        // Takes back what the case granted, so that the next case's IsAuthorized() shows its own
        // verdict and not this one.
        cp->Permira().Deauthorize(ocpp2_enum_decl::TriggerReasonEnum::Deauthorized,
                                  ocpp2_enum_decl::ReasonEnum::Other);
        settle();
    }
}

TEST_F(Operations, PreAuthorizationKeepsAnInvalidListEntryAndTheStartingTokenStops)
{
    start("preauth", [](devicemodel::DeviceModel& m) {
        m.AuthCtrlr.Enabled.SetValue(true, false);
        m.AuthCtrlr.LocalPreAuthorize.SetValue(true, false);
        m.LocalAuthListCtrlr.Enabled.SetValue(true, false);
        setTxStartPoint(m, "Authorized");
    });
    using Status = ocpp2_enum_decl::AuthorizationStatusEnum;
    // The cache accepts TAG-1 while the list below has it as Expired. With LocalPreAuthorize on, a
    // station that looked only at the cache would authorize without asking the CSMS.
    cp->AuthCache().Update(tokenEntry("TAG-1", Status::Accepted));
    ocpp2::message::SendLocalListRequest list;
    list.updateType = ocpp2_enum_decl::UpdateEnum::Full;
    list.versionNumber = 1;
    list.localAuthorizationList = {tokenEntry("TAG-1", Status::Expired)};
    ocpp2::message::SendLocalListResponse listed;
    cp->LocalList().Update(list, listed);

    // The invalid list entry decides: the valid cache entry does not authorize, the CSMS does.
    vehicle(3);
    cp->AuthorizeToken(token("TAG-1"), false);
    // Read straight after the call, before the CSMS's answer is waited for: a local acceptance
    // would already show here, as it does in the offline cases.
    EXPECT_FALSE(cp->Permira().IsAuthorized());
    EXPECT_EQ(sent("Authorize").value(QStringLiteral("idToken")).toObject().value(QStringLiteral("idToken")).toString(),
              QStringLiteral("TAG-1"));
    // The vehicle is already plugged in and the start point is Authorized, so the CSMS's
    // acceptance is what starts the transaction.
    EXPECT_EQ(sent("TransactionEvent").value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    ASSERT_TRUE(cp->Connector().HasTransaction());

    // The starting token stops it locally.
    cp->AuthorizeToken(token("TAG-1"), true);
    QJsonObject ended;
    // Other transaction events may come before the end, so up to four are read and the loop stops
    // at Ended. If none of them is Ended, the last one read fails the checks below.
    for (int i = 0; i < 4 && ended.value(QStringLiteral("eventType")).toString() != QLatin1String("Ended"); ++i)
        ended = sent("TransactionEvent");
    EXPECT_EQ(ended.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("StopAuthorized"));
    EXPECT_EQ(ended.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("stoppedReason")).toString(),
              QStringLiteral("Local"));
    EXPECT_FALSE(cp->Permira().IsAuthorized());
}

// An authorization that is not a start point is handed on at once; the line that says it
// waits for the cable closes that hand-over, after the start's own line.
TEST_F(Operations, AKeptAuthorizationLogsItsWaitAfterTheHandOver)
{
    start("deferred", [](devicemodel::DeviceModel& m) {
        m.AuthCtrlr.Enabled.SetValue(false, false);
        setTxStartPoint(m, "EVConnected");
    });
    log.clear();
    cp->AuthorizeToken(token("TAG-D"), false);
    settle();
    const QStringList lines = log.lines();
    // Index of the last line that contains the text, or -1 if there is none. The loop runs to the
    // end on purpose, since a later match replaces an earlier one.
    const auto last = [&](const char* text) {
        int at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(QLatin1String(text)))
                at = i;
        return at;
    };
    const int handOver = last("[ChargePointImpl] Connector Authorized to StartTransaction while NormalOp (trigger Authorized)");
    const int wait = last("[ChargePointImpl] TxStartPoint does not contain Authorize as start point");
    // The start's own line and the hand-over share this prefix, hence two. A missing hand-over
    // would be -1 and any wait line would count as later, so the next assertion rules that out
    // before the order is compared.
    ASSERT_EQ(log.count(QStringLiteral("[ChargePointImpl] Connector Authorized to StartTransaction")), 2);
    ASSERT_GE(handOver, 0);
    EXPECT_GT(wait, handOver);
}

// A token given before the first connection attempt since the start has ended waits for that
// end: registered, the CSMS decides (the offline rules would refuse the unknown token); the
// attempt failed, the offline rules decide, and from then on every token is decided at once;
// an attempt that does not end within a quarter of EVConnectionTimeOut ends the wait.
class StartupTokens : public Operations
{
protected:
    // Unknown tokens are refused offline, so a fresh token that ends up authorized can only have
    // been accepted by the CSMS.
    static void configure(devicemodel::DeviceModel& m)
    {
        m.AuthCtrlr.Enabled.SetValue(true, false);
        m.AuthCtrlr.LocalAuthorizeOffline.SetValue(true, false);
        m.AuthCtrlr.OfflineTxForUnknownIdEnabled.SetValue(false, false);
        m.TxCtrlr.EVConnectionTimeOut.SetValue(4, false); // a wait of 1 s at most
        setTxStartPoint(m, "Authorized");
    }

    // Given and waiting: no verdict yet.
    void give(const char* text)
    {
        // Expects exactly one held token, so a test calls this once and with nothing else waiting.
        // The search for "Rejected" covers the whole log so far: no refusal may have been written
        // before the wait ends.
        cp->AuthorizeToken(token(text), false);
        settle();
        EXPECT_FALSE(cp->Permira().IsAuthorized());
        EXPECT_EQ(cp->StartupHold().HeldCount(), 1);
        EXPECT_FALSE(log.contains(QLatin1String("Rejected")));
        EXPECT_TRUE(log.contains(QStringLiteral("Holding the ISO14443 token \"%1\" until the first connection attempt")
                                     .arg(QLatin1String(text))));
    }
};

TEST_F(StartupTokens, RegisteredTheCsmsDecides)
{
    initialize("hold-registered", configure);
    vehicle(3);
    give("FRESH-1");
    // A fatal assertion inside a helper only returns from that helper; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(connectToCsms());
    EXPECT_EQ(sent("Authorize").value(QStringLiteral("idToken")).toObject().value(QStringLiteral("idToken")).toString(),
              QStringLiteral("FRESH-1"));
    const QJsonObject started = sent("TransactionEvent");
    EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    EXPECT_EQ(started.value(QStringLiteral("idToken")).toObject().value(QStringLiteral("idToken")).toString(),
              QStringLiteral("FRESH-1"));
    EXPECT_EQ(cp->Permira().GetAuthorizationKind(), Kind::CSMS);
    EXPECT_FALSE(cp->StartupHold().IsOpen());
}

TEST_F(StartupTokens, AFailedFirstAttemptLeavesItToTheOfflineRulesAndThenEveryTokenIsDecidedAtOnce)
{
    // Listening without a port number lets the system pick a free one. Once the server is closed
    // nothing answers there, so the connection attempt fails quickly instead of hanging.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), after which serverPort() returns 0.
    const QString url = QStringLiteral("ws://127.0.0.1:%1/ocpp/refused").arg(closed.serverPort());
    closed.close();
    initialize("hold-failed", configure, url);
    give("FRESH-2");
    route();
    ASSERT_TRUE(stationtest::waitFor([&] { return !cp->StartupHold().IsOpen(); }, 10000));
    EXPECT_TRUE(log.contains(QLatin1String("The connection attempt ended without a registration: judging 1 waiting")));
    EXPECT_TRUE(log.contains(QLatin1String("Rejected Offline Authorization attempt in state Offline for an unknown NFC "
                                           "tag, because Unknown Offline Authorization is disabled")));
    EXPECT_FALSE(cp->Permira().IsAuthorized());

    cp->AuthCache().Update(tokenEntry("CACHED", ocpp2_enum_decl::AuthorizationStatusEnum::Accepted));
    cp->AuthorizeToken(token("CACHED"), false);
    // Checked without settle(): with the hold closed, the verdict must exist when AuthorizeToken()
    // returns.
    EXPECT_TRUE(cp->Permira().IsAuthorized());
    EXPECT_EQ(cp->Permira().GetAuthorizationKind(), Kind::Cache);
}

TEST_F(StartupTokens, AnAttemptThatDoesNotEndEndsTheWaitAfterItsBound)
{
    // No route is announced and no connection is made, so only the time limit can end the wait.
    initialize("hold-bound", configure);
    QElapsedTimer since;
    since.start();
    // The offline rules accept this token, so the end of the wait becomes visible as an
    // authorization.
    cp->AuthCache().Update(tokenEntry("CACHED", ocpp2_enum_decl::AuthorizationStatusEnum::Accepted));
    give("CACHED");
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->Permira().IsAuthorized(); }, 10000));
    // The limit is a quarter of 4 s, that is 1000 ms. The clock starts before the token is given
    // and so covers its whole wait; 900 leaves some room for timer inaccuracy.
    EXPECT_GE(since.elapsed(), 900);
    EXPECT_EQ(cp->Permira().GetAuthorizationKind(), Kind::Cache);
    EXPECT_TRUE(log.contains(QLatin1String("No end of the first connection attempt within the bound")));
}
