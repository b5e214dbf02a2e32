// The local authorization list: Full and Differential updates, the list while disabled, its
// stored form and a restart through the settings file.

#include "AuthFixture.h"
#include "StoreFixture.h"

#include "core/CLocalAuthorizationList.h"
#include "core/SettingKey.h"

using namespace authtest;
using Status = ocpp2_enum_decl::SendLocalListStatusEnum;

namespace {

// Feeds Full and Differential updates into a CLocalAuthorizationList and checks the status,
// version, order of entries, lookups and stored text that result. request() builds the message,
// apply() runs it through Update and hands back the status, and texts() reads the token texts in
// list order. The list consults the fixture's ctrlr at the time of each update, so a test can
// switch it off under a filled list. The restart test carries text and version separately through
// the store and into a second list by Init.
ocpp2::message::SendLocalListRequest request(const char* type, int version,
                                             std::vector<ocpp2::type::AuthorizationData> entries)
{
    ocpp2::message::SendLocalListRequest r;
    r.updateType.fromString(QString::fromLatin1(type));
    r.versionNumber = version;
    r.localAuthorizationList = std::move(entries);
    return r;
}

class LocalList : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Update answers Failed while Enabled is false, so without this line the updates in the
        // other tests would be refused.
        ASSERT_TRUE(ctrlr.Enabled.SetValueFromString(QStringLiteral("true"), true));
    }
    Status apply(const ocpp2::message::SendLocalListRequest& r)
    {
        ocpp2::message::SendLocalListResponse response;
        list.Update(r, response);
        return response.status.value();
    }
    // Gives the text alone, without the token type, so two entries that differ only in type show
    // up as the same text twice.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& e : list.Entries())
            out << e.idToken.idToken;
        return out;
    }

    // Declared before the list, which is constructed from it and reads its flags later; members
    // are destroyed in reverse, so it also outlives the list.
    devicemodel::CLocalAuthListCtrlr ctrlr{nullptr, nullptr, nullptr};
    ocpp2::CLocalAuthorizationList list{ctrlr};
};

} // namespace

TEST_F(LocalList, RefusedWhileDisabledOrUnavailable)
{
    // Gives the list a known state, version 3 with one token, which the refused updates below must
    // leave alone.
    apply(request("Full", 3, {token("a", "ISO14443", "Accepted")}));
    for (const char* variable : {"Enabled", "Available"}) {
        // Both flags go back to true on each pass, so exactly one of them is false when Update
        // runs.
        ASSERT_TRUE(ctrlr.Enabled.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(ctrlr.Available.SetValueFromString(QStringLiteral("true"), true));
        // The cast gives both branches the common base type, so flag refers to the variable itself
        // and the set below reaches ctrlr.
        auto& flag = QLatin1String(variable) == QLatin1String("Enabled") ? static_cast<ocpp2::cmodel::IVariable&>(ctrlr.Enabled)
                                                                          : ctrlr.Available;
        ASSERT_TRUE(flag.SetValueFromString(QStringLiteral("false"), true));
        ocpp2::message::SendLocalListResponse response;
        // Had this empty Full update got through, it would have emptied the list and moved the
        // version to 9; the checks below look for version 3 and the old token.
        list.Update(request("Full", 9, {}), response);
        EXPECT_EQ(response.status, Status::Failed) << variable;
        ASSERT_TRUE(response.statusInfo) << variable;
        EXPECT_EQ(response.statusInfo->reasonCode, QStringLiteral("404"));
        EXPECT_EQ(response.statusInfo->additionalInfo,
                  QStringLiteral("LocalAuthorizationList is not enabled or inactive. Check LocalAuthListCtrlr!"));
        EXPECT_EQ(list.GetVersion(), 3) << variable;
        ocpp2::type::AuthorizationData out;
        // Looks up "A" while "a" is stored: the text is compared without regard to case.
        EXPECT_TRUE(list.Find(idToken("A"), out)) << "Find does not ask the component";
        EXPECT_FALSE(list.IsAuthorized(idToken("a")));
    }
}

TEST_F(LocalList, FullUpdates)
{
    auto outside = token("x", "ISO14443", "Accepted");
    // Sets the type by number, to one outside the known token types, which the helper's type names
    // could not express.
    outside.idToken.type.setNumber(9);
    EXPECT_EQ(apply(request("Full", 10,
                            {token("a", "ISO14443", "Accepted"), token("", "ISO14443", "Accepted"),
                             token("", "NoAuthorization", "Accepted"), outside, token("noinfo"),
                             token("A", "ISO14443", "Blocked"), token("b", "KeyCode", "Accepted")})),
              Status::Accepted);
    // Of the seven entries four go: two with empty text, the one with type number 9 and the one
    // without token information. "a" and "A" both stay, although a lookup treats them as equal.
    EXPECT_EQ(texts(), (QStringList{"a", "A", "b"})) << "invalid entries dropped, duplicates kept";
    ocpp2::type::AuthorizationData out;
    ASSERT_TRUE(list.Find(idToken("a"), out));
    EXPECT_EQ(out.idTokenInfo->status, ocpp2_enum_decl::AuthorizationStatusEnum::Accepted) << "the first";

    EXPECT_EQ(apply(request("Full", 4, {token("c", "ISO14443", "Accepted")})), Status::Accepted);
    EXPECT_EQ(list.GetVersion(), 4) << "a Full update may lower the version";
    // An empty Full update is valid and clears the list; it is not taken as "no change".
    EXPECT_EQ(apply(request("Full", 5, {})), Status::Accepted);
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_EQ(list.GetVersion(), 5);
}

TEST_F(LocalList, DifferentialUpdates)
{
    apply(request("Full", 5, {token("a", "ISO14443", "Accepted"), token("b", "ISO14443", "Accepted"),
                              token("c", "ISO14443", "Accepted")}));
    struct Case
    {
        const char* name;
        int version;
        std::vector<ocpp2::type::AuthorizationData> entries;
        Status status;
        QStringList after;
    };
    // The rows run in order on one list, so each starts from the "after" of the row above, and its
    // version must exceed the last accepted one. Moving or dropping a row changes what the later
    // ones mean. The first two rows are refused against version 5.
    const Case cases[] = {
        {"same version", 5, {token("d", "ISO14443", "Accepted")}, Status::VersionMismatch, {"a", "b", "c"}},
        {"lower version", 4, {token("d", "ISO14443", "Accepted")}, Status::VersionMismatch, {"a", "b", "c"}},
        {"no information removes", 6, {token("b")}, Status::Accepted, {"a", "c"}},
        {"no information for an unknown token is ignored", 7, {token("z")}, Status::Accepted, {"a", "c"}},
        {"other case replaces in place", 8, {token("A", "ISO14443", "Blocked")}, Status::Accepted, {"A", "c"}},
        {"other type appends", 9, {token("c", "KeyCode", "Accepted")}, Status::Accepted, {"A", "c", "c"}},
        {"empty text skipped", 10, {token("", "ISO14443", "Accepted")}, Status::Accepted, {"A", "c", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(request("Differential", c.version, c.entries)), c.status) << c.name;
        EXPECT_EQ(texts(), c.after) << c.name;
    }
    // Version 10 comes from the last row, whose only entry was skipped: an accepted update moves
    // the version even if no entry changes.
    EXPECT_EQ(list.GetVersion(), 10);
    // Finds the "A" entry that replaced "a" with status Blocked.
    EXPECT_FALSE(list.IsAuthorized(idToken("a"))) << "blocked";
    EXPECT_TRUE(list.IsAuthorized(idToken("C")));
}

TEST_F(LocalList, StoredFormIsACompactUtf8Array)
{
    auto entry = token("Zoë-1", "ISO14443", "Accepted");
    entry.idTokenInfo->groupIdToken = idToken("grp", "Central");
    entry.idTokenInfo->cacheExpiryDateTime = ocpp::type::DateTime(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC));
    ocpp2::type::AdditionalInfo more;
    more.additionalIdToken = QStringLiteral("more");
    more.type = QStringLiteral("x");
    entry.idToken.additionalInfo.push_back(more);
    apply(request("Full", 7, {entry, token("b", "KeyCode", "Blocked")}));
    const QByteArray text = serialized(list);
    // Compares the exact bytes: keys in alphabetical order, unset fields absent, no white space,
    // and the letter ë as plain UTF-8 instead of an escape.
    EXPECT_EQ(text.toStdString(),
              u8R"([{"idToken":{"additionalInfo":[{"additionalIdToken":"more","type":"x"}],"idToken":"Zoë-1","type":"ISO14443"},)"
              u8R"("idTokenInfo":{"cacheExpiryDateTime":"2027-01-02T03:04:05Z","groupIdToken":{"idToken":"grp","type":"Central"},"status":"Accepted"}},)"
              u8R"({"idToken":{"idToken":"b","type":"KeyCode"},"idTokenInfo":{"status":"Blocked"}}])");
}

TEST_F(LocalList, RestartRoundTripThroughTheSettings)
{
    std::vector<ocpp2::type::AuthorizationData> entries;
    // Every i divisible by 7 (0, 7, up to 49) is Blocked, which makes 8 blocked and 42 accepted
    // tokens.
    for (int i = 0; i < 50; ++i)
        entries.push_back(token(QByteArray("tag-" + QByteArray::number(i)).constData(), "ISO14443",
                                i % 7 ? "Accepted" : "Blocked"));
    apply(request("Full", 12, entries));
    // An entry without token information removes the token, so 49 entries at version 13 go into
    // the store.
    apply(request("Differential", 13, {token("tag-3")}));
    const QByteArray text = serialized(list);
    // The serialized array holds no version; it is stored beside the text and has to be given back
    // to Init with it.
    store->StoreSetting(int(ocpp2::SettingKey::LocalAuthList), text, list.GetVersion());
    ASSERT_TRUE(reopen());

    QByteArray stored;
    std::int64_t version = 0;
    ASSERT_TRUE(store->ReadSetting(int(ocpp2::SettingKey::LocalAuthList), stored, version));
    ocpp2::CLocalAuthorizationList restarted(ctrlr);
    ASSERT_TRUE(restarted.Init(stored, std::int32_t(version)));
    EXPECT_EQ(restarted.GetVersion(), 13);
    ASSERT_EQ(restarted.Entries().size(), 49u);
    for (std::size_t i = 0; i < restarted.Entries().size(); ++i)
        EXPECT_EQ(nlohmann::json(restarted.Entries()[i]), nlohmann::json(list.Entries()[i])) << i;
    QByteArray again;
    restarted.Serialize(again);
    EXPECT_EQ(again, text);
}

TEST_F(LocalList, UnreadableStoredTextLeavesTheListAsItWas)
{
    apply(request("Full", 2, {token("a", "ISO14443", "Accepted")}));
    EXPECT_FALSE(list.Init(QByteArray(), 9));
    const char* const broken[] = {R"({"idToken":{}})", "[{\"idToken\":", R"([{"idToken":{"idToken":"a","type":"Bogus"}}])",
                                  "[1,2]"};
    for (const char* text : broken) {
        // Empties the capture, so that the single critical line expected below belongs to this
        // text alone.
        log.take();
        EXPECT_FALSE(list.Init(QByteArray(text), 9)) << text;
        const QStringList critical = log.lines(QtCriticalMsg);
        ASSERT_EQ(critical.size(), 1) << text;
        EXPECT_TRUE(critical[0].startsWith(QStringLiteral("[LocalAuthorizationList] Failed to deserialize local auth list fom JSON: ")))
            << text;
        // The message ends with the full signature of Init, so a change to its name, class or
        // parameter types has to be repeated here.
        EXPECT_TRUE(critical[0].endsWith(
            QStringLiteral(". In bool ocpp2::CLocalAuthorizationList::Init(const QByteArray&, int32_t)")));
    }
    // The refused calls offered version 9; neither the version nor the entries may change when
    // Init returns false.
    EXPECT_EQ(list.GetVersion(), 2);
    EXPECT_EQ(texts(), QStringList{"a"});

    // Stored as it is: no filtering at start-up.
    ASSERT_TRUE(list.Init(QByteArray(R"([{"idToken":{"idToken":"","type":"KeyCode"}}])"), 4));
    EXPECT_EQ(list.Entries().size(), 1u);
}

TEST_F(LocalList, ListBeyondTheEntriesLimitIsKept)
{
    std::vector<ocpp2::type::AuthorizationData> entries;
    for (int i = 0; i < 3001; ++i)
        entries.push_back(token(QByteArray("t" + QByteArray::number(i)).constData(), "ISO14443", "Accepted"));
    EXPECT_EQ(apply(request("Full", 1, entries)), Status::Accepted);
    // t3000 is the last of the 3001 entries, so finding it shows that the tail was not cut off.
    EXPECT_TRUE(list.IsAuthorized(idToken("t3000")));
}
