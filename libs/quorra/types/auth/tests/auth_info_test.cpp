#include "types/auth/CAuthInfo.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using chargeAuth::auth::data::CAuthInfo;

namespace {

CAuthInfo oldInfo()
{
    CAuthInfo info;
    info.Cause = 2;
    info.Token = QStringLiteral("old-token");
    info.PicUri = QStringLiteral("old-uri");
    return info;
}

struct AuthCase
{
    const char* name;
    const char* json;
    bool result;
    int cause;
    const char* token;
    const char* picUri;
};

class QuorraAuthInfo : public ::testing::TestWithParam<AuthCase>
{
};

TEST_P(QuorraAuthInfo, ReadsTheAuthorizationText)
{
    const AuthCase& c = GetParam();
    CAuthInfo info = oldInfo();
    EXPECT_EQ(info.Deserialize(QJsonDocument::fromJson(c.json).object()), c.result);
    EXPECT_EQ(info.Cause, c.cause);
    EXPECT_EQ(info.Token, QString::fromLatin1(c.token));
    EXPECT_EQ(info.PicUri, QString::fromLatin1(c.picUri));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraAuthInfo,
    ::testing::Values(
        AuthCase{"Complete", R"({"Cause": 5, "Token": "04AABB", "PicUri": "file:///p.png"})", true, 5, "04AABB", "file:///p.png"},
        AuthCase{"CauseZero", R"({"Cause": 0, "Token": "", "PicUri": ""})", true, 0, "", ""},
        AuthCase{"CauseOutOfRangeTakesTokenAndPicture", R"({"Cause": 7, "Token": "T", "PicUri": "U"})", false, 2, "T", "U"},
        AuthCase{"NegativeCause", R"({"Cause": -1, "Token": "T", "PicUri": "U"})", false, 2, "T", "U"},
        AuthCase{"FractionalCause", R"({"Cause": 1.5, "Token": "T", "PicUri": "U"})", false, 2, "T", "U"},
        AuthCase{"CauseAsText", R"({"Cause": "1", "Token": "T", "PicUri": "U"})", false, 2, "old-token", "old-uri"},
        AuthCase{"TokenMissing", R"({"Cause": 1, "PicUri": "U"})", false, 2, "old-token", "old-uri"},
        AuthCase{"PicUriNull", R"({"Cause": 1, "Token": "T", "PicUri": null})", false, 2, "old-token", "old-uri"}),
    [](const ::testing::TestParamInfo<AuthCase>& info) { return std::string(info.param.name); });

TEST(QuorraAuthInfoWriter, WritesAllThreeKeys)
{
    const QJsonObject json = CAuthInfo();
    EXPECT_EQ(json, (QJsonObject{{"Cause", 0}, {"Token", ""}, {"PicUri", ""}}));
    CAuthInfo back;
    ASSERT_TRUE(back.Deserialize(oldInfo()));
    EXPECT_EQ(QJsonObject(back), QJsonObject(oldInfo()));
}

} // namespace
