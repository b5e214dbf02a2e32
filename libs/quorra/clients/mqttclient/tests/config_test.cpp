// Set-up requests of the MQTT client service from the brand's feature list, and the client
// id taken from the co-processor's identification on a private bus.

#include "clients/branding/cBranding.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/mqttclient/CMqttClientServiceConfig.h"

#include "FakeICan.h"
#include "stationtest/LogCapture.h"

#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace lib_quorra::saltmarsh::mqtt_client_service;

// googletest finds this by argument-dependent lookup. QString lives in the global namespace, so
// the function has to stand there too; inside the unnamed namespace below it would not be found,
// and failures would not show the text in readable form.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {


// A brand whose features are set by the test; the files it reads at construction are those
// of the test's scratch root.
class FakeBranding : public cBranding
{
public:
    // value() rather than operator[], so asking for a feature that was not set adds no entry to
    // the map.
    bool checkFeature(eFeatures feature) override { return features.value(feature).enabled; }
    QString getFeatureValue(eFeatures feature) override { return features.value(feature).value; }
    void set(eFeatures feature, bool enabled, const QString& value) { features[feature] = {enabled, value}; }

    QMap<eFeatures, _FeatureData> features;
};

// A complete configuration that the tests change member by member. The port is text and the ping
// interval a number, as the reader demands, and both CA locations are set so that their precedence
// can be seen.
const char* const kConfig = R"({"MQTT_BrokerHost":"10.0.0.5","MQTT_BrokerPort":"1883",)"
                            R"("MQTT_CAFilePath":"/etc/ca.pem","MQTT_CAFolderPath":"/etc/ca/",)"
                            R"("MQTT_CertificateFilePath":"/etc/cert.pem","MQTT_PrivateKey":"pkcs11:object=mqtt",)"
                            R"("MQTT_UserName":"station","MQTT_Password":"s3cr3t","MQTT_PingIntervalInSeconds":30})";

// Gives kConfig with one member replaced. The new value is a piece of JSON, wrapped in an array so
// that a bare value can be parsed: "1883" becomes [1883] and yields a number, while "\"30\""
// becomes ["30"] and yields a text.
QString configWith(const char* key, const QString& valueJson)
{
    QJsonObject o = QJsonDocument::fromJson(kConfig).object();
    const QJsonDocument v = QJsonDocument::fromJson("[" + valueJson.toUtf8() + "]");
    // A piece that does not parse removes the member. An empty piece takes the other branch with
    // the same effect: it gives an empty array, whose first() is undefined, and inserting an
    // undefined value removes the key.
    if (v.isNull())
        o.remove(QLatin1String(key));
    else
        o.insert(QLatin1String(key), v.array().first());
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class MqttClientConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scratch root has to exist before the brand is constructed, because the constructor
        // already reads files. It is also declared first, so it is destroyed after the brand.
        root = std::make_unique<stationtest::ScratchRoot>();
        logLines = std::make_unique<stationtest::LogCapture>();
        branding = std::make_unique<FakeBranding>();
        branding->set(cBranding::MQTTClientService_Config, true, QString::fromUtf8(kConfig));
        // Drops what constructing the brand logged, so a test sees only the lines of its own
        // calls.
        logLines->take();
    }
    void TearDown() override { logLines.reset(); }

    // No QObject parent is passed, so the unique_ptr is the sole owner. A refused configuration
    // arrives as an empty pointer.
    std::unique_ptr<IMqttClientServiceConfig> make(const std::string& clientId = "station-1")
    {
        return std::unique_ptr<IMqttClientServiceConfig>(
            CMqttClientServiceConfig::PreFillFromBranding(branding.get(), clientId, nullptr));
    }

    std::unique_ptr<stationtest::ScratchRoot> root;
    std::unique_ptr<FakeBranding> branding;
    std::unique_ptr<stationtest::LogCapture> logLines;
};

TEST_F(MqttClientConfig, BuildsTheThreeRequestsFromTheFeatureValue)
{
    const auto config = make();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->BrokerUrl(), QStringLiteral("mqtt://10.0.0.5:1883"));
    // The CA file wins over the folder; user name and password are sent as they are set.
    EXPECT_EQ(config->TlsConfigurationRequestJson(),
              QStringLiteral(R"({"broker":"mqtt://10.0.0.5:1883","caFilePath":"/etc/ca.pem",)"
                             R"("certificateFilePath":"/etc/cert.pem","privateKey":"pkcs11:object=mqtt"})"));
    EXPECT_EQ(config->CredentialsRequestJson(),
              QStringLiteral(R"({"broker":"mqtt://10.0.0.5:1883","clientId":"station-1","password":"s3cr3t","username":"station"})"));
    EXPECT_EQ(config->ConnectToBrokerRequestJson(),
              QStringLiteral(R"({"broker":"mqtt://10.0.0.5:1883","pingIntervalInSeconds":30})"));

    const QStringList lines = logLines->take();
    // One line each for the configuration read, the broker URL, the three requests and the end of
    // construction. The checks below go by position, so an added log line breaks them.
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[CMqttClientServiceConfig] Read Configuration: {")));
    EXPECT_EQ(lines[1], QStringLiteral("[CMqttClientServiceConfig] brokerUrl -> mqtt://10.0.0.5:1883"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[CMqttClientServiceConfig] tlsConfigurationRequest JSON -> {")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("[CMqttClientServiceConfig] credentialsRequest JSON -> {")));
    // The member's name stays in the log; the next test makes sure that its value does not.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("\"password\":")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("[CMqttClientServiceConfig] connectToBrokerRequest JSON -> {")));
    EXPECT_EQ(lines[5], QStringLiteral("[CMqttClientServiceConfig] Constructed"));
}

TEST_F(MqttClientConfig, NoLogLineShowsThePassword)
{
    const QString good = QString::fromUtf8(kConfig);
    // The values fail at different stages, because each stage logs a text of its own. JSON parse
    // errors quote the last token read, which could carry the password: the cut text ends right
    // after its 6 characters, without the closing quote, and the last value has it without any
    // quotes.
    const QString values[] = {
        good,
        configWith("MQTT_BrokerPort", "1883"),              // type error after the configuration line
        configWith("MQTT_BrokerHost", "\"\""),              // check failure
        good.left(good.indexOf(QLatin1String("s3cr3t")) + 6), // cut inside the password: parse error
        QStringLiteral("{\"MQTT_Password\":\"s3cr3t\" oops}"),
        QStringLiteral("{\"MQTT_Password\":s3cr3t}"),
    };
    for (const QString& value : values) {
        branding->set(cBranding::MQTTClientService_Config, true, value);
        // Whether a configuration results does not matter here; only the log does.
        make();
        const QStringList lines = logLines->take();
        // Without this check a run that logged nothing would pass unnoticed.
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(QLatin1String("s3cr3t"))) << line.toStdString();
    }
}

TEST_F(MqttClientConfig, ChecksRunInOrderWithOneLineEach)
{
    const struct
    {
        const char* name;
        std::function<void(FakeBranding&)> arrange;
        std::string clientId;
        const char* line;
    } cases[] = {
        {"no id", [](FakeBranding&) {}, "", "[CMqttClientServiceConfig] Error Empty clientId"},
        {"dotted id", [](FakeBranding&) {}, "abc.def", "[CMqttClientServiceConfig] Error clientId contains '.' "},
        {"feature off", [](FakeBranding& b) { b.set(cBranding::MQTTClientService_Config, false, kConfig); }, "x",
         "[CMqttClientServiceConfig] Branding Feature MQTTClientService_Config Is Not Enabled"},
    };
    for (const auto& c : cases) {
        // A fresh brand for each case, since "feature off" changes it and must not affect other
        // cases.
        FakeBranding local;
        local.set(cBranding::MQTTClientService_Config, true, kConfig);
        c.arrange(local);
        logLines->take();
        EXPECT_EQ(CMqttClientServiceConfig::PreFillFromBranding(&local, c.clientId, nullptr), nullptr) << c.name;
        // Comparing the whole list shows that the call stops at its first failed check and that
        // the "Read Configuration" line has not been logged by then. The trailing blank in the
        // line for the dotted id is part of the text.
        EXPECT_EQ(logLines->take(), QStringList{QString::fromLatin1(c.line)}) << c.name;
    }
    // The client id is empty as well, yet only the brand is reported: that check comes first.
    EXPECT_EQ(CMqttClientServiceConfig::PreFillFromBranding(nullptr, "", nullptr), nullptr);
    EXPECT_EQ(logLines->take(), QStringList{"[CMqttClientServiceConfig] Branding is Nullptr"});
}

struct ValueCase
{
    // Becomes part of the test's name through the generator at the end of the suite, so it may
    // hold only letters, digits and underscores and has to be unique.
    const char* name;
    const char* key;
    const char* valueJson; // "" removes the member
    const char* lastLine;  // the failure line, or null when a configuration results
};

class MqttClientConfigValues : public MqttClientConfig, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P(MqttClientConfigValues, RefusesIncompleteConfigurations)
{
    const ValueCase& c = GetParam();
    branding->set(cBranding::MQTTClientService_Config, true, configWith(c.key, QString::fromLatin1(c.valueJson)));
    const auto config = make();
    const QStringList lines = logLines->take();
    if (!c.lastLine) {
        EXPECT_NE(config, nullptr);
        return;
    }
    EXPECT_EQ(config, nullptr);
    // The configuration line and one failure line: reading stops at the first error.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // Only the start is compared, since the library's own wording follows the exception's id.
    EXPECT_TRUE(lines.last().startsWith(QString::fromLatin1(c.lastLine))) << lines.last().toStdString();
}

// The port is read as text, so the number 1883 is refused with type_error 302, just as the text
// "30" is for the interval. A host or port may be non-empty and still make no URL: "my host"
// passes the check for emptiness and fails only when the address is put together. An interval of 0
// gives a configuration here, although the scripted service in client_test.cpp refuses to connect
// with it.
INSTANTIATE_TEST_SUITE_P(
    Members, MqttClientConfigValues,
    ::testing::Values(
        ValueCase{"portAsNumber", "MQTT_BrokerPort", "1883", "[CMqttClientServiceConfig] Nlohman Json Error: [json.exception.type_error.302]"},
        ValueCase{"pingMissing", "MQTT_PingIntervalInSeconds", "", "[CMqttClientServiceConfig] Nlohman Json Error: [json.exception.out_of_range.403]"},
        ValueCase{"pingAsText", "MQTT_PingIntervalInSeconds", "\"30\"", "[CMqttClientServiceConfig] Nlohman Json Error: [json.exception.type_error.302]"},
        ValueCase{"hostEmpty", "MQTT_BrokerHost", "\"\"", "[CMqttClientServiceConfig] Error Branding Config mqtt_client_service_BrokerHost Is Empty"},
        ValueCase{"portEmpty", "MQTT_BrokerPort", "\"\"", "[CMqttClientServiceConfig] Error Branding Config mqtt_client_service_BrokerPort Is Empty"},
        ValueCase{"certificateEmpty", "MQTT_CertificateFilePath", "\"\"", "[CMqttClientServiceConfig] Error Branding Config mqtt_client_service_CertificateFilePath Is Empty"},
        ValueCase{"keyEmpty", "MQTT_PrivateKey", "\"\"", "[CMqttClientServiceConfig] Error Branding Config mqtt_client_service_PrivateKey Is Empty"},
        ValueCase{"hostNoUrlCanHold", "MQTT_BrokerHost", "\"my host\"", "[CMqttClientServiceConfig] Error Branding Config broker address is not a valid URL: mqtt://my host:1883"},
        ValueCase{"portNoUrlCanHold", "MQTT_BrokerPort", "\"18x3\"", "[CMqttClientServiceConfig] Error Branding Config broker address is not a valid URL: mqtt://10.0.0.5:18x3"},
        ValueCase{"userEmptyIsFine", "MQTT_UserName", "\"\"", nullptr},
        ValueCase{"pingZeroIsNotExamined", "MQTT_PingIntervalInSeconds", "0", nullptr}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST_F(MqttClientConfig, NotJsonIsLoggedWithoutItsText)
{
    branding->set(cBranding::MQTTClientService_Config, true, QStringLiteral("not json at all"));
    EXPECT_EQ(make(), nullptr);
    const QStringList lines = logLines->take();
    ASSERT_EQ(lines.size(), 2);
    // Compared for equality, so the line must end after the colon and not repeat the text that
    // could not be parsed.
    EXPECT_EQ(lines[0], QStringLiteral("[CMqttClientServiceConfig] Read Configuration: "));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[CMqttClientServiceConfig] Nlohman Json Error: [json.exception.parse_error")));
}

TEST_F(MqttClientConfig, CaFolderOnlyWithoutCaFileAndBothEmptyIsRefused)
{
    // The folder is still set, so it takes the place of the empty file.
    QString value = configWith("MQTT_CAFilePath", "\"\"");
    branding->set(cBranding::MQTTClientService_Config, true, value);
    auto config = make();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->TlsConfigurationRequestJson().contains(QStringLiteral(R"("caFolderPath":"/etc/ca/")")));
    EXPECT_FALSE(config->TlsConfigurationRequestJson().contains(QStringLiteral("caFilePath")));

    // Starts from the value whose CA file is already empty, so clearing the folder leaves neither.
    // A null QString is stored as an empty JSON text, not as JSON null.
    QJsonObject both = QJsonDocument::fromJson(value.toUtf8()).object();
    both.insert(QStringLiteral("MQTT_CAFolderPath"), QString());
    both.insert(QStringLiteral("MQTT_UserName"), QString());
    both.insert(QStringLiteral("MQTT_Password"), QString());
    branding->set(cBranding::MQTTClientService_Config, true, QJsonDocument(both).toJson());
    logLines->take();
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(logLines->take().last(), QStringLiteral("[CMqttClientServiceConfig] Error Branding Config mqtt_client_service_CAFilePath and MQTT_CAFolderPath Is Empty"));

    // The folder is back, while user name and password stay empty. The credentials then leave out
    // both members instead of sending empty texts.
    both.insert(QStringLiteral("MQTT_CAFolderPath"), QStringLiteral("/etc/ca/"));
    branding->set(cBranding::MQTTClientService_Config, true, QJsonDocument(both).toJson());
    config = make();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->CredentialsRequestJson(), QStringLiteral(R"({"broker":"mqtt://10.0.0.5:1883","clientId":"station-1"})"));
}

TEST_F(MqttClientConfig, ParentOwnsTheConfiguration)
{
    QObject parent;
    auto* config = CMqttClientServiceConfig::PreFillFromBranding(branding.get(), "id", &parent);
    ASSERT_NE(config, nullptr);
    // The interface pointer is not used as a QObject directly; the dynamic_cast crosses over to
    // the object's QObject side to reach its parent.
    EXPECT_EQ(dynamic_cast<QObject*>(config)->parent(), &parent);
    logLines->take();
    // Deleting a child by hand is allowed: QObject takes it off the parent's list, so the parent
    // does not delete it a second time.
    delete config;
    EXPECT_EQ(logLines->take(), QStringList{"[CMqttClientServiceConfig] Destructed"});
    EXPECT_TRUE(parent.children().isEmpty());
}

// ---- the iCAN form ----

class MqttClientConfigICan : public MqttClientConfig
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        // The fake answers from its own thread: the set-up's property read blocks this one.
        thread = new QThread();
        thread->start();
        // Created without a parent, because moveToThread() refuses an object that has one.
        fake = new FakeICan();
        fake->moveToThread(thread);
        QDBusConnection service = station::connectPrivateBus(QStringLiteral("fake-ican"));
        // The object is registered before the service name, so whoever finds the name on the bus
        // finds the object as well.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/iCanController"), fake, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(service.registerService(QStringLiteral("de.Velmora.RPMessage")));
    }
    static void TearDownTestSuite()
    {
        // The order matters: first the bus connection goes, so no further call comes in, then the
        // thread is stopped and awaited. Only then can the fake be deleted from this thread, as
        // its own no longer runs.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-ican"));
        thread->quit();
        thread->wait();
        delete fake;
        delete thread;
    }

    void SetUp() override
    {
        MqttClientConfig::SetUp();
        // The process-wide brand may still hold the format of an earlier test; deleting it makes
        // the next user read the feature list of this test's scratch root.
        delete cBranding::instance().data();
        logLines->take();
    }
    void TearDown() override
    {
        // Done before the base class tears down, so no brand built from this scratch root is left
        // to a later test.
        delete cBranding::instance().data();
        MqttClientConfig::TearDown();
    }

    // The process-wide brand (which holds the format) reads the scratch root's feature list.
    void useFormat(const char* format)
    {
        delete cBranding::instance().data();
        // A failed ASSERT here leaves only this helper; the test itself goes on.
        ASSERT_TRUE(root->makeDir("/media/persistence/config/branding"));
        // A null format writes an empty list, that is, a brand without this feature. The format is
        // pasted in without escaping, so it must not contain quotes or backslashes.
        const QByteArray list = format ? QByteArray(R"([{"feature":"V2G_EVSE_ID_Format","enabled":true,"value":")") + format + "\"}]"
                                       : QByteArray("[]");
        ASSERT_TRUE(root->writeFile("/media/persistence/config/branding/featurelist.json", list));
    }

    // Runs the identification through the whole iCAN path and gives the client id as it would be
    // sent, or "<null>" when no configuration results.
    QString clientIdFor(const QString& identification)
    {
        fake->setIdentification(identification);
        iCanDbusInterface proxy(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"),
                                station::connectPrivateBus(QStringLiteral("config-test")));
        // Clears the log just before the call, so afterwards a test can look at its last line for
        // the reason of a refusal.
        logLines->take();
        const std::unique_ptr<IMqttClientServiceConfig> config(
            CMqttClientServiceConfig::PreFillFromBranding(branding.get(), &proxy, nullptr));
        if (!config)
            return QStringLiteral("<null>");
        // The id is taken from the finished credentials request, so the test covers what goes into
        // the message.
        const QJsonObject credentials = QJsonDocument::fromJson(config->CredentialsRequestJson().toUtf8()).object();
        return credentials.value(QStringLiteral("clientId")).toString();
    }

    static QThread* thread;
    static FakeICan* fake;
};

QThread* MqttClientConfigICan::thread = nullptr;
FakeICan* MqttClientConfigICan::fake = nullptr;

TEST_F(MqttClientConfigICan, IdentificationBecomesTheClientId)
{
    useFormat(nullptr);
    EXPECT_EQ(clientIdFor(QStringLiteral("123")), QStringLiteral("123"));
    // Refused when given directly, accepted through the iCAN form.
    EXPECT_EQ(clientIdFor(QStringLiteral("abc.def")), QStringLiteral("abc_def"));
    // An empty identification is refused before any id is made of it, with a line of its own that
    // differs from the one for an empty client id.
    EXPECT_EQ(clientIdFor(QString()), QStringLiteral("<null>"));
    EXPECT_EQ(logLines->take().last(),
              QStringLiteral("[CMqttClientServiceConfig] Error Reading Empty Dbus Property propEepSysKoramIdentification"));
}

TEST_F(MqttClientConfigICan, FormatOfTheBrandIsApplied)
{
    // "123" is put in place of %1 and gives "PRE_123"; an identification that already carries the
    // prefix is left as it is and does not become "PRE_PRE_123".
    useFormat("PRE_%1");
    EXPECT_EQ(clientIdFor(QStringLiteral("123")), QStringLiteral("PRE_123"));
    EXPECT_EQ(clientIdFor(QStringLiteral("PRE_123")), QStringLiteral("PRE_123"));
    // Without an identification there is no id, whatever the format.
    EXPECT_EQ(clientIdFor(QString()), QStringLiteral("<null>"));

    // The results fit a search for the format's text without its %1, here "AB". "A123B" does not
    // contain "AB" and is wrapped once more into "AA123BB", though it looks formatted already;
    // "xABx" does contain it and stays unchanged.
    useFormat("A%1B");
    EXPECT_EQ(clientIdFor(QStringLiteral("A123B")), QStringLiteral("AA123BB"));
    EXPECT_EQ(clientIdFor(QStringLiteral("xABx")), QStringLiteral("xABx"));

    // A dot in the identification is replaced, but one that comes from the format is not: "DE.123"
    // reaches the check of the plain form and is refused there.
    useFormat("DE.%1");
    EXPECT_EQ(clientIdFor(QStringLiteral("123")), QStringLiteral("<null>"));
    EXPECT_EQ(logLines->take().last(), QStringLiteral("[CMqttClientServiceConfig] Error clientId contains '.' "));
}

TEST_F(MqttClientConfigICan, MissingOrAbsentProxy)
{
    // The cast chooses the iCAN overload; a bare nullptr would also convert to the std::string of
    // the other one.
    EXPECT_EQ(CMqttClientServiceConfig::PreFillFromBranding(branding.get(), static_cast<iCanDbusInterface*>(nullptr), nullptr),
              nullptr);
    EXPECT_EQ(logLines->take(), QStringList{"[CMqttClientServiceConfig] ICanDbusInterface is Nullptr"});

    // No co-processor daemon under that name.
    iCanDbusInterface nobody(QStringLiteral("de.Velmora.Nobody"), QStringLiteral("/iCanController"),
                             station::connectPrivateBus(QStringLiteral("config-test")));
    logLines->take();
    // The proxy exists but has no service behind it, which is reported differently from a null
    // pointer and before any property is read.
    EXPECT_EQ(CMqttClientServiceConfig::PreFillFromBranding(branding.get(), &nobody, nullptr), nullptr);
    EXPECT_EQ(logLines->take(), QStringList{"[CMqttClientServiceConfig] ICanDbusInterface is Not Valid Interface"});
}

} // namespace

