// The built daemon as a child among its real neighbours: start-up phases, the connection it
// chooses, the served interface "de.velmora.OCPP" through busctl, new credentials, SIGTERM.

#include "OlvedoStation.h"

#include "clients/persistency/PersistencyDbusInterface.h"
#include "buslink/cBusLink.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <csignal>

namespace {

using namespace olvtest;

// Counts a signal of the daemon's interface on a connection of the test's own.
class SignalCounter : public QObject
{
    Q_OBJECT
public:
    // The connection's name carries the member, so that two counters in one test have a connection
    // name each. Only signals sent after the constructor are seen: create the counter before the
    // call that is to cause them.
    explicit SignalCounter(const QString& member)
        : m_bus(station::connectPrivateBus(QStringLiteral("olvedo-signals-") + member))
    {
        m_bus.connect(kService, QStringLiteral("/"), kService, member, this, SLOT(onSignal(QDBusMessage)));
    }
    // The argument lists in order of arrival, so that a test can check both how many signals came
    // and what each one carried.
    QList<QVariantList> received;

public slots:
    void onSignal(const QDBusMessage& message) { received.append(message.arguments()); }

private:
    QDBusConnection m_bus;
};

// The stored text of a key of the daemon's persistency application; "<none>" when absent.
QString storedValue(const QString& key)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("olvedo-vault-reader"));
    PersistencyDbusInterface proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus);
    cBusLink link(proxy);
    PersClient::VaultClient vault(link);
    // Registering under the daemon's application name makes the read below look among the daemon's
    // keys rather than among keys of this reader.
    vault.registerApp(QStringLiteral("Olvedo"));
    QString value;
    // The default comes back for an absent key, which keeps it apart from a key stored with an
    // empty text.
    vault.read(key, value, QStringLiteral("<none>"));
    return value;
}

TEST(Olvedo, BootsServesItsInterfaceAndStopsOnSigterm)
{
    Neighbours& n = Neighbours::get();
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-boot"), -1,
                              QStringLiteral("1.6"), QStringLiteral("accept-60-boot"), QStringLiteral("first-pass")));
    // The log is shared by all daemon runs of the binary; searches start here so that a line
    // already read from an earlier run does not satisfy them.
    const int from = n.dlt->lineCount();
    auto daemon = startOlvedo();
    ASSERT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    // The blank after the id ends the match there: a station whose id merely begins with this one
    // does not count.
    EXPECT_FALSE(n.csms.waitForLine(QStringLiteral("accept-60-boot ")).isEmpty());
    EXPECT_TRUE(stationtest::waitFor([] { return property("propIsOcppConnected") == QLatin1String("b true"); }, 10000));
    EXPECT_EQ(property("propIsOCPPInitialized"), QStringLiteral("b true"));
    // Only the D-Bus type is checked, not the value: of an answer such as "u 180" the first field
    // is "u".
    EXPECT_EQ(property("propVehicleConnectionTimeout").section(' ', 0, 0), QStringLiteral("u"));
    const QString keys = property("propConfigurationKeyValueList");
    EXPECT_TRUE(keys.contains(QLatin1String("HeartbeatInterval"))) << qPrintable(keys.left(200));
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
    EXPECT_GT(n.logged(QStringLiteral("[OcppDaemon] Successfully registered with persistency"), from), 0);
    EXPECT_GT(n.logged(QStringLiteral("[OcppDaemon] Succesfully registered DBus Service"), from), 0);

    // An orderly end gives exit code 0; the immediate exit that a SIGTERM causes during the start
    // gives 255 (ASigtermWhileTheStartWaitsForPersistencyEndsItAtOnce).
    EXPECT_EQ(daemon->terminate(SIGTERM), 0) << qPrintable(daemon->output());
    EXPECT_TRUE(daemon->output().contains(QLatin1String("SIGNAL 15, request to close application")));
    // The last log lines can reach the reader after the process has ended, so these two are waited
    // for instead of counted once.
    EXPECT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] Stopping"), 5000, from));
    EXPECT_TRUE(n.waitLogged(QStringLiteral("OCPP Charge Point exiting with code=0"), 5000, from))
        << qPrintable(n.dump(from, QStringLiteral("OcppDaemon")));
}

TEST(Olvedo, IntrospectionMatchesTheDescriptionMemberForMember)
{
    Neighbours& n = Neighbours::get();
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-intro")));
    auto daemon = startOlvedo();
    ASSERT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    // STATION_SOURCE_DIR must name the source tree. When it is unset the path begins at /libs, and
    // the test stops at the open below.
    QFile description(QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"))
                      + QStringLiteral("/libs/quorra/clients/ocpp/COCPPDBusInterface.xml"));
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    QDomDocument expected;
    ASSERT_TRUE(expected.setContent(&description));
    QDBusMessage introspect = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                             QStringLiteral("Introspect"));
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("olvedo-introspect"));
    const QDBusMessage reply = bus.call(introspect, QDBus::Block, 5000);
    // A timeout or a refusal arrives as an error message instead of a reply; stopping here keeps
    // the argument read below from taking an error text for the description.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    QDomDocument served;
    ASSERT_TRUE(served.setContent(reply.arguments().at(0).toString()));

    // Each member as "kind name (arg type direction)..." in document order.
    const auto members = [](const QDomDocument& document) {
        QStringList list;
        const QDomNodeList interfaces = document.elementsByTagName(QStringLiteral("interface"));
        for (int i = 0; i < interfaces.size(); ++i) {
            const QDomElement interface = interfaces.at(i).toElement();
            // An object on the bus may also describe standard interfaces such as Introspectable;
            // these are not part of the description file and would spoil the comparison.
            if (interface.attribute(QStringLiteral("name")) != kService)
                continue;
            for (QDomElement m = interface.firstChildElement(); !m.isNull(); m = m.nextSiblingElement()) {
                // Annotations are hints for code generators, not members a client can call, so a
                // difference in them is not a difference of the interface.
                if (m.tagName() == QLatin1String("annotation"))
                    continue;
                // An attribute a kind does not have reads as an empty text. A method therefore has
                // blanks in place of type and access, the same on both sides.
                QString text = m.tagName() + ' ' + m.attribute(QStringLiteral("name")) + ' '
                               + m.attribute(QStringLiteral("type")) + ' ' + m.attribute(QStringLiteral("access"));
                // The direction of an argument may be left out in D-Bus XML, and then means "out"
                // for a signal and "in" for a method. Filling it in makes a description that omits
                // it equal to one that spells it out.
                for (QDomElement a = m.firstChildElement(QStringLiteral("arg")); !a.isNull();
                     a = a.nextSiblingElement(QStringLiteral("arg")))
                    text += QStringLiteral(" (%1 %2 %3)").arg(a.attribute(QStringLiteral("name")),
                                                             a.attribute(QStringLiteral("type")),
                                                             a.attribute(QStringLiteral("direction"),
                                                                         m.tagName() == QLatin1String("signal")
                                                                             ? QStringLiteral("out")
                                                                             : QStringLiteral("in")));
                list.append(text);
            }
        }
        // Sorting the finished texts makes the comparison independent of the order in which the
        // two documents list their members. The arguments inside one member keep their order,
        // which is part of its signature.
        list.sort();
        return list;
    };
    const QStringList want = members(expected);
    // The description must hold exactly 32 members. Without this, an interface name that matched
    // nothing in either document would compare two empty lists and pass.
    EXPECT_EQ(want.size(), 11 + 9 + 12);
    EXPECT_EQ(members(served), want);
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

TEST(Olvedo, ConnectionChoiceGivesTheUrlTheCsmsSees)
{
    Neighbours& n = Neighbours::get();
    // The peer's port is known only at run time, so the URL that is to carry its own port is put
    // together here.
    const QString base = QStringLiteral("ws://127.0.0.1:%1").arg(n.port);
    const struct
    {
        const char* name;
        QString serverUrl;
        QString cpId;
        // -1 lets setSettings fill in the CSMS's port. The "port present" row gives 1 instead and
        // has the real port in its URL, so it reaches the CSMS only if the URL's port wins over
        // the setting.
        int settingsPort;
        QString path;
    } cases[] = {
        {"id appended", QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-url1"), -1,
         QStringLiteral("/ocpp/accept-60-url1")},
        {"trailing slash", QStringLiteral("ws://127.0.0.1/ocpp/"), QStringLiteral("accept-60-url2"), -1,
         QStringLiteral("/ocpp/accept-60-url2")},
        {"already ending", QStringLiteral("ws://127.0.0.1/ocpp/accept-60-url3"), QStringLiteral("accept-60-url3"), -1,
         QStringLiteral("/ocpp/accept-60-url3")},
        {"empty id", QStringLiteral("ws://127.0.0.1/ocpp/accept-60-url4"), QString(), -1,
         QStringLiteral("/ocpp/accept-60-url4")},
        {"port present", base + QStringLiteral("/ocpp"), QStringLiteral("accept-60-url5"), 1,
         QStringLiteral("/ocpp/accept-60-url5")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(n.setSettings(c.serverUrl, c.cpId, c.settingsPort)) << c.name;
        auto daemon = startOlvedo();
        // waitForLine matches a prefix, which a longer path would satisfy too: "AUTH
        // /ocpp/accept-60-url1/x" starts as wanted. Comparing the second field alone demands the
        // exact path, and an empty line after a timeout fails as well.
        EXPECT_EQ(n.csms.waitForLine(QStringLiteral("AUTH ") + c.path, 15000).section(' ', 1, 1), c.path) << c.name;
        EXPECT_EQ(daemon->terminate(SIGTERM), 0) << c.name;
    }
}

TEST(Olvedo, TheConnectLineNamesTheUrlWithoutAPasswordItCarries)
{
    Neighbours& n = Neighbours::get();
    const QString id = QStringLiteral("accept-60-userinfo");
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://cp:url-s3cret@127.0.0.1/ocpp"), id));
    const int from = n.dlt->lineCount();
    auto daemon = startOlvedo();
    // The expected line holds the port and the appended id but no user info, so it shows at once
    // that the URL was completed and that "cp:url-s3cret@" was taken out before logging.
    EXPECT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] Connect to  \"ws://127.0.0.1:%1/ocpp/%2\"").arg(n.port).arg(id),
                             15000, from))
        << qPrintable(n.dump(from, QStringLiteral("OcppDaemon")));
    // dump() is given the password as its filter and so returns just the lines that hold it. The
    // wait above has to come first: before the connect line is in, an empty result would prove
    // nothing.
    EXPECT_FALSE(n.dump(from, QStringLiteral("url-s3cret")).contains(QLatin1String("url-s3cret")));
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

TEST(Olvedo, SettingsOfTheOtherOcppVersionLeaveTheNameAndTheCsmsAlone)
{
    Neighbours& n = Neighbours::get();
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-other"), -1,
                              QStringLiteral("2.0.1")));
    const int from = n.dlt->lineCount();
    auto daemon = startOlvedo();
    // This line marks the point where the daemon has made its choice. Checked earlier, the missing
    // bus name could just mean that the daemon was still starting.
    ASSERT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] connection settings are for OCPP 2.0.1, not connecting"),
                             15000, from))
        << qPrintable(daemon->output());
    EXPECT_FALSE(stationtest::busNameOwned(kService));
    // Chosen for this daemon later, it connects and takes its name.
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-other")));
    // The same process is still running: the changed settings alone make it connect and take the
    // name, without a restart.
    EXPECT_TRUE(daemon->waitForBusName(kService, 15000));
    EXPECT_FALSE(n.csms.waitForLine(QStringLiteral("AUTH /ocpp/accept-60-other"), 15000).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

TEST(Olvedo, MethodsSettersAndSignals)
{
    Neighbours& n = Neighbours::get();
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-methods")));
    const int from = n.dlt->lineCount();
    auto daemon = startOlvedo();
    ASSERT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    // Both counters are created once the daemon owns its name and before the first setter is
    // called, so the counts below cover the calls of this test.
    SignalCounter timeouts(QStringLiteral("sigVehicleConnectionTimeoutChanged"));
    SignalCounter remote(QStringLiteral("sigStartRemoteChargingEnabledChanged"));

    // 14 and 181 lie just outside the accepted range of 15 to 180. The calls return without an
    // error, yet the values are dropped; that shows further down, where no signal carries them.
    for (const char* value : {"14", "181"})
        EXPECT_TRUE(call({QStringLiteral("methSetVehicleConnectionTimeout"), QStringLiteral("u"), QLatin1String(value)}));
    EXPECT_TRUE(call({QStringLiteral("methSetVehicleConnectionTimeout"), QStringLiteral("u"), QStringLiteral("15")}));
    // One accepted change is announced by two signals, so 15 gives two and 180 brings the total to
    // four.
    ASSERT_TRUE(stationtest::waitFor([&] { return timeouts.received.size() >= 2; }, 5000));
    EXPECT_EQ(property("propVehicleConnectionTimeout"), QStringLiteral("u 15"));
    EXPECT_TRUE(call({QStringLiteral("methSetVehicleConnectionTimeout"), QStringLiteral("u"), QStringLiteral("180")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return timeouts.received.size() >= 4; }, 5000));
    // The exact total and the order 15, 15, 180, 180 also cover the ignored values: a signal for
    // 14 or 181 would have come first and shifted the list.
    EXPECT_EQ(timeouts.received.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(timeouts.received.at(i).at(0).toUInt(), i < 2 ? 15u : 180u) << i;

    EXPECT_TRUE(call({QStringLiteral("methSetStartRemoteChargingEnabled"), QStringLiteral("b"), QStringLiteral("false")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return remote.received.size() == 1; }, 5000));
    EXPECT_FALSE(remote.received.at(0).at(0).toBool());
    EXPECT_EQ(property("propStartRemoteChargingEnabled"), QStringLiteral("b false"));

    // Ignored values, the no-op test member and a wrong type.
    EXPECT_TRUE(call({QStringLiteral("methSetFakeFvkMajor"), QStringLiteral("u"), QStringLiteral("5")}));
    EXPECT_TRUE(n.waitLogged(QStringLiteral("[CDatabase] given fvk not valid!"), 5000, from));
    EXPECT_TRUE(call({QStringLiteral("tstTriggerCertificateUpdate"), QStringLiteral("s"), QStringLiteral("csr")}));
    // An empty user name is among the ignored values; the call itself still succeeds.
    EXPECT_TRUE(call({QStringLiteral("methNewBasicAuthDetails"), QStringLiteral("ss"), QString(), QStringLiteral("pw")}));
    QString error;
    // The signature "s" does not fit the method's "u", so the call is refused and busctl's error
    // text lands in `error`.
    EXPECT_FALSE(call({QStringLiteral("methSetVehicleConnectionTimeout"), QStringLiteral("s"), QStringLiteral("x")},
                      &error));
    EXPECT_FALSE(error.isEmpty());
    // Still 180, the last accepted value: none of the calls since then has touched it.
    EXPECT_EQ(property("propVehicleConnectionTimeout"), QStringLiteral("u 180"));
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

// A card shown to the reader over the bus reaches the CSMS as an Authorize.
TEST(Olvedo, ATagOfTheReaderIsAuthorizedAtTheCsms)
{
    Neighbours& n = Neighbours::get();
    const QString id = QStringLiteral("accept-60-tagbus");
    // An Authorize travels over the CSMS session, so the card is shown only after connectedOlvedo
    // has seen the session come up; having the bus name alone would be too early.
    auto daemon = connectedOlvedo(n, id);
    ASSERT_TRUE(daemon);
    // The line has a time between the id and the message, so its beginning and its end are
    // compared separately.
    const auto authorized = [&] {
        for (const QString& line : n.csms.linesStartingWith(QStringLiteral("accept-60-tagbus ")))
            if (line.endsWith(QLatin1String(" AUTHORIZE 04A1B2C3")))
                return true;
        return false;
    };
    // The whole JSON text is one string argument. QProcess starts busctl without a shell, so the
    // quotes and braces arrive as written and need no further escaping.
    EXPECT_TRUE(call({QStringLiteral("methNewRFIDTagInfo"), QStringLiteral("s"),
                      QStringLiteral("{\"tag\":{\"present\":true,\"id\":\"04A1B2C3\",\"technologyType\":1,"
                                     "\"technologyName\":\"ISO14443A\"},\"timestamp\":\"2026-12-17T20:00:00Z\"}")}));
    EXPECT_TRUE(stationtest::waitFor(authorized, 10000));
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

// The certificate helper and the logs handler are plugged into the running charge point: a
// V2G signing request is triggered and a diagnostics upload starts, reported through the
// charge point's own CSMS session.
TEST(Olvedo, CertificateAndLogRequestsOfTheCsmsAreServed)
{
    Neighbours& n = Neighbours::get();
    const QString id = QStringLiteral("accept-60-parts");
    auto daemon = connectedOlvedo(n, id);
    ASSERT_TRUE(daemon);
    // The station's next line whose text (after identity and time) starts with the prefix.
    const auto line = [&](const QString& prefix) {
        QString found;
        stationtest::waitFor(
            [&] {
                // The loop does not stop at the first match, so the latest matching line is
                // returned. After a timeout the text is empty, and the caller's comparison fails
                // with it.
                for (const QString& l : n.csms.linesStartingWith(id + QLatin1Char(' ')))
                    if (l.section(QLatin1Char(' '), 2).startsWith(prefix))
                        found = l.section(QLatin1Char(' '), 2);
                return !found.isEmpty();
            },
            15000);
        return found.toStdString();
    };
    const auto csmsCall = [&](const QString& action, const QString& json) {
        // The three texts are put in by one arg() call, which replaces all markers in a single
        // pass; chained calls would also replace a "%2" or "%3" that came in with an earlier text.
        n.csms.write(QStringLiteral("CALL %1 %2 %3").arg(id, action, json).toUtf8());
    };

    csmsCall(QStringLiteral("DataTransfer"),
             QStringLiteral(R"({"vendorId":"org.openchargealliance.iso15118pnc","messageId":"TriggerMessage","data":"{}"})"));
    // The inner answer is itself JSON carried as a string in "data", hence the doubly escaped
    // quotes. The whole line is compared as text, so the order of the keys counts too.
    EXPECT_EQ(line(QStringLiteral("CALL DataTransfer")),
              R"(CALL DataTransfer {"data":"{\"status\":\"Accepted\"}","status":"Accepted"})");

    // AFirmwareUpdateIsReportedUntilItEnds uses the same address and port as a place nobody
    // listens at. An upload can start towards it but not finish, so only its start is checked
    // below.
    csmsCall(QStringLiteral("GetDiagnostics"), QStringLiteral(R"({"location":"ftp://127.0.0.1:1/upload/"})"));
    const QString answer = QString::fromStdString(line(QStringLiteral("CALL GetDiagnostics")));
    // The 32 hex digits of the file name cannot be known beforehand, so a pattern is used; its
    // anchors still make it cover the whole answer, with fileName as the only key.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^CALL GetDiagnostics \{"fileName":"diag_log_[0-9a-f]{32}\.json"\}$)"))
                    .match(answer)
                    .hasMatch())
        << qPrintable(answer);
    // line() matches a prefix; the comparison adds that nothing follows the status.
    EXPECT_EQ(line(QStringLiteral("DIAGNOSTICS Uploading")), "DIAGNOSTICS Uploading");
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

TEST(Olvedo, NewCredentialsReconnectAndTheirPasswordIsNeverStoredPlain)
{
    Neighbours& n = Neighbours::get();
    const QString id = QStringLiteral("accept-60-creds");
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), id, -1, QStringLiteral("1.6"), id,
                              QStringLiteral("first-pass")));
    auto daemon = startOlvedo();
    ASSERT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    // The third field of the AUTH line is "user:password" as the CSMS received it, which shows
    // that the first password was in use before the new one is set.
    EXPECT_EQ(n.csms.waitForLine(QStringLiteral("AUTH /ocpp/") + id, 15000).section(' ', 2),
              id + QStringLiteral(":first-pass"));
    ASSERT_FALSE(n.csms.waitForLine(id + QStringLiteral(" "), 10000).isEmpty());
    // The first start's lines are in before the count, so that only the second start's match.
    const QString connectLine = QStringLiteral("[OcppDaemon] Connect to  \"ws://127.0.0.1:%1/ocpp/%2\"").arg(n.port).arg(id);
    ASSERT_TRUE(n.waitLogged(connectLine, 10000, 0));

    const int from = n.dlt->lineCount();
    // The id stays and only the password changes, so the URL is the same as before. The second
    // connect line is therefore told from the first by its position after `from`, not by its text.
    ASSERT_TRUE(call({QStringLiteral("methNewBasicAuthDetails"), QStringLiteral("ss"), id, QStringLiteral("s3cret-42")}));
    // Registered again, the settings are loaded and the gateway is configured and started anew;
    // its session comes back after the gateway's back-off.
    EXPECT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] Successfully registered with persistency"), 10000, from));
    EXPECT_TRUE(n.waitLogged(connectLine, 10000, from))
        << qPrintable(n.dump(from, QStringLiteral("OcppDaemon")));
    EXPECT_EQ(storedValue(QStringLiteral("Username")), id);
    // The user name is an ordinary stored value, whereas the password must not even have a key
    // there; it is kept in the file checked below.
    EXPECT_EQ(storedValue(QStringLiteral("Password")), QStringLiteral("<none>"));
    const QString secret = station::qpath(QStringLiteral("/media/persistence/secrets/ocpp16-basic-auth.bin"));
    // The file is written by the daemon in its own time, so its existence is waited for before it
    // is opened.
    ASSERT_TRUE(stationtest::waitFor([&] { return QFileInfo::exists(secret); }, 10000)) << qPrintable(secret);
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(secret);
    EXPECT_FALSE(file.readAll().contains("s3cret-42"));
    // For a file the test's user owns, Qt reports the owner's rights a second time as those of the
    // current user. The four flags together thus mean mode 0600; a right for the group or for
    // others would make the values differ.
    EXPECT_EQ(QFileInfo(secret).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // Searches the log from its very first line, not from `from`, and adds what the daemon printed
    // itself, so that no output of either start is left out.
    const QString logged = n.dump(0, QStringLiteral("s3cret-42")) + daemon->output();
    EXPECT_FALSE(logged.contains(QLatin1String("s3cret-42")));
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

// The trouble codes the trouble-code daemon lists as active.
QJsonArray activeCodes()
{
    bool ok = false;
    const QString out = busctl({QStringLiteral("--json=short"), QStringLiteral("call"), QStringLiteral("de.tolvik.Faultwarden"),
                                QStringLiteral("/"), QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("GetDTCs")},
                               &ok);
    // busctl's JSON has the reply's arguments in "data". When the call failed, `out` is an error
    // text that does not parse, and the result ends up as an empty array.
    const QJsonArray data = QJsonDocument::fromJson(out.toUtf8()).object().value(QLatin1String("data")).toArray();
    // The single argument is a string that holds JSON again, so it is parsed a second time to get
    // at "active_dtcs".
    return QJsonDocument::fromJson(data.at(0).toString().toUtf8()).object().value(QLatin1String("active_dtcs")).toArray();
}

TEST(Olvedo, AnUnreadableSetupRaisesErrorZeroAndTheNameIsStillTaken)
{
    Neighbours& n = Neighbours::get();
    const QString setup = station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
    const QString away = setup + QStringLiteral(".away");
    // The file is moved, not deleted: Neighbours::get() writes it only once for the binary, and
    // the tests that follow need it back.
    ASSERT_TRUE(QFile::rename(setup, away));
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-nosetup")));
    const int from = n.dlt->lineCount();
    auto daemon = startOlvedo();
    EXPECT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    EXPECT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] Could not initialize setup"), 10000, from));
    // The list holds the codes as JSON numbers, so in the failure message below 0x402000 appears
    // in decimal, as 4202496.
    EXPECT_TRUE(stationtest::waitFor([] { return activeCodes().contains(0x402000); }, 10000))
        << qPrintable(QJsonDocument(activeCodes()).toJson(QJsonDocument::Compact));
    // The system controller's settings still open the link.
    EXPECT_FALSE(n.csms.waitForLine(QStringLiteral("AUTH /ocpp/accept-60-nosetup"), 15000).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
    // Has to happen before the second start, which is to find a readable file and withdraw the
    // code.
    ASSERT_TRUE(QFile::rename(away, setup));
    // Set up the next time, the code is made passive.
    const int second = n.dlt->lineCount();
    // The code outlives the process that raised it, since the trouble-code daemon keeps it. It
    // takes this new run with a good setup to clear it.
    auto again = startOlvedo();
    EXPECT_TRUE(again->waitForBusName(kService, 15000));
    EXPECT_TRUE(stationtest::waitFor([] { return !activeCodes().contains(0x402000); }, 10000))
        << qPrintable(n.dump(second, QStringLiteral("rror")));
    EXPECT_EQ(again->terminate(SIGTERM), 0);
}

// The co-processor initialises after the daemon started, as at every start of a station: the
// setup waits for its identity and is judged on its announcement, so no code is raised; a
// setup file unreadable by then raises it.
TEST(Olvedo, ASetupWaitingForTheCoprocessorIsJudgedOnItsAnnouncement)
{
    Neighbours& n = Neighbours::get();
    const QString ican = QStringLiteral("de.Velmora.RPMsg.iCan");
    const QString setup = station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
    const QString away = setup + QStringLiteral(".away");
    // The unreadable round comes first and leaves the code active, so the readable round has
    // something to clear. In the other order the absence of the code could be left over from
    // before.
    for (const bool readable : {false, true}) {
        SCOPED_TRACE(readable ? "a readable setup file" : "an unreadable setup file");
        // Set before the daemon starts, so that it finds the co-processor not ready and has to
        // wait for the announcement.
        ASSERT_TRUE(n.peers.setProperty(ican, QStringLiteral("propIcanIsInitialized"), false));
        ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-latesetup")));
        auto daemon = startOlvedo();
        EXPECT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
        // Its lines come after the log daemon's note of its registration; an earlier daemon's
        // last lines may still be on their way when it starts.
        const QString registered = QStringLiteral("registered for PID %1").arg(daemon->pid());
        ASSERT_TRUE(n.waitLogged(registered, 10000));
        int from = 0;
        // The loop needs no bound, because the wait above has just found this line in the same
        // list. `from` then stands at this daemon's own registration.
        while (!n.dlt->lines().at(from).contains(registered))
            ++from;
        EXPECT_TRUE(n.waitLogged(QStringLiteral("[CSystemBasedSetup] Wait for ICAN"), 10000, from));
        EXPECT_TRUE(n.waitLogged(QStringLiteral("[OcppDaemon] Could not initialize setup"), 10000, from));
        // Moved only now, after the daemon has reported that it is waiting: the file was still
        // there at the start, so a code raised later comes from reading it at the announcement.
        if (!readable)
            ASSERT_TRUE(QFile::rename(setup, away));
        // The property is set before the signal is sent, so that a daemon reading it on the signal
        // already finds true. It also leaves the co-processor ready for the tests that follow.
        ASSERT_TRUE(n.peers.setProperty(ican, QStringLiteral("propIcanIsInitialized"), true));
        ASSERT_TRUE(n.peers.emitSignal(ican, QStringLiteral("sigiCANInitialized"), {}));
        EXPECT_TRUE(n.waitLogged(QStringLiteral("[CSystemBasedSetup] Initialized from ICAN"), 10000, from));
        // The error handler takes the requests in order: the verdict is the first one.
        const QString active = QStringLiteral("[cErrorHandler] going to set dtc active: 0");
        const QString passive = QStringLiteral("[cErrorHandler] going to set dtc passive: 0");
        EXPECT_TRUE(n.waitLogged(readable ? passive : active, 10000, from)) << qPrintable(n.dump(from, QStringLiteral("dtc")));
        // Requests are handled in order, so a wrong verdict given first would already be in the
        // log once the expected line has arrived; counting without a further wait is enough.
        EXPECT_EQ(n.logged(readable ? active : passive, from), 0) << qPrintable(n.dump(from, QStringLiteral("dtc")));
        // One condition for both rounds: with readable false the code must be in the list, with
        // readable true it must be gone.
        EXPECT_TRUE(stationtest::waitFor([&] { return activeCodes().contains(0x402000) != readable; }, 10000))
            << qPrintable(QJsonDocument(activeCodes()).toJson(QJsonDocument::Compact));
        EXPECT_EQ(daemon->terminate(SIGTERM), 0);
        if (!readable)
            ASSERT_TRUE(QFile::rename(away, setup));
    }
}

TEST(Olvedo, WithoutPersistencyItRetriesEachSecondAndStartsNothingElse)
{
    Neighbours& n = Neighbours::get();
    ASSERT_TRUE(n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), QStringLiteral("accept-60-nopers")));
    n.persistency->terminate(SIGTERM);
    // The daemon must not start while the old owner still holds the name, or it could register
    // there and never come to a retry.
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.tolvik.PMNG")); }, 5000));
    const int from = n.dlt->lineCount();
    auto daemon = startOlvedo();
    const QString retry = QStringLiteral("[OcppDaemon] Could not register with persistency, retry...");
    // At one attempt a second, three lines take two to three seconds; six seconds leave room for
    // the start of the process.
    EXPECT_TRUE(stationtest::waitFor([&] { return n.logged(retry, from) >= 3; }, 6000)) << qPrintable(daemon->output());
    EXPECT_FALSE(stationtest::busNameOwned(kService));
    int first = from;
    // Finds this run's first retry line. Counting "Initialized" from there leaves out late lines
    // of an earlier daemon, which may stand between `from` and this point.
    while (first < n.dlt->lines().size() && !n.dlt->lines().at(first).contains(retry))
        ++first;
    EXPECT_EQ(n.logged(QStringLiteral("[OcppDaemon] Initialized"), first), 0);
    // Needed by the tests that follow as well as by this one: the daemon still running is expected
    // to get through its start without being launched again.
    ASSERT_TRUE(n.startPersistency());
    EXPECT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    EXPECT_FALSE(n.csms.waitForLine(QStringLiteral("AUTH /ocpp/accept-60-nopers"), 15000).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

// A persistency daemon that takes every call and never answers one; counts the registrations.
class SilentPersistency : public QDBusVirtualObject
{
public:
    int registrations = 0;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // False leaves the message to QtDBus as not handled; only method calls are to be held
        // back.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // A delayed reply tells QtDBus not to answer on its own. Together with returning true the
        // call counts as handled, and the caller stays waiting; returning false would send it an
        // error at once.
        message.setDelayedReply(true);
        // The comparison adds 1 for a registration and 0 for any other call, which is left
        // unanswered too.
        registrations += message.member() == QLatin1String("registerToDB");
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }
};

// The start's registration with the persistency daemon comes after the framework's signal
// set-up, and the process object is published only once the constructor has returned: a
// SIGTERM while the registration waits ends the program at once.
TEST(Olvedo, ASigtermWhileTheStartWaitsForPersistencyEndsItAtOnce)
{
    Neighbours& n = Neighbours::get();
    n.persistency->terminate(SIGTERM);
    // The name has to be free before it is registered again below; while the real daemon held it,
    // registerService would fail.
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.tolvik.PMNG")); }, 5000));
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("olvedo-silent-persistency"));
    SilentPersistency silent;
    // The object is in place before the name is taken, so that a caller that sees the name appear
    // finds its call held, not refused for want of an object.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &silent));
    ASSERT_TRUE(bus.registerService(QStringLiteral("de.tolvik.PMNG")));
    auto daemon = startOlvedo();
    // Once a registration has arrived, the daemon is inside its unanswered call, which is the
    // moment the signal has to hit.
    EXPECT_TRUE(stationtest::waitFor([&] { return silent.registrations > 0; }, 15000)) << qPrintable(daemon->output());
    EXPECT_EQ(daemon->terminate(SIGTERM), 255) << qPrintable(daemon->output());
    // The leading line break makes sure that the message starts a line of its own. The text is
    // that of the immediate exit; the orderly one, seen in
    // BootsServesItsInterfaceAndStopsOnSigterm, must be missing.
    EXPECT_TRUE(daemon->output().contains(QLatin1String("\nSIGNAL 15, program will exit immediately\n")))
        << qPrintable(daemon->output());
    EXPECT_FALSE(daemon->output().contains(QLatin1String("request to close application")));
    // The name is given back first, because the real persistency daemon started below needs it.
    bus.unregisterService(QStringLiteral("de.tolvik.PMNG"));
    bus.unregisterObject(QStringLiteral("/"));
    ASSERT_TRUE(n.startPersistency());
}

} // namespace

#include "daemon_test.moc"

// UpdateFirmware through the system controller's update service (the stand-in plays its
// states): a location nobody listens at ends in DownloadFailed, a reachable one in Installed.
TEST(Olvedo, AFirmwareUpdateIsReportedUntilItEnds)
{
    Neighbours& n = Neighbours::get();
    const QString id = QStringLiteral("accept-60-firmware");
    auto daemon = connectedOlvedo(n, id);
    ASSERT_TRUE(daemon);
    const auto reports = [&] {
        QStringList found;
        for (const QString& l : n.csms.linesStartingWith(id + QLatin1Char(' ')))
            if (l.section(QLatin1Char(' '), 2).startsWith(QLatin1String("FIRMWARE ")))
                found << l.section(QLatin1Char(' '), 3);
        return found;
    };
    const struct
    {
        QString location;
        QStringList statuses;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:1/fw.bin"), {QStringLiteral("Downloading"), QStringLiteral("DownloadFailed")}},
        {QStringLiteral("http://127.0.0.1:%1/fw.bin").arg(n.port),
         {QStringLiteral("Downloading"), QStringLiteral("Downloaded"), QStringLiteral("Installing"),
          QStringLiteral("Installed")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        // The list keeps growing over both cases. The first adds two reports, so the second starts
        // at 2, waits for six in all and compares only those from index 2 on.
        const int before = reports().size();
        n.csms.write(QStringLiteral("CALL %1 UpdateFirmware {\"location\":\"%2\",\"retrieveDate\":\"2026-01-02T03:04:05Z\"}")
                         .arg(id, c.location)
                         .toUtf8());
        EXPECT_TRUE(stationtest::waitFor([&] { return reports().size() >= before + c.statuses.size(); }, 15000))
            << qPrintable(reports().join(' '));
        // Takes everything from `before` on, not just the expected number, so an additional report
        // that has already arrived fails the case.
        EXPECT_EQ(reports().mid(before), c.statuses);
    }
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty());
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}
