// The charge point's start without a CSMS: boot reason from the status file, the sequence
// number across restarts, the repaired priority list, the gateway record with the URL's
// credentials, profile switching and the abort without an OCPP 2.0.1 profile.

#include "ChargePointFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

namespace {

// The path's last segment is the charge point id, and the URL carries no user info, so the gateway
// gets it unchanged. Tests that look at credentials, ids or switching bring their own URLs.
const QString kUrl = QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1");

} // namespace

// The cases share one store and one hub, so each puts both back before its start. Code 6 gives
// Watchdog and 11 gives ApplicationReset, while 9 and 0 both give PowerUp. They differ only in the
// restart flag: 9 is a stop code and sets it, 0 clears it. Once read, the file holds 0, so the
// same stop is not reported again at the next start.
TEST_F(ChargePointTest, BootReasonComesFromTheStatusFileWhichIsRewrittenWithZero)
{
    struct Case
    {
        const char* content; // null: no file
        const char* storedReason; // null: none stored
        // The event does not follow the reason taken from the file: a Watchdog start is still
        // logged as StartupOfTheDevice. ResetOrReboot needs a reason that was stored before the
        // start, as the next test shows.
        const char* event;
        // Any stop code tells the hub that only the daemon stopped: a running transaction goes on.
        bool serviceRestarted;
    } cases[] = {
        {"6\n", "Watchdog", "StartupOfTheDevice", true},
        {"11\n", "ApplicationReset", "StartupOfTheDevice", true},
        {"9\n", "PowerUp", "StartupOfTheDevice", true},
        {"0\n", "PowerUp", "StartupOfTheDevice", false},
        {nullptr, nullptr, "StartupOfTheDevice", false},
    };
    profiles({{1, profile(kUrl)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        // The case before this one has stored its own reason. Left in place, it would count as a
        // reset reason at this start, and the case without a file would find a reason where none
        // may be.
        store->RemoveSetting(key(ocpp2::SettingKey::BootReason));
        QFile::remove(statusFile());
        if (c.content) {
            // The inner block closes the file, and so flushes it, before Initialize() reads it.
            QFile f(statusFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // The file decides both ways; without a file the flag is left alone.
        hub->SetServiceRestarted(c.content && !c.serviceRestarted);
        // The flag is set to the opposite of the expected value before the start, so the check
        // after Initialize() can pass only if the start itself wrote it. In the case without a
        // file it is set to false and must stay so.
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        EXPECT_EQ(hub->IsServiceRestarted(), c.serviceRestarted);
        nlohmann::json reason;
        if (c.storedReason) {
            ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
            EXPECT_EQ(reason, c.storedReason);
            QFile f(statusFile());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("0\n"));
        } else {
            // Without a file no reason is made up: the setting stays absent and the log tells why.
            EXPECT_FALSE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
            EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Failed to find the file")));
        }
        QByteArray events;
        store->LoadSecurityLog(events, ocpp::type::DateTime::Invalid(), ocpp::type::DateTime::Invalid());
        EXPECT_TRUE(events.contains(c.event)) << events.constData();
        cp.reset();
    }
}

TEST_F(ChargePointTest, AStoredResetReasonGivesResetOrReboot)
{
    profiles({{1, profile(kUrl)}});
    // The reason has to be in the store before Initialize(), which chooses the security event by
    // what it finds there.
    store->StoreSettingJson(key(ocpp2::SettingKey::BootReason), "ScheduledReset");
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    QByteArray events;
    store->LoadSecurityLog(events, ocpp::type::DateTime::Invalid(), ocpp::type::DateTime::Invalid());
    EXPECT_TRUE(events.contains("ResetOrReboot")) << events.constData();
}

// The store holds the next number to hand out, not the last one used. From 2147483646 the calls
// give 2147483646, 0 and 1, after which 2 is stored. The restarted charge point reads that 2 and
// hands it out, so no number is repeated or skipped across the restart.
TEST_F(ChargePointTest, SequenceRunsTo2147483646ThenZeroAndContinuesAfterARestart)
{
    profiles({{1, profile(kUrl)}});
    store->StoreSettingNumber(key(ocpp2::SettingKey::SequenceNumber), 2147483646);
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    EXPECT_EQ(cp->NextSequenceNumber(), 2147483646);
    EXPECT_EQ(cp->NextSequenceNumber(), 0);
    EXPECT_EQ(cp->NextSequenceNumber(), 1);
    // Starts at a value the counter cannot have, so a read that leaves it untouched shows up in
    // the comparison.
    std::int64_t stored = -1;
    ASSERT_TRUE(store->ReadSettingNumber(key(ocpp2::SettingKey::SequenceNumber), stored));
    EXPECT_EQ(stored, 2);
    cp.reset();
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    EXPECT_EQ(cp->NextSequenceNumber(), 2);
}

TEST_F(ChargePointTest, WithoutAStoredSequenceTheFirstNumberIsZero)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    EXPECT_EQ(cp->NextSequenceNumber(), 0);
}

TEST_F(ChargePointTest, AStoredSequenceOutsideItsRangeStartsAgainAtZero)
{
    // The stored number is 64 bits wide: one beyond the int range must not wrap into range.
    profiles({{1, profile(kUrl)}});
    // 2147483647 is one above the last number handed out and -1 is one below the first. The other
    // two would look valid if cut to 32 bits: 4294967300 would become 4 and -4294967295 would
    // become 1. The range check must therefore come before any narrowing.
    for (const std::int64_t stored : {std::int64_t(2147483647), std::int64_t(4294967300), std::int64_t(-1),
                                      std::int64_t(-4294967295)}) {
        store->StoreSettingNumber(key(ocpp2::SettingKey::SequenceNumber), stored);
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        EXPECT_EQ(cp->NextSequenceNumber(), 0) << stored;
        // The second number shows that the counter really runs on from zero, and that zero is not
        // just an answer given while the stored value is bad.
        EXPECT_EQ(cp->NextSequenceNumber(), 1) << stored;
        cp.reset();
    }
}

// The list starts as {2, 3} in both cases. With profiles 1 to 3 configured, the missing 1 is put
// in and gives {1, 2, 3}. With only 1 and 2 configured, 3 is dropped as well and gives {1, 2}.
TEST_F(ChargePointTest, PriorityListIsRepairedAgainstTheConfiguredProfiles)
{
    struct Case
    {
        NetworkProfileMap configured;
        QVector<int> expected;
    } cases[] = {
        {{{1, profile(kUrl)}, {2, profile(kUrl)}, {3, profile(kUrl)}}, {1, 2, 3}},
        {{{1, profile(kUrl)}, {2, profile(kUrl)}}, {1, 2}},
    };
    for (const Case& c : cases) {
        profiles(c.configured);
        make();
        // Set between make() and Initialize(), because the repair is part of Initialize() and
        // works on the value the variable has by then.
        cp->Model().OCPPCommCtrlr.NetworkConfigurationPriority.SetValue({2, 3}, false);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        EXPECT_EQ(cp->Model().OCPPCommCtrlr.NetworkConfigurationPriority.Value(), c.expected);
        cp.reset();
    }
}

TEST_F(ChargePointTest, UrlCredentialsOfProfileTwoGoIntoTheSecurityVariablesAndNeverIntoTheLog)
{
    const QString url = QStringLiteral("ws://op7:pa55word-0123456789@127.0.0.1:9/ocpp/CP-7");
    // Both slots hold the same URL, so only the active slot can make the difference. Slot 1 goes
    // first, while nothing from a start with slot 2 can be left in the security variables.
    for (int active : {1, 2}) {
        SCOPED_TRACE(active);
        profiles({{1, profile(url)}, {2, profile(url)}}, active);
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        // The gateway gets the credentials in their own fields with either slot, and the URL it
        // gets has lost them. Only slot 2 copies them into the device model as well.
        const ocpp::WSGatewayInitParameters& p = cp->GatewayParameters();
        EXPECT_EQ(p.userName, QStringLiteral("op7"));
        EXPECT_EQ(p.password, QStringLiteral("pa55word-0123456789"));
        EXPECT_EQ(p.url.toString(), QStringLiteral("ws://127.0.0.1:9/ocpp/CP-7"));
        const auto& security = cp->Model().SecurityCtrlr;
        // Comparing the result with active == 2 checks both directions: the values must be there
        // for slot 2 and must not be there for slot 1.
        EXPECT_EQ(security.Identity.Value() == QStringLiteral("op7"), active == 2);
        EXPECT_EQ(security.OrganizationName.Value() == QStringLiteral("op7"), active == 2);
        EXPECT_EQ(security.BasicAuthPassword.Value() == QStringLiteral("pa55word-0123456789"), active == 2);
        EXPECT_TRUE(log.contains(QStringLiteral("URL ws://127.0.0.1:9/ocpp/CP-7, username \"op7\", CPId \"CP-7\"")));
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("pa55word-0123456789"))) << qPrintable(line);
        settle();
        ASSERT_FALSE(inits.empty());
        EXPECT_EQ(inits.back().userName, QStringLiteral("op7"));
        cp.reset();
    }
}

TEST_F(ChargePointTest, InitializeFailsWithoutAnOcpp201Profile)
{
    // Slot 3 is active but not configured, so the start falls back to the default profile, which
    // here is the only one, number 1. That one is not for OCPP 2.0.1 either, and Initialize()
    // gives up. The three log lines checked below follow these steps.
    profiles({{1, profile(kUrl, 2)}}, 3);
    make();
    EXPECT_FALSE(cp->Initialize(nullptr, setup));
    // Events are let through before the counter is read, so an announcement that came late would
    // still be caught.
    settle();
    EXPECT_EQ(initDone, 0);
    EXPECT_FALSE(hub->IsOcppInitialized());
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("[ChargePointImpl] active network profile 3")));
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg,
                             QStringLiteral("[ChargePointImpl] using default profile! Could not find id 3 in database!")));
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg,
                             QStringLiteral("[CharePointImpl] default profile is not a profile for OCPP version 2.0.1! Abort!")));
}

TEST_F(ChargePointTest, TheHubsSlotIsLoggedAsItIsAndClampedToTheThreeProfiles)
{
    const NetworkProfileMap map{{1, profile(kUrl)}, {2, profile(kUrl)}, {3, profile(kUrl)}};
    // The log shows the slot as the hub holds it, while the variable is held within 1 to 3: slot 0
    // becomes 1, slot 2 stays and slot 5 becomes 3.
    for (const auto& [slot, active] : {std::make_pair(0, 1), std::make_pair(2, 2), std::make_pair(5, 3)}) {
        SCOPED_TRACE(slot);
        profiles(map, slot);
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        const QString line = QStringLiteral("[ChargePointImpl] active network profile %1").arg(slot);
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, line));
        EXPECT_EQ(cp->Model().OCPPCommCtrlr.ActiveNetworkProfile.Value(), active);
        cp.reset();
        log.clear();
    }
}

TEST_F(ChargePointTest, InitializeAnnouncesTheChargePointOnceTheGatewayHasItsParameters)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    settle();
    EXPECT_EQ(initDone, 1);
    EXPECT_TRUE(hub->IsOcppInitialized());
    // Exactly one set of parameters goes to the gateway in a start. The station then stays Offline
    // until the gateway reports Connected, which is what moves it to Booting.
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].url.toString(), kUrl);
    EXPECT_EQ(cp->GetState(), S::Offline);
}

// A switch steps backwards through the priority list and wraps at its front: from 1 to 3, then 2,
// then 1 again. It takes both the setting and an attempt number above
// NetworkProfileConnectionAttempts. Without the setting the station stays on profile 1 however
// often the attempts run out.
TEST_F(ChargePointTest, FailedAttemptsSwitchProfilesBackwardsOnlyWithSettingTwelve)
{
    // Each profile has its own path, so the gateway's URL tells which profile is really in use and
    // not only which number the variable shows.
    const NetworkProfileMap map{{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/A"))},
                                {2, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/B"))},
                                {3, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/C"))}};
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        profiles(map);
        if (enabled)
            store->StoreSettingNumber(key(ocpp2::SettingKey::EnableConnectionProfileSwitching), 1);
        else
            store->RemoveSetting(key(ocpp2::SettingKey::EnableConnectionProfileSwitching));
        make();
        auto& comm = cp->Model().OCPPCommCtrlr;
        comm.NetworkConfigurationPriority.SetValue({1, 2, 3}, false);
        comm.NetworkProfileConnectionAttempts.SetValue(2, false);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        QList<int> seen;
        for (int i = 0; i < 3; ++i) {
            const int before = comm.ActiveNetworkProfile.Value();
            // With 2 attempts allowed, the second failure still belongs to the current profile.
            // The third, reported below, is the first one beyond the limit and makes the switch.
            emit gateway.sigGatewayConnectionAttemptFailed(2, ocpp::GatewayConnectError::ConnectionFailed);
            settle();
            EXPECT_EQ(comm.ActiveNetworkProfile.Value(), before) << "not beyond the allowed attempts";
            emit gateway.sigGatewayConnectionAttemptFailed(3, ocpp::GatewayConnectError::ConnectionFailed);
            settle();
            seen << comm.ActiveNetworkProfile.Value();
        }
        EXPECT_EQ(seen, enabled ? (QList<int>{3, 2, 1}) : (QList<int>{1, 1, 1}));
        if (enabled) {
            // After three switches the round is complete, so the gateway must be back on the first
            // profile's URL.
            EXPECT_EQ(cp->GatewayParameters().url.path(), QStringLiteral("/ocpp/A"));
        }
        cp.reset();
        inits.clear();
    }
}

// Each profile slot has its own folder and file names for key, certificate and roots. A switch has
// to change all three together with the URL, or the station would present one CSMS with the files
// meant for another. Going to profile 2 and back to 1 shows that the first set returns too.
TEST_F(ChargePointTest, ASwitchedProfileConnectsWithTheKeyCertificateAndRootsOfThatProfile)
{
    const QString first = QStringLiteral("/media/persistence/secrets/ocpp/");
    const QString other = QStringLiteral("/media/persistence/secrets/ocpp-20/");
    struct Files
    {
        QString key, certificate, roots;
    };
    const Files ofFirst{first + "ocpp_privatekey.encr", first + "ocpp_x509.encr", first + "rootcert/x509_ca_store.pem"};
    const Files ofOther{other + "ocpp_20_privatekey.encr", other + "ocpp_20_x509.encr",
                        other + "rootcert/x509_20_ca_store.pem"};
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/A"))},
              {2, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/B"))}});
    store->StoreSettingNumber(key(ocpp2::SettingKey::EnableConnectionProfileSwitching), 1);
    make();
    auto& comm = cp->Model().OCPPCommCtrlr;
    comm.NetworkConfigurationPriority.SetValue({1, 2}, false);
    comm.NetworkProfileConnectionAttempts.SetValue(1, false);
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    // The roots are sent only when the file is there.
    for (const QString& roots : {ofFirst.roots, ofOther.roots}) {
        // The root files are made only after Initialize(), so it is the switch that looks for them
        // and not the start. They stay empty, as their presence is all that counts here.
        QDir().mkpath(QFileInfo(station::qpath(roots)).path());
        QFile file(station::qpath(roots));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const auto& [active, files] : {std::make_pair(2, ofOther), std::make_pair(1, ofFirst)}) {
        SCOPED_TRACE(active);
        // One attempt is allowed, so a failure numbered 2 switches at once. In a list of two, one
        // step backwards from 1 wraps to 2, and the next one leads to 1.
        emit gateway.sigGatewayConnectionAttemptFailed(2, ocpp::GatewayConnectError::ConnectionFailed);
        settle();
        ASSERT_EQ(comm.ActiveNetworkProfile.Value(), active);
        const ocpp::WSGatewayInitParameters& p = cp->GatewayParameters();
        EXPECT_EQ(p.url.path(), active == 2 ? QStringLiteral("/ocpp/B") : QStringLiteral("/ocpp/A"));
        EXPECT_EQ(p.privateKeyPath.toStdString(), station::qpath(files.key).toStdString());
        EXPECT_EQ(p.certificatePath.toStdString(), station::qpath(files.certificate).toStdString());
        // The roots are handed over as an absolute path, so the expected path is made absolute
        // too. Key and certificate are compared as qpath() gives them.
        EXPECT_EQ(p.caCertificatePath.toStdString(),
                  QFileInfo(station::qpath(files.roots)).absoluteFilePath().toStdString());
    }
}

// The attempt number and the kind of error act separately. The number decides when
// CsmsConnectAttemptsExceeded is raised: not yet at 9, but by the time 10 and 11 have been
// reported. The two certificate errors each leave a security event in the log, whatever the number
// is.
TEST_F(ChargePointTest, FailedAttemptsRaiseTheirTroubleCodesAndSecurityEvents)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    emit gateway.sigGatewayConnectionAttemptFailed(9, ocpp::GatewayConnectError::MissingCredentialFiles);
    settle();
    EXPECT_TRUE(errors.isActive(CsmsConnectionFailed));
    EXPECT_FALSE(errors.isActive(CsmsConnectAttemptsExceeded));
    emit gateway.sigGatewayConnectionAttemptFailed(10, ocpp::GatewayConnectError::CertificateLoadFailed);
    emit gateway.sigGatewayConnectionAttemptFailed(11, ocpp::GatewayConnectError::PeerCertificateVerificationFailed);
    settle();
    EXPECT_TRUE(errors.isActive(CsmsConnectAttemptsExceeded));
    QByteArray events;
    store->LoadSecurityLog(events, ocpp::type::DateTime::Invalid(), ocpp::type::DateTime::Invalid());
    EXPECT_TRUE(events.contains("InvalidChargingStationCertificate")) << events.constData();
    EXPECT_TRUE(events.contains("InvalidCsmsCertificate")) << events.constData();
    emit gateway.sigWebsocketCommunicationError();
    settle();
    EXPECT_TRUE(errors.isActive(WebsocketCommunicationError));
}

TEST_F(ChargePointTest, AFullMessageStoreOutsideNormalOpDisablesTheConnector)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    // The gateway has reported no connection, so the station is still Offline when its store runs
    // full and cannot empty it by sending.
    overflowTheMessageStore();
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("FATAL ERROR - Can't store transactional messages anymore. The Charge "
                                                 "point must connect to the CSMS")); },
        2000));
}

TEST_F(ChargePointTest, FactoryResetRecordsItsEventStoresRemoteResetAndShutsDown)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    // A plain Shutdown() stores LocalReset when it finds no reason, as a later test shows. The
    // factory reset must therefore store RemoteReset before it shuts down, or the next boot would
    // report the wrong reason.
    cp->onFactoryReset();
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    nlohmann::json reason;
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason, "RemoteReset") << "the shutdown keeps the reason it finds";
    QByteArray events;
    store->LoadSecurityLog(events, ocpp::type::DateTime::Invalid(), ocpp::type::DateTime::Invalid());
    EXPECT_TRUE(events.contains("UserFactoryReset")) << events.constData();
    // Sent as well: held in the persistent queue until the CSMS takes it.
    QStringList queued;
    store->LoadMessageIds(queued);
    // One message exactly: neither the start nor the shutdown adds another to the persistent
    // queue.
    EXPECT_EQ(queued.size(), 1);
}

// An answer to no pending BootNotification (a late one, or another id) still brings its
// interval, but neither registers the station nor raises the rejection code.
TEST_F(ChargePointTest, ABootAnswerToNoPendingBootOnlyBringsItsInterval)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    // The hub's flag and the gateway's signal together bring the station to Booting, where its own
    // BootNotification waits for an answer under another id than the one used below.
    hub->SetOcppConnected(true);
    emit gateway.sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus::Connected);
    settle();
    ASSERT_EQ(cp->GetState(), S::Booting);
    const struct
    {
        ocpp2_enum_decl::RegistrationStatusEnum status;
        int interval;
        int heartbeat; // raised to the variable's lowest value
    } cases[] = {
        {ocpp2_enum_decl::RegistrationStatusEnum::Accepted, 120, 120},
        {ocpp2_enum_decl::RegistrationStatusEnum::Pending, 0, 60},
        {ocpp2_enum_decl::RegistrationStatusEnum::Rejected, 90, 90},
    };
    // The cases run on one charge point, and each expected heartbeat differs from the one before
    // (120, 60, 90), so every answer must really write its interval. An interval of 0 ends as 60.
    // An Accepted that counted would end Booting, and a Rejected that counted would raise the
    // trouble code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        ocpp2::message::BootNotificationResponse answer;
        answer.status = c.status;
        answer.interval = c.interval;
        answer.currentTime = ocpp::type::DateTime(QDateTime(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC));
        cp->OnBootNotificationResponse(cp->Proxy(), QStringLiteral("not-the-boot"), answer);
        EXPECT_EQ(cp->Model().OCPPCommCtrlr.HeartbeatInterval.Value(), c.heartbeat);
        EXPECT_EQ(cp->GetState(), S::Booting);
        EXPECT_FALSE(errors.isActive(BootNotificationRejected));
    }
}

TEST_F(ChargePointTest, ShuttingDownIsFinalWhateverTheGatewayReports)
{
    profiles({{1, profile(kUrl)}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    // No reason is stored yet, so the shutdown writes LocalReset itself.
    cp->Shutdown(3000);
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    nlohmann::json reason;
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason, "LocalReset");
    hub->SetOcppConnected(true);
    emit gateway.sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus::Connected);
    settle();
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    // The flag was set to true just above. A connection reported during shutdown must not only
    // leave the state alone but also take this flag back, so that users of the hub do not see a
    // usable CSMS link.
    EXPECT_FALSE(hub->IsOcppConnected());
    emit gateway.sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus::Disconnected);
    settle();
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    EXPECT_TRUE(log.contains(QStringLiteral("Rejected attempted switch from final state ShuttingDown to Offline")));
}

// The stored severity is held within 0 to 9, so 12 becomes 9 and -1 becomes 0, while 3 passes as
// it is. With nothing stored the level is 5.
TEST_F(ChargePointTest, StoredMonitoringSeverityIsClampedAndTheFirmwareStatusRestored)
{
    profiles({{1, profile(kUrl)}});
    const struct
    {
        std::optional<int> stored;
        int level;
    } cases[] = {{std::nullopt, 5}, {12, 9}, {-1, 0}, {3, 3}};
    for (const auto& c : cases) {
        if (c.stored)
            store->StoreSettingNumber(key(ocpp2::SettingKey::MonitoringSeverity), *c.stored);
        else
            store->RemoveSetting(key(ocpp2::SettingKey::MonitoringSeverity));
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        // The -100 appears only in a failure message and stands for the case with nothing stored.
        EXPECT_EQ(cp->MonitoringLevel(), c.level) << (c.stored ? *c.stored : -100);
        cp.reset();
    }
    // Stored before the next start, because the last firmware status is read back during
    // Initialize(). Status and request id must both survive, so that a later notification can
    // still name its request.
    store->StoreSettingJson(key(ocpp2::SettingKey::FirmwareStatusNotificationRequest),
                            {{"status", "Installed"}, {"requestId", 12}});
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    EXPECT_EQ(cp->LastFirmwareStatusNotification().status.toString(), QStringLiteral("Installed"));
    EXPECT_EQ(cp->LastFirmwareStatusNotification().requestId, 12);
}

// The message is checked through the persistent store and not on the wire.
// PendingChargingNeedsId() names the request that was sent, and the frame stored under that id
// holds the payload.
TEST_F(ChargePointTest, ChargingNeedsGoOutWithWholeCurrentsAndTheDepartureFromNow)
{
    profiles({{1, profile(kUrl)}});
    make();
    cp->Model().OCPPCommCtrlr.QueueAllMessages.SetValue(true, false);
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    cp->SendEVChargingNeeds();
    EXPECT_TRUE(cp->PendingChargingNeedsId().isEmpty()) << "nothing without needs";

    scc::data::CEVChargingNeeds needs;
    needs.departureTime = 3600;
    needs.amount = 22000;
    // The fractions are chosen to tell cutting from rounding: 6.7, 31.9 and 230.99 must go out as
    // 6, 31 and 230, where rounding would give 7, 32 and 231.
    needs.minCurrent = 6.7;
    needs.maxCurrent = 31.9;
    needs.maxVoltage = 230.99;
    needs.maxEntries = 24;
    hub->SetEVChargingNeeds(needs);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    cp->SendEVChargingNeeds();
    const QString id = cp->PendingChargingNeedsId();
    ASSERT_FALSE(id.isEmpty());
    // Guaranteed with QueueAllMessages: the stored frame is what goes out.
    ocpp2::QueuedMessage stored;
    ASSERT_TRUE(store->LoadMessage(id, stored));
    // An OCPP CALL frame is [2, id, action, payload], so the payload is at index 3.
    const nlohmann::json payload = nlohmann::json::parse(stored.msg.toStdString()).at(3);
    const nlohmann::json& ac = payload.at("chargingNeeds").at("acChargingParameters");
    EXPECT_EQ(ac.at("evMaxCurrent"), 31);
    EXPECT_EQ(ac.at("evMinCurrent"), 6);
    EXPECT_EQ(ac.at("evMaxVoltage"), 230);
    EXPECT_EQ(ac.at("energyAmount"), 22000);
    EXPECT_EQ(payload.at("maxScheduleTuples"), 24);
    EXPECT_EQ(payload.at("chargingNeeds").at("requestedEnergyTransfer"), "AC_three_phase");
    const QDateTime departure = QDateTime::fromString(
        QString::fromStdString(payload.at("chargingNeeds").at("departureTime").get<std::string>()), Qt::ISODateWithMs);
    // The hub holds the departure as seconds from now, and the message carries a point in time.
    // One second either way covers the time between taking the reference and building the message,
    // and the cutting to whole seconds.
    EXPECT_GE(before.secsTo(departure), 3599);
    EXPECT_LE(before.secsTo(departure), 3601);
}

TEST_F(ChargePointTest, TheRootStoreIsReplacedByItsBackupInOneStepOrKept)
{
    // This local name hides the fixture's settings store for the whole test. Here it is only the
    // path of the root certificate file.
    const QString store = QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem");
    const QString backup = QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store_tmp.pem");
    auto& root = stationtest::station().root;
    profiles({{1, profile(kUrl)}});
    for (bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup);
        ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/secrets/ocpp/rootcert")));
        ASSERT_TRUE(root.writeFile(store, "new root"));
        QFile::remove(root.file(backup));
        if (withBackup) {
            ASSERT_TRUE(root.writeFile(backup, "old root"));
        }
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        cp->StartAdditionalRootCertificateCheck();
        // Three disconnections after the check has started leave the new roots in place. The
        // fourth brings the old ones back, provided there is a backup.
        for (int i = 0; i < 3; ++i) {
            emit gateway.sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus::Disconnected);
            settle();
            EXPECT_EQ(root.readFile(store), QByteArray("new root")) << "given three disconnections";
        }
        emit gateway.sigWebsocketGatewayConnectionStatus(ocpp::WebsocketGatewayConnectionStatus::Disconnected);
        settle();
        EXPECT_EQ(root.readFile(store), withBackup ? QByteArray("old root") : QByteArray("new root"));
        // Holds in both passes: a backup that was used has taken the place of the store and is not
        // left behind as a second copy.
        EXPECT_FALSE(QFile::exists(root.file(backup)));
        cp.reset();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("No usable root certificate backup; the current root store stays")));
}

// Where the store holds no value, OrganizationName starts as the setup's charge point id and
// ConfiguredCustomerLimit as the hub's customer limit, and both are stored: a second start with
// other sources keeps them. A value found in the store wins over both sources.
TEST_F(ChargePointTest, OrganizationAndCustomerLimitStartFromTheSetupAndTheHubUnlessStored)
{
    struct Case
    {
        const char* storedOrganization; // planted before the first start; null: none
        int storedLimit;                // -1: none
        const char* cpId;
        int hubLimit;
        const char* valuesList; // of ConfiguredCustomerLimit; null: none
        const char* organization;
        unsigned limit;
        // Only a value that changed the variable is stored and so outlives the restart. A hub
        // limit of 11040 equals what the variable already holds, so nothing is stored and the
        // second start takes 3680. The refused limits -1, 736 and 22081 end the same way.
        bool organizationKept; // by the second start
        bool limitKept;
    } cases[] = {
        {nullptr, -1, "CP-7", 7360, nullptr, "CP-7", 7360, true, true},
        {"Operator A", 5000, "CP-7", 7360, nullptr, "Operator A", 5000, true, true},
        // An empty id is no change; a limit above maxLimit 22080 is refused.
        {nullptr, -1, "", 22081, nullptr, "", 11040, false, false},
        {nullptr, -1, "CP-7", 11040, nullptr, "CP-7", 11040, true, false},
        {nullptr, -1, "CP-7", -1, nullptr, "CP-7", 11040, true, false},
        // Only a whole item of the values list counts, not a piece of one.
        {nullptr, -1, "CP-7", 736, "7360,11040", "CP-7", 11040, true, false},
        {nullptr, -1, "CP-7", 7360, "7360,11040", "CP-7", 7360, true, true},
    };
    profiles({{1, profile(kUrl)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpId) + " " + std::to_string(c.hubLimit));
        // Values stored by the case before would win over this case's setup and hub.
        store->ClearModelVariables();
        if (c.storedOrganization || c.storedLimit >= 0) {
            // A charge point that is built but never initialized serves to plant the values:
            // setting its variables stores them, and the start under test then finds them.
            make();
            if (c.storedOrganization)
                cp->Model().SecurityCtrlr.OrganizationName.SetValue(QString::fromUtf8(c.storedOrganization), false);
            if (c.storedLimit >= 0)
                cp->Model().ChargingStation.ConfiguredCustomerLimit.SetValue(unsigned(c.storedLimit), false);
            cp.reset();
        }
        setup.SetCpId(QString::fromUtf8(c.cpId));
        hub->SetHmiPowerLimit(c.hubLimit);
        make();
        // The list belongs to this charge point's variable and has to be in place before
        // Initialize() checks the hub's limit. The second start builds a new one without it, so
        // 3680 is taken there although the list does not name it.
        if (c.valuesList)
            cp->Model().ChargingStation.ConfiguredCustomerLimit.Characteristics().valuesList =
                QString::fromUtf8(c.valuesList);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        EXPECT_EQ(cp->Model().SecurityCtrlr.OrganizationName.Value(), QString::fromUtf8(c.organization));
        EXPECT_EQ(cp->Model().ChargingStation.ConfiguredCustomerLimit.Value(), c.limit);
        cp.reset();

        setup.SetCpId(QStringLiteral("CP-second"));
        hub->SetHmiPowerLimit(3680);
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        EXPECT_EQ(cp->Model().SecurityCtrlr.OrganizationName.Value(),
                  c.organizationKept ? QString::fromUtf8(c.organization) : QStringLiteral("CP-second"));
        EXPECT_EQ(cp->Model().ChargingStation.ConfiguredCustomerLimit.Value(), c.limitKept ? c.limit : 3680u);
        cp.reset();
    }
    // The start pass is no reconfiguration by anyone.
    QByteArray events;
    store->LoadSecurityLog(events, ocpp::type::DateTime::Invalid(), ocpp::type::DateTime::Invalid());
    EXPECT_FALSE(events.contains("ReconfigurationOfSecurityParameters")) << events.constData();
}

TEST_F(ChargePointTest, StartTakesTheHubsMeasurementsMaximumPowerLteSwitchAndTheStoredListsSize)
{
    profiles({{1, profile(kUrl)}});
    // Two entries are stored, and the Entries variable must show 2 after the start without a new
    // list from the CSMS.
    store->StoreSetting(key(ocpp2::SettingKey::LocalAuthList),
                        QByteArrayLiteral("[{\"idToken\":{\"idToken\":\"A1\",\"type\":\"ISO14443\"}},"
                                          "{\"idToken\":{\"idToken\":\"B2\",\"type\":\"ISO14443\"}}]"),
                        4);
    make();
    // Learnt after the device model was built: the hub announces neither value.
    hub->SetMaxPower(22080.0);
    MeterValues m;
    m.powerL1 = 7000.9;
    m.powerL2 = 7000;
    m.powerL3 = 7000;
    m.voltageL1 = 230.5;
    m.voltageL2 = 231;
    m.voltageL3 = 229;
    hub->SetMeterValues(m);
    // Variable and hub are set to opposite values, so the check after the start shows which one
    // wins: the hub's.
    cp->Model().DataLinkLte.Enabled.SetValue(true, false);
    hub->SetLteEnabled(false);
    ASSERT_TRUE(cp->Initialize(nullptr, setup));

    const auto& evse = cp->Model().EVSE;
    EXPECT_EQ(evse.Power.GetCharacteristics().maxLimit, std::optional<double>(22080.0));
    // The total keeps its fraction, 7000.9 + 7000 + 7000 = 21000.9, while the power of a single
    // phase is cut to a whole number, 7000.
    EXPECT_DOUBLE_EQ(evse.Power.Value(), 21000.9);
    EXPECT_EQ(evse.ACPowerL1.Value(), 7000);
    EXPECT_DOUBLE_EQ(evse.ACVoltageL1.Value(), 230.5);
    EXPECT_DOUBLE_EQ(evse.ACVoltageL3.Value(), 229.0);
    EXPECT_EQ(cp->Model().LocalAuthListCtrlr.Entries.Value(), 2);
    EXPECT_FALSE(cp->Model().DataLinkLte.Enabled.Value());

    // Readings are bounded by the station's own maximum, also one the hub learns only after
    // the start; one above it leaves the last reading.
    struct Reading
    {
        double maxPower;
        double phasePower;
        double shown;
    } readings[] = {{22080.0, 7360, 22080.0}, {33120.0, 11040, 33120.0}, {22080.0, 8000, 33120.0}};
    // Three times 7360 is 22080, exactly the maximum, and is taken. Three times 11040 is 33120 and
    // passes because the maximum was raised first. Three times 8000 is 24000, above the lowered
    // 22080, so 33120 stays, although it is now above the maximum itself.
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.phasePower);
        hub->SetMaxPower(r.maxPower);
        m.powerL1 = m.powerL2 = m.powerL3 = r.phasePower;
        hub->SetMeterValues(m);
        cp->onDatabaseDataUpdated(IdMeterValuesPower);
        EXPECT_DOUBLE_EQ(evse.Power.Value(), r.shown);
    }

    // The switch read at start is the one stored.
    cp.reset();
    // The hub now says the opposite, and the new charge point is not initialized. A false read
    // back can therefore only come from the store.
    hub->SetLteEnabled(true);
    make();
    store->ReadModelVariable(cp->Model().DataLinkLte.Enabled);
    EXPECT_FALSE(cp->Model().DataLinkLte.Enabled.Value());
    store->RemoveSetting(key(ocpp2::SettingKey::LocalAuthList));
}

// A socket gives sType2 and leaves UnlockOnEVSideDisconnect as it was. Without one the type is
// cType2 and the variable is forced to false. It is set to true in both cases, so the false can
// only come from the start.
TEST_F(ChargePointTest, ConnectorTypeFollowsTheSocketLockAtStart)
{
    struct Case
    {
        bool socket;
        const char* type;
        bool unlockOnEvSide; // set true before the start
    } cases[] = {
        {true, "sType2", true},
        {false, "cType2", false},
    };
    profiles({{1, profile(kUrl)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        hub->SetSocketLockConfigured(c.socket);
        make();
        cp->Model().OCPPCommCtrlr.UnlockOnEVSideDisconnect.SetValue(true, false);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        EXPECT_EQ(cp->Model().Connector.ConnectorType.Value(), QLatin1String(c.type));
        EXPECT_EQ(cp->Model().OCPPCommCtrlr.UnlockOnEVSideDisconnect.Value(), c.unlockOnEvSide);
        cp.reset();
    }
}

TEST_F(ChargePointTest, AVariableNothingWasStoredForLeavesTheHubsValueAtStart)
{
    // A first start: the hub knows the system's zone, the store holds none.
    profiles({{1, profile(kUrl)}});
    // The hub's zone is known before the device model is built. The start must take it into the
    // variable and must not push the variable's own initial value onto the hub, so both sides are
    // checked.
    hub->SetCurrentTimeZone(QStringLiteral("Europe/Paris"));
    make();
    ASSERT_TRUE(cp->Initialize(nullptr, setup));

    EXPECT_EQ(hub->GetCurrentTimeZone(), QStringLiteral("Europe/Paris"));
    EXPECT_EQ(cp->Model().ClockCtrlr.TimeZone.Value(), QStringLiteral("Europe/Paris"));
}
