// The local authorization list, the authorization cache, display messages and the messages
// the CSMS triggers, against the strict CSMS.

#include "OperationsFixture.h"

#include <QJsonArray>

using namespace cptest;

namespace {

// A SendLocalList request; `first` numbers the tokens, `count` of them; `withInfo` false lists
// them without IdTokenInfo (removals of a differential update).
QString localList(const char* updateType, int version, int first, int count, bool withInfo = true)
{
    QJsonArray entries;
    for (int i = first; i < first + count; ++i) {
        QJsonObject entry{{"idToken", QJsonObject{{"idToken", QStringLiteral("TAG-%1").arg(i)}, {"type", "ISO14443"}}}};
        if (withInfo)
            entry.insert(QStringLiteral("idTokenInfo"), QJsonObject{{"status", "Accepted"}});
        entries.append(entry);
    }
    QJsonObject request{{"versionNumber", version}, {"updateType", updateType}};
    if (!entries.isEmpty())
        request.insert(QStringLiteral("localAuthorizationList"), entries);
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

bool listed(CChargePointImpl& cp, int number)
{
    ocpp2::type::IdToken token;
    token.idToken = QStringLiteral("TAG-%1").arg(number);
    token.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
    ocpp2::type::AuthorizationData entry;
    return cp.LocalList().Find(token, entry);
}

} // namespace

TEST_F(Operations, LocalListIsReplacedPatchedVersionedAndStored)
{
    start("locallist");
    auto& ctrlr = cp->Model().LocalAuthListCtrlr;
    const auto version = [&] {
        return call("GetLocalListVersion", QStringLiteral("{}")).value(QStringLiteral("versionNumber")).toInt(-1);
    };

    const QJsonObject refused = call("SendLocalList", localList("Full", 3, 0, 1));
    EXPECT_EQ(statusOf(refused), QStringLiteral("Failed"));
    EXPECT_EQ(reasonCodeOf(refused), QStringLiteral("404"));
    EXPECT_EQ(infoOf(refused), QStringLiteral("LocalAuthorizationList is not enabled or inactive. Check LocalAuthListCtrlr!"));

    ctrlr.Enabled.SetValue(true, false);
    // 3000 entries in five messages: the transport takes frames of at most 64 KiB.
    EXPECT_EQ(statusOf(call("SendLocalList", localList("Full", 1, 0, 600))), QStringLiteral("Accepted"));
    for (int version = 2; version <= 5; ++version)
        EXPECT_EQ(statusOf(call("SendLocalList", localList("Differential", version, (version - 1) * 600, 600))),
                  QStringLiteral("Accepted"));
    EXPECT_EQ(ctrlr.Entries.Value(), 3000);
    EXPECT_EQ(version(), 5);
    QByteArray text;
    std::int64_t storedVersion = 0;
    ASSERT_TRUE(store->ReadSetting(key(ocpp2::SettingKey::LocalAuthList), text, storedVersion));
    EXPECT_EQ(storedVersion, 5);
    EXPECT_EQ(QJsonDocument::fromJson(text).array().size(), 3000);

    struct Case
    {
        const char* name;
        QString request;
        const char* status;
        int versionAfter;
        int entriesAfter;
        std::vector<std::pair<int, bool>> tokens; // token number, listed afterwards
    };
    const std::vector<Case> cases = {
        {"differential at the current version", localList("Differential", 5, 5000, 1), "VersionMismatch", 5, 3000,
         {{5000, false}, {0, true}}},
        {"differential removal", localList("Differential", 6, 0, 2, false), "Accepted", 6, 2998,
         {{0, false}, {1, false}, {2, true}}},
        {"differential addition", localList("Differential", 7, 5000, 1), "Accepted", 7, 2999, {{5000, true}}},
        {"full at a lower version", localList("Full", 2, 9000, 1), "Accepted", 2, 1, {{9000, true}, {2, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusOf(call("SendLocalList", c.request)), QLatin1String(c.status));
        EXPECT_EQ(version(), c.versionAfter);
        EXPECT_EQ(ctrlr.Entries.Value(), c.entriesAfter);
        for (const auto& [number, expected] : c.tokens)
            EXPECT_EQ(listed(*cp, number), expected) << number;
    }

    ctrlr.Enabled.SetValue(false, false);
    EXPECT_EQ(version(), 0);
}

TEST_F(Operations, ClearCacheOnlyWhenTheCacheIsEnabledAndDisplayMessagesAreUnknown)
{
    start("cache");
    ocpp2::type::AuthorizationData entry;
    entry.idToken.idToken = QStringLiteral("CACHED");
    entry.idToken.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
    entry.idTokenInfo = ocpp2::type::IdTokenInfo();
    entry.idTokenInfo->status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
    cp->AuthCache().Update(entry);

    cp->Model().AuthCacheCtrlr.Enabled.SetValue(false, false);
    const QJsonObject refused = call("ClearCache", QStringLiteral("{}"));
    EXPECT_EQ(statusOf(refused), QStringLiteral("Rejected"));
    EXPECT_EQ(reasonCodeOf(refused), QStringLiteral("NotEnabled"));
    EXPECT_EQ(infoOf(refused), QStringLiteral("AuthCacheCtrl not enabled C11.FR.04"));
    EXPECT_EQ(cp->AuthCache().Entries().size(), 1u);

    cp->Model().AuthCacheCtrlr.Enabled.SetValue(true, false);
    EXPECT_EQ(statusOf(call("ClearCache", QStringLiteral("{}"))), QStringLiteral("Accepted"));
    EXPECT_TRUE(cp->AuthCache().Entries().empty());
    std::vector<ocpp2::AuthorizationCacheEntry> stored;
    store->AuthozationCache_Load(stored);
    EXPECT_TRUE(stored.empty());

    EXPECT_EQ(statusOf(call("GetDisplayMessages", QStringLiteral(R"({"requestId":4})"))), QStringLiteral("Unknown"));
}

TEST_F(Operations, TriggeredMessagesFollowTheirAnswer)
{
    start("trigger");
    ASSERT_FALSE(sent("BootNotification").isEmpty());
    struct Case
    {
        const char* name;
        const char* request;
        const char* answer;
        const char* follows; // the action sent afterwards, if any
        const char* field;   // a field of it and its value
        const char* value;
    };
    const std::vector<Case> cases = {
        {"boot while registered", R"({"requestedMessage":"BootNotification"})", "Rejected", nullptr, nullptr, nullptr},
        {"log status before any job", R"({"requestedMessage":"LogStatusNotification"})", "Accepted",
         "LogStatusNotification", "status", "Idle"},
        {"firmware status", R"({"requestedMessage":"FirmwareStatusNotification"})", "Accepted",
         "FirmwareStatusNotification", "status", "Idle"},
        {"heartbeat", R"({"requestedMessage":"Heartbeat"})", "Accepted", "Heartbeat", nullptr, nullptr},
        {"status without evse", R"({"requestedMessage":"StatusNotification"})", "Rejected", nullptr, nullptr, nullptr},
        {"status of another connector", R"({"requestedMessage":"StatusNotification","evse":{"id":1,"connectorId":2}})",
         "Rejected", nullptr, nullptr, nullptr},
        {"status of the connector", R"({"requestedMessage":"StatusNotification","evse":{"id":1,"connectorId":1}})",
         "Accepted", "StatusNotification", "connectorStatus", "Available"},
        {"transaction event without one", R"({"requestedMessage":"TransactionEvent"})", "Rejected", nullptr, nullptr,
         nullptr},
        {"publish firmware status", R"({"requestedMessage":"PublishFirmwareStatusNotification"})", "NotImplemented",
         nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusOf(call("TriggerMessage", QLatin1String(c.request))), QLatin1String(c.answer));
        if (!c.follows)
            continue;
        const QJsonObject message = sent(c.follows);
        if (c.field) {
            EXPECT_EQ(message.value(QLatin1String(c.field)).toString(), QLatin1String(c.value));
        }
    }
    EXPECT_TRUE(sent("LogStatusNotification", 100).isEmpty());
    EXPECT_TRUE(sent("BootNotification", 100).isEmpty());

    // With a transaction, its meter values are reported in a TransactionEvent.
    vehicle(3);
    ASSERT_EQ(sent("TransactionEvent").value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    EXPECT_EQ(statusOf(call("TriggerMessage", QStringLiteral(R"({"requestedMessage":"TransactionEvent"})"))),
              QStringLiteral("Accepted"));
    const QJsonObject updated = sent("TransactionEvent");
    EXPECT_EQ(updated.value(QStringLiteral("eventType")).toString(), QStringLiteral("Updated"));
    EXPECT_EQ(updated.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("Trigger"));
}

TEST_F(Operations, TriggeredBootWhilePendingGoesOutWithReasonTriggered)
{
    start("pending-trigger");
    EXPECT_FALSE(sent("BootNotification").isEmpty());
    EXPECT_EQ(statusOf(call("TriggerMessage", QStringLiteral(R"({"requestedMessage":"BootNotification"})"))),
              QStringLiteral("Accepted"));
    EXPECT_EQ(sent("BootNotification").value(QStringLiteral("reason")).toString(), QStringLiteral("Triggered"));
    nlohmann::json reason;
    EXPECT_FALSE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
}
