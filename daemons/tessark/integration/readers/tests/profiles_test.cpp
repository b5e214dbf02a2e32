// The conversions between the system controller's OCPP connection records and the hub's
// network connection profiles, its priority text and its time-zone list: no bus.

#include "core/ConnectionProfiles.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

using ocpp::data::OcppConnectionDetails;
using ocpp2::type::NetworkConnectionProfile;

namespace {

OcppConnectionDetails Settings(const QString& serverUrl, const QString& password, const QString& version = "2.0.1")
{
    OcppConnectionDetails settings;
    settings.port = 8443;
    settings.ServerUrl = serverUrl;
    settings.Username = QStringLiteral("user");
    settings.Password = password;
    settings.CpId = QStringLiteral("CP1");
    settings.OcppVersion = version;
    return settings;
}

struct PriorityCase
{
    const char* text;
    QVector<int> order;
    QStringList faulty;
};

TEST(Profiles, PriorityTextsGiveSlotsOrTheirFaultyParts)
{
    const PriorityCase cases[] = {
        {"{0,2,1}", {1, 3, 2}, {}},
        {"{5}", {6}, {}},
        {"{}", {}, {""}},
        {"{0,x}", {1}, {"x"}},
        {"{0,,1}", {1, 2}, {""}},
        {"{2147483647,1}", {2}, {"2147483647"}}, // its slot would not fit an int
    };
    for (const PriorityCase& c : cases) {
        const profiles::PriorityParse parsed = profiles::ParsePriority(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.order, c.order) << c.text;
        EXPECT_EQ(parsed.faultyParts, c.faulty) << c.text;
        EXPECT_EQ(parsed.ok(), c.faulty.isEmpty()) << c.text;
    }
    EXPECT_EQ(profiles::PriorityText({1, 3, 2}), QStringLiteral("{0,2,1}"));
    EXPECT_EQ(profiles::PriorityText({}), QStringLiteral("{}"));
    EXPECT_EQ(profiles::PriorityText({std::numeric_limits<int>::min()}), QStringLiteral("{-2147483649}"));
}

TEST(Profiles, SettingsBecomeAProfileWithVersionSecurityAndUrl)
{
    struct Case
    {
        QString serverUrl;
        QString password;
        QString version;
        int securityProfile;
        ocpp2_enum_decl::OCPPVersionEnum ocppVersion;
    };
    using V = ocpp2_enum_decl::OCPPVersionEnum;
    const Case cases[] = {
        {"ws://csms.example/ocpp", "pw", "1.6", 1, V::OCPP16},
        {"wss://csms.example/ocpp", "", "2.0.1", 3, V::OCPP20},
        {"wss://csms.example/ocpp", "pw", "", 2, V::OCPP20},
        {"https://csms.example/ocpp", "pw", "1.6 ", 2, V::OCPP20},
        {"http://csms.example/ocpp", "", "1.6", 1, V::OCPP16},
        {"ws://csms.example/wss/", "pw", "1.6", 2, V::OCPP16}, // "wss" anywhere counts
    };
    for (const Case& c : cases) {
        const NetworkConnectionProfile profile = profiles::ProfileOf(Settings(c.serverUrl, c.password, c.version));
        EXPECT_EQ(profile.securityProfile, c.securityProfile) << c.serverUrl.toStdString();
        EXPECT_EQ(profile.ocppVersion, c.ocppVersion) << c.version.toStdString();
        EXPECT_EQ(profile.messageTimeout, 30);
        EXPECT_EQ(profile.ocppInterface, ocpp2_enum_decl::OCPPInterfaceEnum::Wired0);
        EXPECT_EQ(profile.ocppTransport, ocpp2_enum_decl::OCPPTransportEnum::JSON);
        EXPECT_FALSE(profile.apn.has_value());
        EXPECT_FALSE(profile.vpn.has_value());
    }
    EXPECT_EQ(profiles::ProfileOf(Settings("wss://csms.example/ocpp/", "p@ss")).ocppCsmsUrl.toStdString(),
              "wss://user:p%40ss@csms.example:8443/ocpp/CP1");
    EXPECT_EQ(profiles::ProfileOf(Settings("wss://csms.example/ocpp", "pw")).ocppCsmsUrl.toStdString(),
              "wss://user:pw@csms.example:8443/ocpp/CP1");
}

TEST(Profiles, ProfileListKeysBySlotAndALaterDuplicateWins)
{
    const QString list = QStringLiteral(
        R"([{"id":0,"profile":{"ServerUrl":"ws://first.example","CpId":"A","port":80}},)"
        R"( 7, "text", {"profile":{"ServerUrl":"ws://second.example","CpId":"B","port":80}},)"
        R"( {"id":2,"profile":{"ServerUrl":"wss://third.example","CpId":"C","port":443,"Password":"pw"}},)"
        R"( {"id":2147483647,"profile":{}}])");
    const NetworkProfileMap map = profiles::ProfileListOf(list);
    ASSERT_EQ(map.keys(), (QList<int>{1, 3}));
    EXPECT_EQ(map[1].ocppCsmsUrl, QStringLiteral("ws://second.example:80/B"));
    EXPECT_EQ(map[3].securityProfile, 2);

    for (const char* text : {"", "not json", "{\"id\":0}", "[]", "null"})
        EXPECT_TRUE(profiles::ProfileListOf(QString::fromLatin1(text)).isEmpty()) << text;
    // An element without a "profile" object still counts, with empty settings.
    const NetworkProfileMap bare = profiles::ProfileListOf(QStringLiteral(R"([{"id":1,"profile":"x"}])"));
    ASSERT_EQ(bare.keys(), QList<int>{2});
    EXPECT_EQ(bare[2].securityProfile, 1);
}

// The link's time-out travels with the settings both ways: the profile's messageTimeout is the
// settings' ResponseTimeoutInterval (30 s where they give none), and the one a CSMS sets is kept.
TEST(Profiles, TheMessageTimeOutIsTheSettingsResponseTimeOut)
{
    for (const auto& [given, expected] : {std::pair{5, 5}, std::pair{0, 30}, std::pair{-1, 30}}) {
        OcppConnectionDetails settings = Settings(QStringLiteral("ws://csms.example/ocpp"), QString());
        settings.ResponseTimeoutInterval = given;
        EXPECT_EQ(profiles::ProfileOf(settings).messageTimeout, expected) << given;
    }
    OcppConnectionDetails current;
    current.ResponseTimeoutInterval = 45;
    NetworkConnectionProfile profile;
    profile.ocppCsmsUrl = QStringLiteral("ws://csms.example/ocpp/CP1");
    profile.ocppVersion = ocpp2_enum_decl::OCPPVersionEnum::OCPP20;
    profile.messageTimeout = 7;
    EXPECT_EQ(profiles::SettingsOf(profile, current).ResponseTimeoutInterval, 7);
}

TEST(Profiles, AProfileOfTheCsmsBecomesSettings)
{
    OcppConnectionDetails current;
    current.ResponseTimeoutInterval = 45;
    current.Username = QStringLiteral("old");
    struct Case
    {
        QString url;
        bool ocpp16;
        QString serverUrl;
        QString identity;
        int port;
        bool tls;
        QString username;
        QString password;
    };
    const Case cases[] = {
        {"wss://u%40x:p%3Aw@csms.example:8443/ocpp/CP7%20x", false, "wss://csms.example/ocpp", "CP7", 8443, true,
         "u@x", "p:w"},
        {"ws://csms.example/ocpp/CP9/", true, "ws://csms.example/ocpp", "CP9", 80, false, "", ""},
        {"https://csms.example/CP3", false, "https://csms.example", "CP3", 443, true, "", ""},
        // Without a port the user information still leaves ServerUrl.
        {"wss://user:secret@csms.example/ocpp/CP4", false, "wss://csms.example/ocpp", "CP4", 443, true, "user",
         "secret"},
    };
    for (const Case& c : cases) {
        stationtest::LogCapture log;
        NetworkConnectionProfile profile;
        profile.ocppCsmsUrl = c.url;
        profile.ocppVersion = c.ocpp16 ? ocpp2_enum_decl::OCPPVersionEnum::OCPP16
                                       : ocpp2_enum_decl::OCPPVersionEnum::OCPP20;
        const OcppConnectionDetails settings = profiles::SettingsOf(profile, current);
        const std::string name = c.url.toStdString();
        EXPECT_EQ(settings.ServerUrl, c.serverUrl) << name;
        EXPECT_EQ(settings.CpId, c.identity) << name;
        EXPECT_EQ(settings.EvseId, c.identity) << name;
        EXPECT_EQ(settings.port, c.port) << name;
        EXPECT_EQ(settings.TlsEnabled, c.tls) << name;
        EXPECT_EQ(settings.Username, c.username) << name;
        EXPECT_EQ(settings.Password, c.password) << name;
        EXPECT_EQ(settings.OcppVersion, c.ocpp16 ? QStringLiteral("1.6") : QStringLiteral("2.0.1")) << name;
        EXPECT_EQ(settings.ResponseTimeoutInterval, 45) << name;
        if (!c.url.contains(QLatin1String(":8443"))) {
            EXPECT_TRUE(log.contains(QStringLiteral(
                "[CDBSysCtrlSync] could not find port in csms url. Use port %1 based on isTlsEnabled = %2")
                                         .arg(c.port)
                                         .arg(c.tls ? "true" : "false")))
                << log.dump().toStdString();
        }
        EXPECT_FALSE(log.dump().contains(QLatin1String("secret"))) << name;
    }
}

TEST(Profiles, HeadCheckFindsTheFirstKnownProfile)
{
    const QJsonArray list = profiles::JsonArrayOf(QStringLiteral(R"([{"id":1},{"id":2},{"other":3}])"));
    stationtest::LogCapture log;
    EXPECT_EQ(profiles::FirstKnownSlot({4, 2, 3}, list), 1);
    EXPECT_TRUE(log.contains("[CQJsonHelper] could not find object in array containing \"id\" and value 3"))
        << log.dump().toStdString();
    EXPECT_EQ(profiles::FirstKnownSlot({2, 4}, list), 0);
    EXPECT_EQ(profiles::FirstKnownSlot({5, 4}, list), -1);
    EXPECT_EQ(profiles::FirstKnownSlot({}, list), -1);
    EXPECT_EQ(profiles::MovedToFront({4, 2, 3}, 1), (QVector<int>{2, 4, 3}));
    EXPECT_EQ(profiles::MovedToFront({4, 2, 3}, 2), (QVector<int>{3, 4, 2}));
}

TEST(Profiles, TimeZonesAndUpdateStateNames)
{
    EXPECT_EQ(profiles::TimeZonesOf(QStringLiteral(R"(["Europe/Berlin","UTC"])")),
              (QStringList{"Europe/Berlin", "UTC"}));
    EXPECT_TRUE(profiles::TimeZonesOf(QStringLiteral("Europe/Berlin,UTC")).isEmpty());
    EXPECT_TRUE(profiles::TimeZonesOf(QStringLiteral(R"({"a":"UTC"})")).isEmpty());
    EXPECT_EQ(profiles::UpdateStateName(0), QStringLiteral("Idle"));
    EXPECT_EQ(profiles::UpdateStateName(3), QStringLiteral("Verified"));
    EXPECT_EQ(profiles::UpdateStateName(16), QStringLiteral("ExtractionFinished"));
    EXPECT_EQ(profiles::UpdateStateName(17), QString());
    EXPECT_EQ(profiles::UpdateStateName(-1), QString());
}

} // namespace
