// The enum models: texts matched without regard to case in table order, written as listed;
// an unmatched text changes nothing.

#include "vantor/models/Models.h"

#include <gtest/gtest.h>

using namespace OpenAPI;

namespace {

// Runs each table row through two ways in, the text constructor and the free fromJsonValue(), and
// requires both objects to agree on value, flags and written text. The row's number also decides
// the expected flags: 0 stands for no match, so such a row must leave a fresh object unset and
// invalid. Fresh objects can't show that a failed read keeps an earlier value, so the later cases
// start from a known state instead.
template <class E>
struct EnumRow
{
    const char* text;
    int value; // 0: no match
    const char* written;
};

template <class E>
void checkTable(std::initializer_list<EnumRow<E>> rows)
{
    for (const auto& row : rows) {
        E fromText(QString::fromUtf8(row.text));
        E fromValue;
        // The conversion returns true even for rows with value 0, so its result does not tell
        // whether the text matched; the model's flags do.
        EXPECT_TRUE(fromJsonValue(fromValue, QJsonValue(QString::fromUtf8(row.text))));
        for (const E* e : {&fromText, &fromValue}) {
            EXPECT_EQ(int(e->getValue()), row.value) << row.text;
            EXPECT_EQ(e->isSet(), row.value != 0) << row.text;
            EXPECT_EQ(e->isValid(), row.value != 0) << row.text;
            EXPECT_EQ(e->asJson(), QString::fromUtf8(row.written)) << row.text;
            EXPECT_EQ(e->asJsonValue(), QJsonValue(QString::fromUtf8(row.written))) << row.text;
        }
    }
}

TEST(Enums, ErrorStatus)
{
    EXPECT_EQ(OAIErrorStatus::INVALID, 0);
    EXPECT_EQ(OAIErrorStatus::ACTIVE, 1);
    EXPECT_EQ(OAIErrorStatus::PASSIVE, 2);
    // The whole text must match: "AcTiVe" gives 1 and is written as "active", while the trailing
    // space in "passive " and the longer "inactive" both give 0.
    checkTable<OAIErrorStatus>({{"active", 1, "active"},
                                {"AcTiVe", 1, "active"},
                                {"PASSIVE", 2, "passive"},
                                {"passive ", 0, ""},
                                {"", 0, ""},
                                {"inactive", 0, ""}});
}

TEST(Enums, SocketOutletLockActivation)
{
    EXPECT_EQ(OAISocketOutletLockActivation::WHEN_CABLE_DETECTED, 1);
    EXPECT_EQ(OAISocketOutletLockActivation::DURING_CHARGING, 2);
    // Only case is ignored, not punctuation: the underscore makes "during_charging" a different
    // text.
    checkTable<OAISocketOutletLockActivation>({{"whenCableDetected", 1, "whenCableDetected"},
                                               {"DURINGCHARGING", 2, "duringCharging"},
                                               {"during_charging", 0, ""}});
}

TEST(Enums, AuthorizationCause)
{
    checkTable<OAIAuthorizationCause>({{"rfid", 1, "RFID"},
                                       {"backend", 2, "Backend"},
                                       {"VEHICLECERTIFICATE", 3, "VehicleCertificate"},
                                       {"automaticcharging", 4, "AutomaticCharging"},
                                       {"Manual", 5, "Manual"},
                                       {"LOCAL", 6, "Local"},
                                       {"freeCharging", 7, "FreeCharging"},
                                       {"Unknown", 0, ""}});
    EXPECT_EQ(OAIAuthorizationCause::FREE_CHARGING, 7);
}

TEST(Enums, UnmatchedTextOrOtherJsonChangesNothing)
{
    OAIErrorStatus status(QStringLiteral("passive"));
    // The number 1 equals ACTIVE but does not select it, since only a text is looked up.
    for (const QJsonValue& json : {QJsonValue(QStringLiteral("bogus")), QJsonValue(1), QJsonValue(),
                                   QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonObject{})}) {
        status.fromJsonValue(json);
        EXPECT_EQ(status.getValue(), OAIErrorStatus::PASSIVE);
        EXPECT_TRUE(status.isSet());
        EXPECT_TRUE(status.isValid());
    }
}

TEST(Enums, SetValueSetsOnlyTheSetFlagAndInvalidWritesEmptyText)
{
    OAISocketOutletLockActivation lock;
    lock.setValue(OAISocketOutletLockActivation::DURING_CHARGING);
    EXPECT_TRUE(lock.isSet());
    EXPECT_FALSE(lock.isValid());
    EXPECT_EQ(lock.asJson(), QStringLiteral("duringCharging"));
    lock.setValue(OAISocketOutletLockActivation::INVALID);
    EXPECT_TRUE(lock.isSet());
    EXPECT_EQ(lock.asJson(), QString());
    // 9 is neither of the two listed values, 1 and 2, so there is no text to write.
    lock.setValue(static_cast<OAISocketOutletLockActivation::eOAISocketOutletLockActivation>(9));
    EXPECT_EQ(lock.asJson(), QString());
    // An enum returns to INVALID here, whereas OAIConnectionTimeout keeps its member through
    // initializeModel().
    lock.initializeModel();
    EXPECT_EQ(lock.getValue(), OAISocketOutletLockActivation::INVALID);
    EXPECT_FALSE(lock.isSet());

    OAIAuthorizationCause copy;
    {
        OAIAuthorizationCause original(QStringLiteral("Local"));
        copy = original;
        // The source is changed and then destroyed before the copy is looked at, so a copy that
        // shared its state would show up as RFID.
        original.fromJson(QStringLiteral("rfid"));
    }
    EXPECT_EQ(copy.getValue(), OAIAuthorizationCause::LOCAL);
}

} // namespace
