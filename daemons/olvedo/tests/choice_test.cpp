// The connection the daemon chooses, from the priority, the product setup and the settings.

#include "process/ConnectionChoice.h"

#include "setup/CProductSetup.h"

#include <gtest/gtest.h>

namespace {

using ocpp16::ChooseConnection;
using ocpp16::ConnectionChoice;

// Port, path, id and credentials all differ from those of product(), so the URL and user a choice
// returns show which of the two sources it was built from.
ocpp::data::OcppConnectionDetails settings(const QString& version = QStringLiteral("1.6"))
{
    ocpp::data::OcppConnectionDetails s;
    s.port = 9100;
    s.ServerUrl = QStringLiteral("ws://csms.test/ocpp");
    s.CpId = QStringLiteral("CP7");
    s.Username = QStringLiteral("CP7");
    s.Password = QStringLiteral("pw");
    s.OcppVersion = version;
    return s;
}

// The default URL has no port of its own, so the 9000 in the expected URLs is the one
// ChooseConnection adds; only the user and password here give "du:dp".
CProductSetup product(const QString& version, const QString& url = QStringLiteral("ws://default.test/ocpp/CPD"))
{
    CProductSetup setup;
    setup.setOcppVersion(version);
    setup.setServerUrl(url);
    setup.setUsername(QStringLiteral("du"));
    setup.setPassword(QStringLiteral("dp"));
    return setup;
}

// The first priority entry decides: {0, 1} takes the defaults, {2, 0} does not, and neither does
// an empty list. The version is compared as text, so "1.6.0" is not "1.6". When the defaults are
// ruled out, the settings are used if they were received; otherwise there is no connection yet.
TEST(ConnectionChoice, DefaultsOnlyForPriorityZeroAndExactlyOnePointSix)
{
    const struct
    {
        const char* name;
        QList<int> priority;
        QString version;
        bool received;
        ConnectionChoice::Kind kind;
        QString url;
    } cases[] = {
        {"defaults", {0, 1}, QStringLiteral("1.6"), true, ConnectionChoice::Defaults, QStringLiteral("ws://default.test:9000/ocpp/CPD")},
        {"defaults before settings", {0}, QStringLiteral("1.6"), false, ConnectionChoice::Defaults, QStringLiteral("ws://default.test:9000/ocpp/CPD")},
        {"other product version", {0}, QStringLiteral("1.6.0"), true, ConnectionChoice::Settings, QStringLiteral("ws://csms.test:9100/ocpp/CP7")},
        {"priority not zero", {2, 0}, QStringLiteral("1.6"), true, ConnectionChoice::Settings, QStringLiteral("ws://csms.test:9100/ocpp/CP7")},
        {"empty priority", {}, QStringLiteral("1.6"), true, ConnectionChoice::Settings, QStringLiteral("ws://csms.test:9100/ocpp/CP7")},
        {"nothing yet", {2}, QStringLiteral("1.6"), false, ConnectionChoice::None, QString()},
    };
    for (const auto& c : cases) {
        // settings() is passed in each row, even where received is false: the flag, not the
        // content, tells whether the settings count.
        const ConnectionChoice choice = ChooseConnection(c.priority, product(c.version), c.received, settings());
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        EXPECT_EQ(choice.url.toString(), c.url) << c.name;
        if (c.kind == ConnectionChoice::Defaults)
            EXPECT_EQ(choice.user + ':' + choice.password, QStringLiteral("du:dp")) << c.name;
        if (c.kind == ConnectionChoice::Settings)
            EXPECT_EQ(choice.user + ':' + choice.password, QStringLiteral("CP7:pw")) << c.name;
    }
    // A default URL with its own port keeps it.
    EXPECT_EQ(ChooseConnection({0}, product(QStringLiteral("1.6"), QStringLiteral("ws://d.test:81/x")), false, settings())
                  .url.toString(),
              QStringLiteral("ws://d.test:81/x"));
}

TEST(ConnectionChoice, SettingsOfAnotherVersionAreTheOtherDaemons)
{
    // With version "1.6" these arguments would give Settings. The "2.0.1" alone turns the choice
    // into OtherVersion, and the URL stays empty so that a caller has nothing to connect to.
    const ConnectionChoice choice =
        ChooseConnection({2}, product(QString()), true, settings(QStringLiteral("2.0.1")));
    EXPECT_EQ(choice.kind, ConnectionChoice::OtherVersion);
    EXPECT_TRUE(choice.url.isEmpty());
}

TEST(ConnectionChoice, UrlFromSettingsAppendsTheIdOnce)
{
    // The id is left out only where it already is the whole last path segment: /ocpp/CP1 stays,
    // while /a/CP10 merely begins with CP1 and becomes /a/CP10/CP1. The port column fills in for a
    // URL without one, so h:7000 keeps its 7000 although 80 is given.
    const struct
    {
        const char* server;
        const char* id;
        int port;
        const char* url;
    } cases[] = {
        {"ws://h/ocpp", "CP1", 80, "ws://h:80/ocpp/CP1"},
        {"ws://h/ocpp/", "CP1", 80, "ws://h:80/ocpp/CP1"},
        {"ws://h/ocpp/CP1", "CP1", 80, "ws://h:80/ocpp/CP1"},
        {"ws://h/ocpp", "", 80, "ws://h:80/ocpp"},
        {"ws://h:7000/ocpp", "CP1", 80, "ws://h:7000/ocpp/CP1"},
        {"wss://h/a/CP10", "CP1", 443, "wss://h:443/a/CP10/CP1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ocpp16::UrlFromSettings(QLatin1String(c.server), QLatin1String(c.id), c.port).toString(),
                  QLatin1String(c.url))
            << c.server;
}

} // namespace
