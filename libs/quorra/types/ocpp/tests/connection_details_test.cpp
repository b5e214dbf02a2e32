// The OCPP connection-settings record: its JSON form, the lenient reader and the rules that
// turn a CSMS URL into settings and back.

#include "types/ocpp/OcppConnectionDetails.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using ocpp::data::OcppConnectionDetails;

namespace {

OcppConnectionDetails filled()
{
    OcppConnectionDetails d;
    d.port = 8443;
    d.ServerUrl = QStringLiteral("wss://csms.example/ocpp");
    d.Username = QStringLiteral("user");
    d.Password = QStringLiteral("secret");
    d.CpId = QStringLiteral("CP1");
    d.EvseId = QStringLiteral("EVSE1");
    d.OcppVersion = QStringLiteral("2.0.1");
    d.ResponseTimeoutInterval = 30;
    d.TlsEnabled = true;
    return d;
}

} // namespace

TEST(OcppConnectionDetails, WritesAllNineKeysEvenWhenEmptyAndReadsThemBack)
{
    const QJsonObject empty = OcppConnectionDetails().ToJsonObject();
    EXPECT_EQ(empty.size(), 9);
    for (const char* key : {"port", "ServerUrl", "Username", "Password", "CpId", "EvseId", "OcppVersion",
                            "ResponseTimeoutInterval", "TlsEnabled"})
        EXPECT_TRUE(empty.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(empty.value(QStringLiteral("TlsEnabled")).isBool());
    EXPECT_TRUE(empty.value(QStringLiteral("port")).isDouble());

    const OcppConnectionDetails d = filled();
    EXPECT_EQ(OcppConnectionDetails::FromString(d.ToString()), d);
    EXPECT_TRUE(d.ToString().contains(QLatin1Char('\n'))); // indented document
}

TEST(OcppConnectionDetails, MissingOrMistypedKeysReadAsZeroEmptyOrFalse)
{
    const OcppConnectionDetails d = OcppConnectionDetails::FromString(QStringLiteral(
        R"({"port": "443", "ServerUrl": 5, "CpId": "CP9", "TlsEnabled": "true", "ResponseTimeoutInterval": 12})"));
    EXPECT_EQ(d.port, 0);
    EXPECT_EQ(d.ServerUrl, QString());
    EXPECT_EQ(d.CpId, QStringLiteral("CP9"));
    EXPECT_FALSE(d.TlsEnabled);
    EXPECT_EQ(d.ResponseTimeoutInterval, 12);

    for (const char* text : {"", "not json", "[1,2]", "{\"port\": 1", "null"})
        EXPECT_EQ(OcppConnectionDetails::FromString(QString::fromUtf8(text)), OcppConnectionDetails()) << text;
}

TEST(OcppConnectionDetails, EqualityLooksAtEveryField)
{
    const OcppConnectionDetails base = filled();
    using Change = void (*)(OcppConnectionDetails&);
    const Change changes[] = {
        [](OcppConnectionDetails& d) { d.port = 1; },
        [](OcppConnectionDetails& d) { d.ServerUrl += 'x'; },
        [](OcppConnectionDetails& d) { d.Username += 'x'; },
        [](OcppConnectionDetails& d) { d.Password += 'x'; },
        [](OcppConnectionDetails& d) { d.CpId += 'x'; },
        [](OcppConnectionDetails& d) { d.EvseId += 'x'; },
        [](OcppConnectionDetails& d) { d.OcppVersion = QStringLiteral("1.6"); },
        [](OcppConnectionDetails& d) { d.ResponseTimeoutInterval = 1; },
        [](OcppConnectionDetails& d) { d.TlsEnabled = false; },
    };
    int i = 0;
    for (Change change : changes) {
        OcppConnectionDetails other = base;
        change(other);
        EXPECT_NE(other, base) << "field " << i++;
    }
    EXPECT_EQ(filled(), base);
}

struct UrlCase
{
    const char* url;
    bool ocpp16;
    const char* cpId;
    const char* serverUrl;
    int port;
    bool tls;
    const char* user;
    const char* password;
    const char* portLine; // empty: no port line
};

class CsmsUrl : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(CsmsUrl, BecomesSettings)
{
    const UrlCase& c = GetParam();
    OcppConnectionDetails current;
    current.ResponseTimeoutInterval = 77;
    current.port = 1234;
    stationtest::LogCapture log;
    const OcppConnectionDetails d = OcppConnectionDetails::FromCsmsUrl(QString::fromUtf8(c.url), c.ocpp16, current);
    EXPECT_EQ(d.CpId, QString::fromUtf8(c.cpId));
    EXPECT_EQ(d.EvseId, d.CpId);
    EXPECT_EQ(d.ServerUrl, QString::fromUtf8(c.serverUrl));
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.TlsEnabled, c.tls);
    EXPECT_EQ(d.Username, QString::fromUtf8(c.user));
    EXPECT_EQ(d.Password, QString::fromUtf8(c.password));
    EXPECT_EQ(d.OcppVersion, c.ocpp16 ? QStringLiteral("1.6") : QStringLiteral("2.0.1"));
    EXPECT_EQ(d.ResponseTimeoutInterval, 77);
    if (*c.portLine) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.portLine))) << qPrintable(log.dump());
    } else {
        EXPECT_FALSE(log.contains(QStringLiteral("could not find port"))) << qPrintable(log.dump());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CsmsUrl,
    ::testing::Values(
        UrlCase{"wss://user:pw@host/ocpp/CP1%23x", false, "CP1", "wss://host/ocpp", 443, true, "user", "pw",
                "[CDBSysCtrlSync] could not find port in csms url. Use port 443 based on isTlsEnabled = true"},
        UrlCase{"ws://host:9000/ocpp/CP2/", true, "CP2", "ws://host/ocpp", 9000, false, "", "", ""},
        UrlCase{"http://host/CP3", false, "CP3", "http://host", 80, false, "", "",
                "[CDBSysCtrlSync] could not find port in csms url. Use port 80 based on isTlsEnabled = false"},
        UrlCase{"https://a%40b:p%3Aw@host:8443/x/y/CP4", false, "CP4", "https://host/x/y", 8443, true, "a@b", "p:w", ""},
        // The TLS test is on the scheme text, case-sensitive.
        UrlCase{"WSS://host/CP5", false, "CP5", "wss://host", 80, false, "", "",
                "Use port 80 based on isTlsEnabled = false"},
        UrlCase{"wss://host/ocpp/CP7%20x", false, "CP7", "wss://host/ocpp", 443, true, "", "", "Use port 443"},
        // URLs Qt cannot take apart keep their text without the authority's user information
        // (up to its last "@") and get the port of their scheme.
        UrlCase{"wss://user:pw@ho st/ocpp/CP8", false, "CP8", "wss://ho st/ocpp", 443, true, "user", "pw", "Use port 443"},
        UrlCase{"ws://u:p@[::1/x/CP9", false, "CP9", "ws://[::1/x", 80, false, "u", "p", "Use port 80"},
        UrlCase{"ws://u:p@h:99999/x/CP10", false, "CP10", "ws://h:99999/x", 80, false, "u", "p", "Use port 80"},
        UrlCase{"ws://u:p@h@i/x/CP11", false, "CP11", "ws://i/x", 80, false, "u", "p@h", "Use port 80"},
        UrlCase{"ws://a%40b:p%3Aw@h st:8443/x/CP12", true, "CP12", "ws://h st:8443/x", 80, false, "a@b", "p:w",
                "Use port 80"},
        UrlCase{"ws://:@h st/x/CP13", false, "CP13", "ws://h st/x", 80, false, "", "", "Use port 80"},
        // Text of the path is no user information, even when it looks like it.
        UrlCase{"ws://user:pw@host/ocpp/user:pw@/CP14", false, "CP14", "ws://host/ocpp/user:pw@", 80, false, "user", "pw",
                "Use port 80"}));

TEST(OcppConnectionDetails, BuildsTheCsmsUrlAndSecurityProfile)
{
    OcppConnectionDetails d = filled();
    EXPECT_EQ(d.ToCsmsUrl(), QStringLiteral("wss://user:secret@csms.example:8443/ocpp/CP1"));
    d.ServerUrl += QLatin1Char('/');
    EXPECT_EQ(d.ToCsmsUrl(), QStringLiteral("wss://user:secret@csms.example:8443/ocpp/CP1"));

    struct
    {
        const char* serverUrl;
        const char* password;
        int profile;
    } const cases[] = {{"ws://h", "pw", 1}, {"http://h", "", 1}, {"wss://h", "", 3}, {"https://h", "pw", 2}};
    for (const auto& c : cases) {
        d.ServerUrl = QString::fromUtf8(c.serverUrl);
        d.Password = QString::fromUtf8(c.password);
        EXPECT_EQ(d.SecurityProfile(), c.profile) << c.serverUrl;
    }
}

TEST(OcppConnectionDetails, UrlRoundTripKeepsTheSettings)
{
    const OcppConnectionDetails d = filled();
    OcppConnectionDetails back = OcppConnectionDetails::FromCsmsUrl(d.ToCsmsUrl(), false, d);
    back.EvseId = d.EvseId;
    EXPECT_EQ(back, d);
}
