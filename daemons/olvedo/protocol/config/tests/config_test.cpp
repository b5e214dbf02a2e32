// The configuration keys against an in-memory persistency client: every row of the key table,
// the change rules, change notices and stores, the customer key file and the stored records.
#include "config/CChargePointConfiguration.h"
#include "config/KeyTable.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include "MemoryVault.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

// The printer has to be in QString's own namespace, where googletest finds it by
// argument-dependent lookup. Without it a failed comparison would not show the text in readable
// form.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using ocpp::CChargePointConfiguration;
using ocpp::type::ConfigurationStatus;
using olvedotest::MemoryVault;

// Spies on every signal of the configuration, by name.
class Signals
{
public:
    // Finds the signals through the meta-object, so a new signal of the class is watched without a
    // change here. The spies are keyed by name without parameters, so signal names have to be
    // unique.
    explicit Signals(CChargePointConfiguration& config)
    {
        const QMetaObject& meta = CChargePointConfiguration::staticMetaObject;
        // Starting at methodOffset leaves out the signals inherited from the base classes, such as
        // destroyed.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // The leading "2" is the mark that the SIGNAL macro puts before a signature;
            // QSignalSpy expects it in its text form.
            if (method.methodType() == QMetaMethod::Signal)
                m_spies[method.name()] = std::make_unique<QSignalSpy>(&config, "2" + method.methodSignature());
        }
    }
    // Lists names, not counts: a signal emitted twice appears once. The names come in the map's
    // byte order and not in the order of emission.
    QStringList fired() const
    {
        QStringList names;
        for (const auto& spy : m_spies) {
            if (!spy.second->isEmpty())
                names << QString::fromLatin1(spy.first);
        }
        return names;
    }
    // Uses at, so a misspelled signal name throws instead of creating an empty entry that would be
    // dereferenced.
    QSignalSpy& operator[](const char* name) { return *m_spies.at(name); }
    // Forgets the recorded emissions but keeps the spies connected, so a test can start a new
    // phase with the same object.
    void clear()
    {
        for (auto& spy : m_spies)
            spy.second->clear();
    }

private:
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> m_spies;
};

// The table is process-wide: every test starts from the built-in flags.
class OlvedoConfig : public ::testing::Test
{
protected:
    // The first test to run, whichever it is, records the flags before its body can change them;
    // the later ones write that record back. This undoes the flags set by the customer file test
    // and by the row test, so the tests can run in any order.
    void SetUp() override
    {
        // Static, because googletest makes a new fixture object for each test and the record has
        // to outlive them all.
        static std::vector<bool> builtIn;
        ocpp::config::KeyRow* rows = ocpp::config::keyRows();
        if (builtIn.empty()) {
            for (int i = 0; i < ocpp::kConfigurationKeyCount; ++i)
                builtIn.push_back(rows[i].info.enabled);
        }
        for (int i = 0; i < ocpp::kConfigurationKeyCount; ++i)
            rows[i].info.enabled = builtIn[size_t(i)];
        // The configuration is made after the flags are restored and starts on a vault that is
        // empty for this test.
        config = std::make_unique<CChargePointConfiguration>(&vault);
    }

    ConfigurationStatus change(const QString& key, const QString& value)
    {
        // Starts with a status that no test here expects, so a call that left it unset would show
        // up as a mismatch.
        ConfigurationStatus status = ConfigurationStatus::RebootRequired;
        config->ChangeConfiguration({key, value}, status);
        return status;
    }
    QString valueOf(const QString& key)
    {
        ocpp::type::KeyValue keyValue;
        EXPECT_TRUE(config->GetKeyValue(key, keyValue)) << key.toStdString();
        return keyValue.value;
    }

    // Declared before config, so it is destroyed after it: the configuration holds a pointer to
    // this vault.
    MemoryVault vault;
    std::unique_ptr<CChargePointConfiguration> config;
};

// The expected behaviour of one key, written down apart from the key table, so that a slip in the
// table is not simply copied into the expectation.
struct Row
{
    const char* name;
    const char* defaultText;
    char json; // 'b' bool, 'n' number, 's' string
    const char* accepted; // a text change that is taken, or none
    const char* refused;  // one that is not, or none
    const char* signal;   // what an accepted change emits
};

// In the same order as the key table, position by position. Read-only keys have no accepted text,
// and ISO15118PnCExtension has no refused one. An accepted text must differ from the default, as
// the test counts a store for it. Several texts sit on a limit: ConnectionTimeOut allows 15 to
// 180, so "180" is taken and "14" is not.
const Row kRows[] = {
    {"AllowOfflineTxForUnknownId", "false", 'b', "TRUE", "yes", ""},
    {"AuthorizationCacheEnabled", "true", 'b', "false", "1", ""},
    {"AuthorizeRemoteTxRequests", "true", 'b', "False", "", ""},
    {"BlinkRepeat", "3", 'n', " -4 ", "x", ""},
    {"ClockAlignedDataInterval", "900", 'n', "0", "9.5", ""},
    {"ConnectionTimeOut", "45", 'n', "180", "14", "sigVehicleConnectionTimeoutChanged"},
    {"ConnectorPhaseRotation", "0.Unknown", 's', "0.RST", "1.RST", ""},
    {"ConnectorPhaseRotationMaxLength", "1", 'n', nullptr, "1", ""},
    {"GetConfigurationMaxKeys", "100", 'n', nullptr, "50", ""},
    {"HeartbeatInterval", "60", 'n', "300", "5m", ""},
    {"LocalAuthorizeOffline", "true", 'b', "false", "", ""},
    {"LocalPreAuthorize", "true", 'b', "false", "no", ""},
    {"MaxEnergyOnInvalidId", "0", 'n', "100", "", ""},
    {"MeterValuesAlignedData", "Energy.Active.Import.Register", 's', "voltage, SoC", "RPM", ""},
    {"MeterValuesAlignedDataMaxLength", "22", 'n', nullptr, "1", ""},
    {"MeterValuesSampledData", "Energy.Active.Import.Register, Energy.Active.Export.Register, SoC, Current.Import, Current.Export, Voltage, Temperature, Frequency, Current.Offered, Power.Offered, Power.Active.Import", 's', "current.import.L1, Current.Import.L2, Voltage", "Current.Import.L4", ""},
    {"MeterValuesSampledDataMaxLength", "66", 'n', nullptr, "1", ""},
    {"MeterValueSampleInterval", "60", 'n', "0", "-1", ""},
    {"MinimumStatusDuration", "1", 'n', "5", "a", ""},
    {"NumberOfConnectors", "1", 'n', nullptr, "2", ""},
    {"ResetRetries", "3", 'n', "1", "", ""},
    {"StopTransactionOnEVSideDisconnect", "true", 'b', "false", "", ""},
    {"StopTransactionOnInvalidId", "true", 'b', "false", "", ""},
    {"StopTxnAlignedData", "Energy.Active.Import.Register, SoC, Current.Import, Voltage, Temperature, Frequency", 's', "", "Energy.Reactive.Import.Register", ""},
    {"StopTxnAlignedDataMaxLength", "22", 'n', nullptr, "1", ""},
    {"StopTxnSampledData", "Energy.Active.Import.Register, SoC, Current.Import, Voltage, Temperature, Frequency", 's', "Power.Active.Export", "Power.Factor", ""},
    {"StopTxnSampledDataMaxLength", "66", 'n', nullptr, "1", ""},
    {"SupportedFeatureProfiles", "Core, FirmwareManagement, LocalAuthListManagement, Reservation, SmartCharging, RemoteTrigger", 's', nullptr, "Core", ""},
    {"SupportedFeatureProfilesMaxLength", "6", 'n', nullptr, "1", ""},
    {"TransactionMessageAttempts", "3", 'n', "5", "", "sigTransactionMessageAttemptsConfig"},
    {"TransactionMessageRetryInterval", "10", 'n', "20", "", "sigTransactionMessageRetryIntervalConfig"},
    {"UnlockConnectorOnEVSideDisconnect", "false", 'b', "true", "", ""},
    {"WebSocketPingInterval", "10", 'n', "0", "", ""},
    {"LocalAuthListEnabled", "true", 'b', "false", "", ""},
    {"LocalAuthListMaxLength", "100", 'n', nullptr, "1", ""},
    {"SendLocalListMaxLength", "100", 'n', nullptr, "1", ""},
    {"ReserveConnectorZeroSupported", "false", 'b', nullptr, "true", ""},
    {"ChargeProfileMaxStackLevel", "10", 'n', nullptr, "1", ""},
    {"ChargingScheduleAllowedChargingRateUnit", "Power", 's', nullptr, "Current", ""},
    {"ChargingScheduleMaxPeriods", "128", 'n', nullptr, "1", ""},
    {"ConnectorSwitch3to1PhaseSupported", "false", 'b', nullptr, "true", ""},
    {"MaxChargingProfilesInstalled", "1000", 'n', nullptr, "1", ""},
    {"CentralContractValidationAllowed", "false", 'b', "true", "", ""},
    {"CertificateSignedMaxChainSize", "5600", 'n', nullptr, "1", ""},
    {"CertSigningWaitMinimum", "0", 'n', "30", "", ""},
    {"CertSigningRepeatTimes", "0", 'n', "2", "", ""},
    {"CertificateStoreMaxLength", "1", 'n', nullptr, "2", ""},
    {"ContractValidationOffline", "true", 'b', "false", "", ""},
    {"ISO15118PnCEnabled", "true", 'b', "false", "", "sigISO15118PnC"},
    {"ISO15118PnCExtension", "org.openchargealliance.iso15118pnc", 's', "ISO15118", nullptr, ""},
    {"evse_publickey_01", "", 's', nullptr, "key", ""},
    {"UserMaxCurrentSelection", "0", 'n', "16", "", "sigUserMaxCurrentSelection"},
    {"NetSelection", "0", 'n', nullptr, "1", ""},
    {"CurrentSelection", "0", 'n', nullptr, "1", ""},
    {"CountryCode", "DE", 's', "FR", "DE", "sigCurrentContry"},
    {"IsOnboarding", "true", 'b', "False", "true", "sigIsOnboarding"},
    {"PowerSavingEnabled", "true", 'b', "false", "", "sigPowerSaving"},
    {"AccessMode", "3", 'n', "1", "0", "sigAccessMode"},
    {"OcppCSMSUrl", "", 's', nullptr, "ws://x", ""},
    {"SocketLockConfig", "2", 'n', "1", "3", "sigSocketLockConfig"},
    {"PeriodicMeasurementsEnabled", "false", 'b', "true", "maybe", ""},
    {"PeriodicMeasurementsInterval", "1", 'n', "10", "361", ""},
    {"EichrechtEnabled", "false", 'b', nullptr, "true", ""},
    {"PVChargingMode", "0", 'n', "2", "3", "sigPVChargingMode"},
    {"ConnectorEvseIds", "", 's', "DE*ABC*E1", " , ", "sigConnectorEvseIds"},
    {"SeccLeafSubjectCommonName", "", 's', "DEABCE12345678901234567890123456789012345", "DEABCE123", ""},
    {"SeccLeafSubjectCountry", "", 's', "DE", "D", "sigSeccLeafSubjectCountryChanged"},
    {"NetworkConfigurationPriority", "{0, 1, 2, 3}", 's', "{1, 2, 3}", "{1, 1}", "sigNetworkConfigurationPriority"},
    {"SeccLeafSubjectOrganization", "", 's', "Org", "", "sigSeccLeafSubjectOrganizationChanged"},
    {"AutoDownloadEnabled", "false", 'b', "true", "", "sigAutoDownloadEnabledChanged"},
    {"AutoUpdateEnabled", "false", 'b', "true", "", "sigAutoUpdateEnabledChanged"},
    {"EVConnected", "false", 'b', "true", "x", ""},
    {"MeterValuesStartFromZero", "false", 'b', "true", "", "sigMeterValuesStartFromZero"},
};

// Takes each key through its default, its JSON type, a refused change and an accepted one. The
// refused change has to come first: CountryCode refuses "DE" only while it is "DE", and
// IsOnboarding cannot return to "true" once it is "false".
TEST_F(OlvedoConfig, EveryRowDefaultsChangesAndNotifiesAsTabled)
{
    ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), size_t(ocpp::kConfigurationKeyCount));
    for (int i = 0; i < ocpp::kConfigurationKeyCount; ++i) {
        const Row& row = kRows[i];
        const QString name = QString::fromLatin1(row.name);
        ocpp::config::KeyRow& key = ocpp::config::keyRows()[i];
        // Stops at the first name out of place, since from there on each key would be checked
        // against another key's expectations.
        ASSERT_EQ(name, QLatin1String(key.info.name)) << "row order";
        const int id = key.info.id;
        EXPECT_EQ(config->GetValueText(id), QString::fromLatin1(row.defaultText)) << row.name;
        const QJsonValue json = config->GetValue(id);
        // Only the type is checked here. The list kinds count as strings:
        // NetworkConfigurationPriority gives one text and not a JSON array.
        EXPECT_TRUE(row.json == 'b' ? json.isBool() : row.json == 'n' ? json.isDouble() : json.isString()) << row.name;

        // New spies for each row, so the signals of earlier rows do not count towards this one.
        Signals spies(*config);
        const int storesBefore = vault.stores;
        if (!key.info.enabled) {
            // A hidden key must refuse the change through its flag; the same text is tried again
            // below with the key shown.
            EXPECT_FALSE(config->SetValueFromText(id, QString::fromLatin1(row.refused), true)) << row.name;
            // Writes to the process-wide table; SetUp puts the flag back before the next test.
            key.info.enabled = true; // shown for the rest of the row
        }
        if (row.refused) {
            // A refusal must leave no trace: the value, the signals and the store count are each
            // compared with their state before the call.
            const QString before = config->GetValueText(id);
            EXPECT_FALSE(config->SetValueFromText(id, QString::fromLatin1(row.refused), true)) << row.name;
            EXPECT_EQ(config->GetValueText(id), before) << row.name;
            EXPECT_TRUE(spies.fired().isEmpty()) << row.name;
            EXPECT_EQ(vault.stores, storesBefore) << row.name;
        }
        if (row.accepted) {
            EXPECT_TRUE(config->SetValueFromText(id, QString::fromLatin1(row.accepted), true)) << row.name;
            // The list must match exactly, so a second, unexpected signal fails as well as a
            // missing one.
            EXPECT_EQ(spies.fired(), *row.signal ? QStringList{QString::fromLatin1(row.signal)} : QStringList()) << row.name;
            // Notifying and storing are independent: ISO15118PnCEnabled emits a signal but is not
            // persistent, while HeartbeatInterval is stored without a signal.
            EXPECT_EQ(vault.stores, storesBefore + (key.info.persistent ? 1 : 0)) << row.name;
        }
    }
    // The ids run from 0 to 72, so 73 and -1 are the nearest ones outside and give a null value.
    EXPECT_TRUE(config->GetValue(73).isNull());
    EXPECT_TRUE(config->GetValue(-1).isNull());
}

TEST_F(OlvedoConfig, GetConfigurationAnswersEnabledKeysInRowOrderAndNamesAsAsked)
{
    ocpp::GetConfiguration_Conf conf;
    config->GetConfiguration({}, conf);
    // The table has 73 rows, of which PeriodicMeasurementsEnabled, PeriodicMeasurementsInterval
    // and EVConnected are hidden, which leaves 70.
    ASSERT_EQ(conf.configurationKey.size(), 70);
    EXPECT_EQ(conf.configurationKey.first().key, "AllowOfflineTxForUnknownId");
    EXPECT_EQ(conf.configurationKey.at(60).key, "EichrechtEnabled"); // the two hidden keys before it left out
    EXPECT_EQ(conf.configurationKey.last().key, "MeterValuesStartFromZero");
    EXPECT_TRUE(conf.unknownKey.isEmpty());

    // conf still holds the 70 entries of the first call, so a size of 1 also shows that an answer
    // replaces the old contents. The hidden EVConnected is reported as unknown, just like a name
    // that does not exist.
    config->GetConfiguration({"heartbeatinterval", "NoSuchKey", "EVConnected"}, conf);
    ASSERT_EQ(conf.configurationKey.size(), 1);
    EXPECT_EQ(conf.configurationKey.at(0).key, "heartbeatinterval");
    EXPECT_EQ(conf.configurationKey.at(0).value, "60");
    EXPECT_EQ(conf.unknownKey, (QStringList{"NoSuchKey", "EVConnected"}));
    // QJsonObject keeps its members sorted by name, so the compact text is stable and can be
    // compared as a whole.
    EXPECT_EQ(QJsonDocument(conf.toJson()).toJson(QJsonDocument::Compact),
              R"({"configurationKey":[{"key":"heartbeatinterval","readonly":false,"value":"60"}],"unknownKey":["NoSuchKey","EVConnected"]})");

    ocpp::GetConfiguration_Conf none;
    // With both lists empty, neither member is written.
    EXPECT_EQ(QJsonDocument(none.toJson()).toJson(QJsonDocument::Compact), "{}");
    // Every row, hidden ones too, in the D-Bus property's text; empty values have no "value".
    const QJsonArray all = QJsonDocument::fromJson(config->KeyValuesToText().toUtf8()).array();
    ASSERT_EQ(all.size(), 73);
    // OcppCSMSUrl is at row position 58 although its id is 62. Comparing the whole object proves
    // that "value" is absent and not just empty.
    EXPECT_EQ(all.at(58).toObject(), (QJsonObject{{"key", "OcppCSMSUrl"}, {"readonly", true}}));
}

// The cases run in order on one configuration, so each starts from what the earlier ones left
// behind. IsOnboarding, for instance, must refuse "true" before the next case turns it off for
// good.
TEST_F(OlvedoConfig, ChangeConfigurationStatuses)
{
    const struct
    {
        const char* key;
        const char* value;
        ConfigurationStatus status;
        // The text read back after the call, or null to skip that check, as for NoSuchKey, which
        // has no value to read. It can differ from the text sent: "0.rst" reads back as "0.RST".
        const char* after;
    } cases[] = {
        {"NoSuchKey", "1", ConfigurationStatus::NotSupported, nullptr},
        {"GetConfigurationMaxKeys", "50", ConfigurationStatus::Rejected, "100"},
        {"ConnectionTimeOut", "14", ConfigurationStatus::Rejected, "45"},
        {"connectiontimeout", "180", ConfigurationStatus::Accepted, "180"},
        {"IsOnboarding", "true", ConfigurationStatus::Rejected, "true"},
        {"IsOnboarding", "fALSE", ConfigurationStatus::Accepted, "false"},
        {"CountryCode", "DE", ConfigurationStatus::Rejected, "DE"},
        {"AccessMode", "0", ConfigurationStatus::Rejected, "3"},
        {"EVConnected", "true", ConfigurationStatus::Rejected, nullptr},
        {"NetworkConfigurationPriority", "{1, 1}", ConfigurationStatus::Rejected, "{0, 1, 2, 3}"},
        {"NetworkConfigurationPriority", "{1, 2, 3, 1}", ConfigurationStatus::Rejected, "{0, 1, 2, 3}"},
        {"NetworkConfigurationPriority", "{0}", ConfigurationStatus::Rejected, "{0, 1, 2, 3}"},
        {"NetworkConfigurationPriority", "{1, x, 2}", ConfigurationStatus::Accepted, "{1, 2}"},
        {"NetworkConfigurationPriority", "{1, 2, 3}", ConfigurationStatus::Accepted, "{1, 2, 3}"},
        {"NetworkConfigurationPriority", "{}", ConfigurationStatus::Accepted, "{}"},
        {"MeterValuesSampledData", "current.import.L1, Current.Import.L2, Voltage", ConfigurationStatus::Accepted,
         "Current.Import.L1, Current.Import.L2, Voltage"},
        // A phase named twice is kept once: twice it would be sampled twice in every meter value.
        {"MeterValuesSampledData", "Current.Import.L1, current.import.l1, Voltage", ConfigurationStatus::Accepted,
         "Current.Import.L1, Voltage"},
        {"MeterValuesSampledData", "Energy.Reactive.Import.Register", ConfigurationStatus::Rejected, nullptr},
        {"MeterValuesSampledData", "Current.Import.L4", ConfigurationStatus::Rejected, nullptr},
        {"ConnectorPhaseRotation", "1.RST", ConfigurationStatus::Rejected, "0.Unknown"},
        {"ConnectorPhaseRotation", "0.rst", ConfigurationStatus::Accepted, "0.RST"},
        {"ISO15118PnCExtension", "ISO15118", ConfigurationStatus::Accepted, "iso15118"},
        {"ISO15118PnCExtension", "other", ConfigurationStatus::Accepted, ""},
        {"SeccLeafSubjectCountry", "D", ConfigurationStatus::Rejected, ""},
        {"SeccLeafSubjectCommonName", "xx DEABCE12345678901234567890123456789012345", ConfigurationStatus::Accepted,
         "xx DEABCE12345678901234567890123456789012345"},
        {"ConnectorEvseIds", "DE*1,DE*2", ConfigurationStatus::Rejected, ""},
    };
    // Captures across the whole loop, so the counts below cover all cases together.
    stationtest::LogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(change(QString::fromLatin1(c.key), QString::fromLatin1(c.value)), c.status) << c.key << " " << c.value;
        if (c.after) {
            bool readOnly = false;
            // An id that no key has, so a lookup that reported success without setting it could
            // not pass for a real key.
            int id = -1;
            ASSERT_TRUE(config->FindKeyByName(QString::fromLatin1(c.key), id, readOnly));
            EXPECT_EQ(config->GetValueText(id), QString::fromLatin1(c.after)) << c.key << " " << c.value;
        }
    }
    // An entry that is no number is logged and skipped, and the rest is kept: "{1, x, 2}" becomes
    // "{1, 2}".
    EXPECT_EQ(log.count("[ChargePointConfiguration] NetworkConfigurationPriority, could not convert  x to int 0"), 1)
        << log.dump().toStdString();
    // The count of 1 belongs to "{1, 1}". "{1, 2, 3, 1}" repeats a value too, but is turned down
    // for its four entries and adds nothing here.
    EXPECT_EQ(log.count("[ChargePointConfiguration] Priority list contains duplicated values"), 1);
    EXPECT_EQ(log.count("[ChargePointConfiguration] Priority list contains more than 3 values. Reject change of list."), 1);
    // This one comes from "{0}": 0 is not accepted as an entry in a text change, although the
    // built-in default contains it.
    EXPECT_EQ(log.count("[ChargePointConfiguration] Priority list contains invalid values  for profileId's"), 1);
    // The last change of this key was "other", which is accepted but not recognised; it reads back
    // as an empty text and as -1.
    EXPECT_EQ(config->GetISO15118PnCExtension(), -1);
    // The last list sent was "{}", so an empty list is a valid setting and does not bring back the
    // default.
    EXPECT_EQ(config->GetNetworkConfigurationPriority(), QList<int>{});
}

// The change notices are one text each: the value follows the key's text directly.
TEST_F(OlvedoConfig, ChangeNoticesLogTheNewValue)
{
    const struct
    {
        const char* key;
        const char* value;
        // The list's log line uses Qt's round brackets, "(3, 1)", while the key's own text has
        // curly ones, "{3, 1}".
        const char* line;
    } cases[] = {
        {"ISO15118PnCEnabled", "false", "[CChargePointConfiguration] New ISO15118PnCEnabled is false"},
        {"UserMaxCurrentSelection", "16", "[CChargePointConfiguration] New HMI Current Limit is 16"},
        {"SocketLockConfig", "1", "[CChargePointConfiguration] New SocketLockConfig is 1"},
        {"PVChargingMode", "2", "[CChargePointConfiguration] New PVChargingMode is 2"},
        {"NetworkConfigurationPriority", "{3, 1}", "[CChargePointConfiguration] New NetworkConfigurationPriority is (3, 1)"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, made before the change, so the count of 1 concerns that
        // change alone.
        stationtest::LogCapture log;
        ASSERT_EQ(change(QString::fromLatin1(c.key), QString::fromLatin1(c.value)), ConfigurationStatus::Accepted) << c.key;
        EXPECT_EQ(log.count(QString::fromLatin1(c.line)), 1) << log.dump().toStdString();
    }
}

TEST_F(OlvedoConfig, SocketLockCannotChangeWhileTheLockCannotBeDriven)
{
    // With 0 set, even "1", which is within the key's range of 1 to 2, must be refused.
    config->setSocketLockConfig(0);
    EXPECT_EQ(change("SocketLockConfig", "1"), ConfigurationStatus::Rejected);
    config->setSocketLockConfig(2);
    EXPECT_EQ(change("SocketLockConfig", "1"), ConfigurationStatus::Accepted);
    EXPECT_EQ(config->GetSocketLockConfig(), 1u);
    EXPECT_EQ(change("SocketLockConfig", "3"), ConfigurationStatus::Rejected);
    // 2 is within the range and differs from the current 1, so neither can be the reason for the
    // refusal.
    EXPECT_FALSE(config->SetValue(ocpp::SocketLockConfig, 2, true)) << "never through JSON";
}

// The cases share one configuration and their order matters: the refused "12" for
// HeartbeatInterval expects the 12 left by 12.7 before it.
TEST_F(OlvedoConfig, JsonChangesTakeTheirTypesWithoutTheTextChecks)
{
    const struct
    {
        int id;
        // The JSON type has to fit the key: a number sent as a string and a bool sent as a string
        // are both refused.
        QJsonValue value;
        bool ok;
        // Fractions depend on the key: 12.7 is cut to 12 for HeartbeatInterval, while 2.5 gives 0
        // for AccessMode, whose row sets fractionIsZero. In a list text, "3, x, 1,," turns x into
        // 0 and drops the empty ends, where a text change would skip the x.
        const char* after;
    } cases[] = {
        {ocpp::HeartbeatInterval, 12.7, true, "12"},
        {ocpp::HeartbeatInterval, "12", false, "12"},
        // Beyond the integer's range a number holds at the range's end.
        {ocpp::HeartbeatInterval, 1e12, true, "2147483647"},
        {ocpp::HeartbeatInterval, -1e12, true, "-2147483648"},
        {ocpp::PeriodicMeasurementsInterval, 1e12, false, "1"},
        {ocpp::AccessMode, 2.5, true, "0"},
        {ocpp::AccessMode, 7, true, "7"}, // no range but for the two named
        {ocpp::PeriodicMeasurementsInterval, 361, false, "1"},
        {ocpp::PeriodicMeasurementsInterval, 360, true, "360"},
        {ocpp::IsOnboarding, true, false, "true"},
        {ocpp::IsOnboarding, false, true, "false"},
        {ocpp::CountryCode, "DE", true, "DE"},
        {ocpp::SeccLeafSubjectCountry, "Germany", true, "Germany"},
        {ocpp::NetworkConfigurationPriority, "3, x, 1,,", true, "{3, 0, 1}"},
        {ocpp::GetConfigurationMaxKeys, 5, false, "100"},
        {ocpp::AuthorizationCacheEnabled, "false", false, "true"},
    };
    stationtest::LogCapture log;
    for (const auto& c : cases) {
        // The last argument is false, so the value is taken without a store; the store count at
        // the end of these calls is still 0.
        EXPECT_EQ(config->SetValue(c.id, c.value, false), c.ok) << c.id;
        EXPECT_EQ(config->GetValueText(c.id), QString::fromLatin1(c.after)) << c.id;
    }
    config->SetValue(ocpp::MeterValuesSampledData, "RPM", false);
    config->SetValue(ocpp::MeterValuesSampledData, "SoC", false);
    // The line is logged for each call, including the one with "RPM", which is not a known
    // measurand.
    EXPECT_EQ(log.count("Add new metervalues sample data"), 2);
    EXPECT_EQ(vault.stores, 0);

    // Stores the whole record with key, readonly and value, in the form in which LoadConfiguration
    // reads it back.
    config->SetValueAndPersist(ocpp::CountryCode, "FR");
    EXPECT_EQ(vault.values.value("CountryCode"), R"({"key":"CountryCode","readonly":false,"value":"FR"})");
    // The two failures log differently: a read-only key is named, while id 99 has no row and so no
    // name to give.
    config->SetValueAndPersist(ocpp::GetConfigurationMaxKeys, 5);
    config->SetValueAndPersist(99, 5);
    EXPECT_TRUE(log.contains("[ChargePointConfiguration] Could not set key GetConfigurationMaxKeys"));
    EXPECT_TRUE(log.contains("[ChargePointConfiguration] Unknown key..."));
}

TEST_F(OlvedoConfig, SettersNotifyAndStoreOnlyRealChanges)
{
    Signals spies(*config);
    // 60 is the built-in default, so this is no change and must not reach the vault.
    config->SetHeartbeatInterval(60);
    EXPECT_EQ(vault.stores, 0);
    config->SetHeartbeatInterval(120);
    EXPECT_EQ(vault.values.value("HeartbeatInterval"), R"({"key":"HeartbeatInterval","readonly":false,"value":"120"})");

    // A text change would refuse 14, as its range starts at 15; the setter takes it and announces
    // it.
    config->SetConnectionTimeOut(14); // no range check here
    ASSERT_EQ(spies["sigVehicleConnectionTimeoutChanged"].size(), 1);
    EXPECT_EQ(spies["sigVehicleConnectionTimeoutChanged"].at(0).at(0).toUInt(), 14u);

    // The baseline for the rest of the test; later counts are relative to it.
    const int stores = vault.stores;
    config->SetPVChargingMode(2);
    EXPECT_EQ(spies["sigPVChargingMode"].size(), 1);
    EXPECT_EQ(vault.stores, stores) << "not persistent";

    // Equal to the default list, so lists too are compared by content before anything is stored.
    config->SetMeterValuesAlignedData({ocpp::type::Measurand::EnergyActiveImportRegister});
    EXPECT_EQ(vault.stores, stores);
    config->SetPeriodicMeasurementsInterval(30); // hidden keys too
    EXPECT_EQ(config->GetPeriodicMeasurementsInterval(), 30);

    spies.clear();
    // These two setters change the value silently, whereas a text change of the same keys emits
    // sigCurrentContry and sigNetworkConfigurationPriority.
    config->setCurrentCountry("AT");
    config->setNetworkConfigurationPriority({2});
    EXPECT_EQ(config->GetValueText(ocpp::CountryCode), "AT");
    EXPECT_EQ(config->GetValueText(ocpp::NetworkConfigurationPriority), "{2}");
    EXPECT_TRUE(spies.fired().isEmpty());
    // Two persistent keys have changed since the baseline, PeriodicMeasurementsInterval and
    // NetworkConfigurationPriority, yet just one store was made. CountryCode is not persistent.
    EXPECT_EQ(vault.stores, stores + 1);

    // With the service down, the new value still holds in memory and the failure is logged; the
    // vault keeps its old record of 120.
    vault.up = false;
    stationtest::LogCapture log;
    config->SetHeartbeatInterval(30);
    EXPECT_EQ(config->GetHeartbeatInterval(), 30);
    EXPECT_TRUE(log.contains("[ChargePointConfiguration] could not persist charge point config key HeartbeatInterval"));
    vault.up = true;
    // Has to differ from 30, which the configuration already holds: setting 30 again would be no
    // change and would store nothing.
    config->SetHeartbeatInterval(31);
    EXPECT_EQ(vault.values.value("HeartbeatInterval"), R"({"key":"HeartbeatInterval","readonly":false,"value":"31"})");
}

// Two sources are applied in turn: the customer file sets flags and defaults, then the stored
// records replace the values they can. Each bad entry spoils a different step, and none may stop
// the rest from loading.
TEST_F(OlvedoConfig, CustomerFileThenStoredValues)
{
    stationtest::ScratchRoot root;
    const QString file = root.file("/etc/config/branding/OcppCPConfiguration.json");
    root.makeDir("/etc/config/branding");
    // The position of the entries counts: the bare 7 is at index 8, which the log line checked
    // below names. The first entry has no "enabled" member, and that hides LocalPreAuthorize.
    root.writeFile("/etc/config/branding/OcppCPConfiguration.json", R"([
        {"key":"localpreauthorize"},
        {"key":"HeartbeatInterval","enabled":true,"defaultvalue":300},
        {"key":"BlinkRepeat","enabled":true,"defaultvalue":300.5},
        {"key":"TransactionMessageAttempts","enabled":true,"defaultvalue":3e9},
        {"key":"TransactionMessageRetryInterval","enabled":true,"defaultvalue":-3e9},
        {"key":"CountryCode","enabled":true,"defaultvalue":"FR"},
        {"key":"MeterValuesAlignedData","enabled":true,"defaultvalue":"Voltage, RPM, SoC"},
        {"key":"EVConnected","enabled":true,"defaultvalue":true},
        7,
        {"key":"NoSuchKey","enabled":true}
    ])");
    vault.values.insert("LocalPreAuthorize", R"({"key":"LocalPreAuthorize","readonly":false,"value":"false"})");
    // 500 is above the limit of 180, so stored values pass the same range check as a text change
    // and the default of 45 remains.
    vault.values.insert("ConnectionTimeOut", R"({"key":"ConnectionTimeOut","readonly":false,"value":"500"})");
    // A record without "value" is how an empty value is stored, so it must clear the list and not
    // fall back to the default.
    vault.values.insert("MeterValuesSampledData", R"({"key":"MeterValuesSampledData","readonly":false})");
    // The value is a number here, while records hold their values as strings; the default of 900
    // stays.
    vault.values.insert("ClockAlignedDataInterval", R"({"key":"ClockAlignedDataInterval","value":12})");
    vault.values.insert("MinimumStatusDuration", "no json");
    vault.values.insert("ResetRetries", "[1]");
    vault.values.insert("WebSocketPingInterval", R"({"key":"WebSocketPingInterval","readonly":false,"value":"25"})");
    // Made before the load, so that the signals emitted while loading are recorded.
    Signals spies(*config);
    stationtest::LogCapture log;
    config->LoadConfiguration(file);

    EXPECT_EQ(config->GetHeartbeatInterval(), 300);
    // In the file, 300.5 gives 0 and not 300, although a JSON change of an integer key such as
    // HeartbeatInterval cuts the fraction off.
    EXPECT_EQ(config->GetBlinkRepeat(), 0);
    // 3e9 is above 2147483647 and becomes 0 here, whereas a JSON change would hold it at the end
    // of the range.
    EXPECT_EQ(config->GetTransactionMessageAttempts(), 0) << "beyond the int range";
    EXPECT_EQ(config->GetTransactionMessageRetryInterval(), 0) << "beyond the int range";
    EXPECT_EQ(config->GetValueText(ocpp::CountryCode), "DE") << "no file default for this key";
    // "Voltage, RPM, SoC" is read up to the first unknown name, so the SoC behind it is lost as
    // well.
    EXPECT_EQ(config->GetValueText(ocpp::MeterValuesAlignedData), "Voltage");
    EXPECT_TRUE(config->GetEVConnected());
    // "false" is a valid text for this key, so the refusal comes from the file having hidden it.
    EXPECT_EQ(change("LocalPreAuthorize", "false"), ConfigurationStatus::Rejected);
    EXPECT_TRUE(config->GetLocalPreAuthorize()) << "hidden: the stored value is refused";
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] Key " + QString::number(ocpp::LocalPreAuthorize) + " not enabled"));
    EXPECT_EQ(config->GetConnectionTimeOut(), 45);
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] Could not set value of key ConnectionTimeOut from persistency!"));
    EXPECT_EQ(config->GetMeterValuesSampledData().size(), 0) << "a stored empty value stays empty";
    EXPECT_EQ(config->GetClockAlignedDataInterval(), 900);
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] ClockAlignedDataInterval is not a string"));
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] Invalid JSON.. no json"));
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] Document is not an object"));
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] Array does not contain an object at 8"));
    EXPECT_TRUE(log.contains("[CChargePointConfiguration] could not read config key from persistency: AccessMode"));
    EXPECT_EQ(config->GetWebSocketPingInterval(), 25);
    // Unread keys announce their values; keys read back are stored again at once.
    EXPECT_EQ(spies["sigAccessMode"].size(), 1);
    // Nothing is stored for this key, so its default is announced, and exactly once.
    EXPECT_EQ(spies["sigMeterValuesStartFromZero"].size(), 1);
    EXPECT_EQ(vault.values.value("WebSocketPingInterval"), R"({"key":"WebSocketPingInterval","readonly":false,"value":"25"})");
    EXPECT_EQ(vault.values.value("MeterValuesSampledData"), R"({"key":"MeterValuesSampledData","readonly":false})");

    // The first text is valid JSON but an object where an array is expected, the second is no JSON
    // at all; both end in the same message.
    for (const QByteArray& garbage : {QByteArray("{\"a\":1}"), QByteArray("nonsense")}) {
        stationtest::LogCapture again;
        root.writeFile("/etc/config/branding/OcppCPConfiguration.json", garbage);
        config->LoadConfiguration(file);
        EXPECT_TRUE(again.contains("[CChargePointConfiguration] No customer specific file contains garbage"));
    }
    stationtest::LogCapture missing;
    config->LoadConfiguration(root.file("/etc/config/branding/none.json"));
    EXPECT_TRUE(missing.contains("[CChargePointConfiguration] No customer specific file found - using defaults"));
}

// One thread changes values while the other builds full answers. The test passes by running to its
// end with complete answers, which makes it most telling under a thread checker.
TEST_F(OlvedoConfig, ReaderThreadsCallSlotsAndSettersDuringGetConfiguration)
{
    std::atomic<bool> stop{false};
    QThread* reader = QThread::create([&] {
        // An empty list and the starting one, used in turn, so each pass really replaces the list
        // that the main thread is reading.
        QList<ocpp::type::SampledDataItem> lists[2] = {{}, config->GetMeterValuesSampledData()};
        for (int i = 0; !stop; ++i) {
            config->setSocketLockConfig(unsigned(i % 3));
            // Builds lists of zero to three ones, {} up to {1, 1, 1}, so the length changes while
            // the value is turned into text. The setter is called directly, without the duplicate
            // check of a text change.
            config->setNetworkConfigurationPriority(QVector<int>(i % 4, 1).toList());
            config->SetMeterValuesSampledData(lists[i % 2]);
            config->SetAutoDownloadEnabled(i % 2);
        }
    });
    reader->start();
    for (int i = 0; i < 300; ++i) {
        ocpp::GetConfiguration_Conf conf;
        config->GetConfiguration({}, conf);
        // The reader changes values but no enabled flag, so the count stays at 70 in every round.
        ASSERT_EQ(conf.configurationKey.size(), 70);
        config->GetMeterValuesSampledData();
    }
    // The order is fixed: ask the loop to end, wait for the thread, then delete it. Destroying a
    // running QThread aborts the program, and the lambda refers to stop and to the fixture, which
    // must outlive it.
    stop = true;
    reader->wait();
    delete reader;
}

} // namespace
