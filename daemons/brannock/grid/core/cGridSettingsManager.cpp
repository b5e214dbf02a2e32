/*
 * Turns store updates into a loaded, published and persisted set of grid settings.
 * onDatabaseUpdate is the entry: the onboarding update fixes the boot kind and runs init, which
 * fills m_settings from persistency or from a file, and the other cases build on that result.
 * m_settings is the working record, while m_gridConfigurationSettings is the JSON text published
 * from it and has to be refreshed after a change. Edits from the settings form and from MQTT share
 * one path: copy the old record, deserialize, store, and put the old record back if storing fails.
 */
#include "grid/core/cGridSettingsManager.h"

#include "core/store/iDatabase.h"
#include "grid/core/Signature.h"
#include "grid/core/iGridSettingsMQTT.h"
#include "grid/mqtt/cGridSettingsMQTT.h"
#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <limits>

namespace V2G {
namespace GridSettings {

namespace {

// Key of the configuration text in persistency. kGridSettingsEnabled and kRevisionID below are
// persistency keys too, whereas kEvseCountryInfo is a field name inside the JSON texts. Changing a
// key would cut off values already stored under it.
const QString kCustomGridConfigurations = QStringLiteral("CustomGridConfigurations");
const QString kGridSettingsEnabled = QStringLiteral("GridSettingsEnabled");
const QString kRevisionID = QStringLiteral("RevisionID");
const QString kEvseCountryInfo = QStringLiteral("evseCountryInfo");
// Serves both as a value in the country table and as a key looked up in the defaults file, so the
// two must stay equal.
const QString kOther = QStringLiteral("Other");
constexpr auto kSurvive = PersClient::SurviveFlagSet;

// Factory-reset methods of the system controller that start over from the branding files.
constexpr int kFactoryResetByUds = 2;
constexpr int kFactoryResetByRotarySwitch = 3;
constexpr int kFactoryResetByInstaller = 4;

// Initial value of the default settings, held until a country has been looked up. A refused
// country replaces it with an empty string, so the two states can be told apart.
QString placeholder()
{
    return QStringLiteral("[{\"No_Content\":\"noContent\"}]");
}

// Maps a two-letter code to the key of its list in the defaults file. Ten countries have a list of
// their own and 22 share one: "DE" gives "Germany", "NL" gives "Other".
const QHash<QString, QString>& countries()
{
    // Built once, on the first call; later calls return a reference to the same table, so
    // iterators into it stay valid.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t = {
            {"AT", "Austria"}, {"BE", "Belgium"},      {"FR", "France"}, {"DE", "Germany"}, {"GB", "GreatBritain"},
            {"DK", "Denmark"}, {"IT", "Italy"},        {"NO", "Norway"}, {"ES", "Spain"},   {"SE", "Sweden"},
        };
        for (const char* code : {"BG", "HR", "CY", "CZ", "EE", "FI", "GR", "HU", "IE", "LV", "LT",
                                 "LU", "MT", "NL", "PL", "PT", "RO", "SK", "SI", "CH", "LI", "IS"})
            t.insert(QString::fromLatin1(code), kOther);
        return t;
    }();
    return table;
}

QString compact(const QJsonDocument& doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// Leaves text untouched and returns false when the file cannot be opened; logging is left to the
// caller. An empty file counts as success with an empty text.
bool readText(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromUtf8(file.readAll());
    file.close();
    return true;
}

} // namespace

// Loads no settings: the record keeps its defaults and the boot kind stays FeatureNotAvailable
// until the onboarding update arrives.
cGridSettingsManager::cGridSettingsManager(iDatabase& store, PersClient::iVaultClient& persistency,
                                           const QString& gridConfigurationsFilePath,
                                           const QString& gridDefaultsFilePath, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_persistency(persistency)
    , m_gridConfigurationsFilePath(station::qpath(gridConfigurationsFilePath))
    , m_gridDefaultsFilePath(station::qpath(gridDefaultsFilePath))
    , m_gridDefaultSettings(placeholder())
{
    // Created in the body because both objects receive a reference to this manager, whose members
    // are all constructed by then.
    m_gridLock = new GridLock(store, *this, this);
    m_mqtt = new cGridSettingsMQTT(store, *this, this);
}

cGridSettingsManager::~cGridSettingsManager() = default;

// The pointer is tested because setMqttClient may replace the link with null. Reached from init on
// a normal reboot and after each settings-form update that could be deserialized.
void cGridSettingsManager::setupMQTT()
{
    if (m_mqtt)
        m_mqtt->setupMQTT();
}

// The onboarding update has to come before the country update for the latter to have an effect,
// since it sets the boot kind and the initialized flag that the country case tests.
void cGridSettingsManager::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case iDatabase::UPID_CurrentCountry:
        qInfo().noquote() << GRID_SIGNATURE << "CurrentCountry got updated";
        // The defaults are needed just while a first onboarding is in progress. On a normal reboot
        // this branch is skipped and the default settings remain the placeholder.
        if (m_bootKind == FirstOnboarding && m_initialized) {
            readGridDefaultsFromFile();
            m_store.setV2GGridConfigurationsUpdated(true);
        }
        break;
    case iDatabase::UPID_GridSettingsEnabled: {
        // Edits the published text, not the record, so m_settings keeps its own country
        // information. If nothing has been published yet, the empty text parses to an empty object
        // and the result holds just the country field.
        QJsonObject published = QJsonDocument::fromJson(m_gridConfigurationSettings.toUtf8()).object();
        if (m_store.getGridSettingsEnabled()) {
            qInfo().noquote() << GRID_SIGNATURE << "GridSettings is Enabled";
            published.insert(kEvseCountryInfo, m_store.getCurrentCountry());
        } else {
            // A single space instead of a country code is what the published text carries while
            // the feature is disabled.
            published.insert(kEvseCountryInfo, QStringLiteral(" "));
            qInfo().noquote() << GRID_SIGNATURE << "GridSettings is Disabled" << published.value(kEvseCountryInfo).toString();
        }
        m_gridConfigurationSettings = compact(QJsonDocument(published));
        m_store.setV2GGridConfigurationsUpdated(true);
        evaluateGridSettingsToBeDisplayedState();
        updateGridSettingsEnabledInPersistency();
        break;
    }
    case iDatabase::UPID_OnBoarding: {
        if (m_store.getOnBoarding()) {
            const int method = m_store.getFactoryResetMethodStored();
            // A first onboarding needs both the onboarding flag and one of these three methods.
            // Onboarding with method 4 gives FirstOnboarding; with another value, or with the flag
            // off, the settings come from persistency as on a normal reboot.
            if (method == kFactoryResetByInstaller || method == kFactoryResetByRotarySwitch || method == kFactoryResetByUds) {
                m_bootKind = FirstOnboarding;
                qInfo().noquote() << GRID_SIGNATURE << "Factory Reset by Rotary Switch/UDS/Installer";
            } else {
                m_bootKind = NormalReboot;
                qInfo().noquote() << GRID_SIGNATURE << "Factory Reset by Web";
            }
        } else {
            m_bootKind = NormalReboot;
            qInfo().noquote() << GRID_SIGNATURE << "No Factory Reset";
        }
        // Has to follow the choice above, as init branches on m_bootKind.
        init();
        break;
    }
    case iDatabase::UPID_GridAllowance: {
        const GridAllowance allowance = m_store.getGridAllowance();
        // True just when neither direction is allowed: charging off and discharging on gives
        // false, both off gives true.
        const bool unavailable = allowance.chargingAllowed ? false : !allowance.dischargingAllowed;
        const bool previous = m_settings.evseServiceUnavailable;
        // Written to the record before publishing, so a message serialized from m_settings carries
        // the new value. It is updated even while grid settings are disabled; in that case no
        // message is sent.
        m_settings.evseServiceUnavailable = unavailable;
        if (m_store.getGridSettingsEnabled() && unavailable != previous) {
            qInfo().noquote() << GRID_SIGNATURE << "EvseServiceUnavailable flag updated to"
                              << (unavailable ? "true" : "false") << ", trigger MQTT message";
            if (m_mqtt)
                m_mqtt->publishGridCodeSettings();
        }
        break;
    }
    default:
        break;
    }
}




// Ends by deciding whether the settings are to be displayed, also after a failed load, because
// that decision reads m_initialized.
void cGridSettingsManager::init()
{
    switch (m_bootKind) {
    case NormalReboot:
        if (updateGridConfigurationsFromPersistency()) {
            m_initialized = true;
            qInfo().noquote() << GRID_SIGNATURE
                              << "Grid Settings was initialized from persistency for normal booting successfully";
        } else {
            qCritical().noquote() << GRID_SIGNATURE
                                  << "Error while reading grid settings from persistency - cGridSettingsManager not "
                                     "initialized";
        }
        // Independent of the configuration read above: the enabled flag is restored and MQTT set
        // up even if the configuration could not be loaded.
        if (updateGridSettingsEnabledFromPersistency()) {
            m_store.setV2GGridConfigurationsUpdated(true);
            setupMQTT();
        } else {
            qCritical().noquote() << GRID_SIGNATURE << "Error while reading GridSettingsEnabled from persistency";
        }
        break;
    case FirstOnboarding:
        // Both files must exist, though just the configurations are read here; the defaults wait
        // for the country update. When the first file is missing, the second is not checked or
        // logged.
        if (validateGridConfigurationsFile() && validateGridDefaultsFile()) {
            readGridConfigurationsFromFile();
            m_initialized = true;
            qInfo().noquote() << GRID_SIGNATURE << "Grid Settings was initialized from files for first onboarding successfully";
        } else {
            qCritical().noquote() << GRID_SIGNATURE
                                  << "Error while reading grid settings files - cGridSettingsManager not initialized";
        }
        break;
    case FeatureNotAvailable:
        qCritical().noquote() << GRID_SIGNATURE << "This state should not be reached";
        break;
    }
    evaluateGridSettingsToBeDisplayedState();
}

// Tells the store whether the settings are to be displayed: yes for an initialized first
// onboarding, no for a normal reboot or when nothing was initialized. It runs at the end of init
// and again when the enabled flag changes.
void cGridSettingsManager::evaluateGridSettingsToBeDisplayedState()
{
    if (!m_initialized) {
        qInfo().noquote() << GRID_SIGNATURE << " cGridSettingsManager not intialized";
        m_store.setGridSettingsToBeDisplayed(false);
        return;
    }
    switch (m_bootKind) {
    case NormalReboot:
        qInfo().noquote() << GRID_SIGNATURE << " Normal Reboot,or Web Factory Reset";
        m_store.setGridSettingsToBeDisplayed(false);
        break;
    case FirstOnboarding:
        qInfo().noquote() << GRID_SIGNATURE << " First Onboarding, or Factory Reset using Rotary Switch/UDS/Installer";
        m_store.setGridSettingsToBeDisplayed(true);
        m_store.setV2GGridConfigurationsUpdated(true);
        break;
    case FeatureNotAvailable:
        qCritical().noquote() << GRID_SIGNATURE << "This state should not be reached";
        break;
    }
}

// A failed read returns before the record is touched. A text that was read still has to pass
// deserialization in loadConfiguration for the result to be true.
bool cGridSettingsManager::updateGridConfigurationsFromPersistency()
{
    QString text;
    if (!m_persistency.read(kCustomGridConfigurations, text, QString())) {
        qWarning().noquote() << GRID_SIGNATURE << "Couldn't read grid configurations from persistency";
        return false;
    }
    return loadConfiguration(text, GRID_SIGNATURE, "Could not deserialize grid configurations string from persistency",
                             "Reading grid configurations from persistency finished successfully");
}

// Writes the record to persistency first and refreshes the published text afterwards, so a failed
// write leaves the old text published. The record itself is not rolled back here: callers keep a
// copy and restore it on false.
bool cGridSettingsManager::updateGridConfigurationsInPersistency()
{
    // Refused while a factory reset is running; callers treat this like a failed write and drop
    // their change.
    if (m_store.getFactoryResetOngoing()) {
        qInfo().noquote() << GRID_SIGNATURE << "Factory reset Ongoing and cannot store gridSettings data into persistency";
        return false;
    }
    if (!m_persistency.storeValue(kCustomGridConfigurations, m_settings.SerializeToGridConfigString(), true, true,
                                  kSurvive)) {
        qWarning().noquote() << GRID_SIGNATURE << "Persistency couldn't store grid configurations";
        return false;
    }
    m_gridConfigurationSettings = m_settings.SerializeToConfigurationSettingsString();
    qInfo().noquote() << GRID_SIGNATURE << "Storing grid configurations to persistency finished successfully";
    return true;
}

// The flag is held as an integer: the writer below stores 1 or 0, and a value other than 0 reads
// as enabled. When the read fails, the store keeps its current flag.
bool cGridSettingsManager::updateGridSettingsEnabledFromPersistency()
{
    int enabled = 0;
    if (!m_persistency.read(kGridSettingsEnabled, enabled, 0)) {
        qWarning().noquote() << GRID_SIGNATURE << "Couldn't read GridSettingsEnabled from persistency";
        return false;
    }
    qInfo().noquote() << GRID_SIGNATURE << "Reading GridSettingsEnabled from persistency finished successfully";
    m_store.setGridSettingsEnabled(enabled != 0);
    return true;
}

bool cGridSettingsManager::updateGridSettingsEnabledInPersistency()
{
    if (!m_persistency.storeValue(kGridSettingsEnabled, m_store.getGridSettingsEnabled() ? 1 : 0, true, true,
                                  kSurvive)) {
        qWarning().noquote() << GRID_SIGNATURE << "Persistency couldn't store GridSettingsEnabled";
        return false;
    }
    qInfo().noquote() << GRID_SIGNATURE << "Storing GridSettingsEnabled to persistency finished successfully";
    return true;
}

// Stored as decimal text, the form getRevision parses.
bool cGridSettingsManager::setRevision(int revision)
{
    if (!m_persistency.storeValue(kRevisionID, QString::number(revision), true, true, kSurvive)) {
        qWarning().noquote() << GRID_SIGNATURE << "Persistency couldn't store RevisionID";
        return false;
    }
    qInfo().noquote() << GRID_SIGNATURE << "Storing RevisionID:" << revision << "to persistency finished successfully";
    return true;
}

// Returns -1 when persistency cannot be read and 0 when the text is no decimal int. "12" gives 12,
// while "", "12a" and "3000000000" give 0.
int cGridSettingsManager::getRevision()
{
    QString text;
    if (!m_persistency.read(kRevisionID, text, QString())) {
        qWarning().noquote() << GRID_SIGNATURE << "Couldn't read RevisionID from persistency";
        return -1;
    }
    qInfo().noquote() << GRID_SIGNATURE << "Reading RevisionID from persistency finished:" << text;
    bool ok = false;
    const int revision = text.toInt(&ok, 10);
    return ok ? revision : 0;
}

// Tests for existence, not for readable or well-formed content; opening and parsing happen later
// in readGridConfigurationsFromFile.
bool cGridSettingsManager::validateGridConfigurationsFile()
{
    if (QFile::exists(m_gridConfigurationsFilePath))
        return true;
    qCritical().noquote() << GRID_SIGNATURE << "Could not open grid configurations file";
    return false;
}

bool cGridSettingsManager::validateGridDefaultsFile()
{
    if (QFile::exists(m_gridDefaultsFilePath))
        return true;
    qCritical().noquote() << GRID_SIGNATURE << "Could not open grid defaults file";
    return false;
}

bool cGridSettingsManager::readGridConfigurationsFromFile()
{
    QString text;
    if (!readText(m_gridConfigurationsFilePath, text)) {
        qCritical().noquote() << GRID_SIGNATURE << "Could not open grid configurations file";
        return false;
    }
    return loadConfiguration(text, GRID_SIGNATURE, "Could not deserialize grid configurations string",
                             "Reading from grid configurations file finished successfully");
}

// Common last step of loading from file and from persistency; the callers differ just in the log
// texts they pass.
bool cGridSettingsManager::loadConfiguration(const QString& text, const QString& signature, const char* failure,
                                             const char* success)
{
    if (!m_settings.DeserializeFromGridConfigString(text)) {
        qCritical().noquote() << signature << failure;
        return false;
    }
    qInfo().noquote() << signature << success;
    qInfo().noquote() << signature << "grid configurations:" << text;
    // Reached after a successful parse, so a refused text leaves the previous published settings
    // in place.
    m_gridConfigurationSettings = m_settings.SerializeToConfigurationSettingsString();
    return true;
}

// Depends on the store's current country, hence the call from the country update. If the file
// cannot be opened the default settings stay as they were, whereas a refused country clears them.
bool cGridSettingsManager::readGridDefaultsFromFile()
{
    QString text;
    if (!readText(m_gridDefaultsFilePath, text)) {
        qCritical().noquote() << GRID_SIGNATURE << "Could not open grid defaults file";
        return false;
    }
    const bool ok = ProcessGridDefaults(text, m_store.getCurrentCountry());
    if (ok) {
        qInfo().noquote() << GRID_SIGNATURE << "Reading from grid defaults file finished successfully";
        qInfo().noquote() << GRID_SIGNATURE << "grid defaults:" << text;
    } else {
        qCritical().noquote() << GRID_SIGNATURE << "Could not deserialize grid defaults string";
    }
    return ok;
}

bool cGridSettingsManager::mapCountry(QString& countryKey, QString countryCode)
{
    // The lookup is case-sensitive, so "de" is refused while "DE" is found.
    const auto it = countries().constFind(countryCode);
    if (it == countries().constEnd()) {
        qWarning().noquote() << GRID_SIGNATURE << "The selected country is not included:" << countryCode;
        return false;
    }
    countryKey = it.value();
    return true;
}

// Publishes the list of one country from the defaults file. With "DE" the "Germany" array is taken
// as it stands; with "NL" the "Other" array is taken and each entry is marked with "NL". Text that
// is not a JSON object parses to an empty one and ends in the not-found branch.
bool cGridSettingsManager::ProcessGridDefaults(const QString& fileText, const QString& countryCode)
{
    const QJsonObject defaults = QJsonDocument::fromJson(fileText.toUtf8()).object();
    QString key;
    if (!mapCountry(key, countryCode)) {
        qWarning().noquote() << GRID_SIGNATURE << "Invalid Country" << countryCode;
        m_gridDefaultSettings.clear();
        return false;
    }
    if (!defaults.contains(key)) {
        qWarning().noquote() << GRID_SIGNATURE << "The Country not found" << key;
        m_gridDefaultSettings.clear();
        return false;
    }
    // A value that is not an array yields an empty one, which is published as "[]".
    QJsonArray entries = defaults.value(key).toArray();
    if (key == kOther) {
        // One list serves many countries: each entry is stamped with the selected one.
        for (int i = 0; i < entries.size(); ++i) {
            QJsonObject entry = entries.at(i).toObject();
            entry.insert(QStringLiteral("code"), countryCode);
            // Qt's JSON objects are copied by value, so the changed inner object has to be
            // inserted into the entry, and the entry put back into the array. An entry without
            // "defaults" gets one holding just the country.
            QJsonObject inner = entry.value(QStringLiteral("defaults")).toObject();
            inner.insert(kEvseCountryInfo, countryCode);
            entry.insert(QStringLiteral("defaults"), inner);
            entries.replace(i, entry);
        }
    }
    m_gridDefaultSettings = compact(QJsonDocument(entries));
    return true;
}

// Needs an initialized manager. The copy of the record is taken before deserialization, since that
// writes straight into m_settings.
bool cGridSettingsManager::updateGridConfigurations(const QString& settings)
{
    if (!m_initialized) {
        qInfo().noquote() << GRID_SIGNATURE << "cGridSettingsManager is not initialized";
        return false;
    }
    const cGridSettings previous = m_settings;
    if (!m_settings.DeserializeFromString(settings)) {
        qCritical().noquote() << GRID_SIGNATURE << "Could not deserialize grid configurations string";
        return false;
    }
    qInfo().noquote() << GRID_SIGNATURE << "Custom grid configurations deserialization finished successfully";
    const bool stored = updateGridConfigurationsInPersistency();
    // A change that persistency does not hold would be lost at the next reboot: keep the old one.
    if (!stored)
        m_settings = previous;
    // Runs whether or not the change was stored; by now the record holds either the new values or
    // the restored ones.
    setupMQTT();
    return stored;
}

// Extracts the fields needed to answer a message. A text that is no JSON object or lacks
// CorrelationId comes back with valid false and revision still -1; Time is optional and stays
// empty when absent.
MQTTMsgSettings cGridSettingsManager::ValidateMQTTGridSettings(const QString& message) const
{
    MQTTMsgSettings result;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject()) {
        qWarning().noquote() << GRID_SIGNATURE << "the grid settings are not valid";
        result.valid = false;
        return result;
    }
    const QJsonObject json = doc.object();
    if (!json.contains(QStringLiteral("CorrelationId"))) {
        qWarning().noquote() << GRID_SIGNATURE << "the grid settings are not valid, No CorrelationId";
        result.valid = false;
        return result;
    }
    result.correlationId = json.value(QStringLiteral("CorrelationId")).toString();
    if (json.contains(QStringLiteral("Time")))
        result.time = json.value(QStringLiteral("Time")).toString();
    // Accepts the revision as a number or as text. A missing field is undefined, reads as an empty
    // string and ends up as 0.
    const QJsonValue revision = json.value(QStringLiteral("Revision"));
    if (revision.isDouble()) {
        const double n = revision.toDouble();
        // Whole numbers within the int32 range pass: 7 gives 7, while 7.5 and 3000000000 give 0.
        // The range test must come before the cast, because casting a double that does not fit is
        // undefined.
        result.revision = (std::floor(n) == n && n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) ? int32_t(n) : 0;
    } else {
        bool ok = false;
        const int n = revision.toString().toInt(&ok, 10);
        result.revision = ok ? n : 0;
    }
    return result;
}

// Adds the three correlation fields to the record's own MQTT text by parsing it and writing it out
// again. On false, message still holds the raw serialized text.
bool cGridSettingsManager::createMQTTGridSettingsMessage(const MQTTMsgSettings& correlation, QString& message) const
{
    message = m_settings.SerializeToMQTTString();
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject())
        return false;
    QJsonObject json = doc.object();
    json.insert(QStringLiteral("CorrelationId"), correlation.correlationId);
    json.insert(QStringLiteral("Time"), correlation.time);
    // Written as text, which the string branch of ValidateMQTTGridSettings reads back: 5 becomes
    // "5" and then 5 again.
    json.insert(QStringLiteral("Revision"), QString::number(correlation.revision));
    message = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
    return true;
}

// Returns true for a message that changes nothing, without writing to persistency or raising the
// store flags.
bool cGridSettingsManager::updateGridConfigurationsFromMQTT(const QString& message)
{
    const cGridSettings previous = m_settings;
    bool changed = false;
    if (!m_settings.DeserializeFromMQTTString(message, changed))
        return false;
    if (!changed)
        return true;
    // Stored first, so that nobody is told of a change that persistency does not hold.
    if (!updateGridConfigurationsInPersistency()) {
        m_settings = previous;
        return false;
    }
    // Raised after both the write and the refresh of the published text, so a reader woken by
    // these flags finds the new values.
    m_store.setGridCodeV2GParametersChanged(true);
    m_store.setV2GGridConfigurationsUpdated(true);
    return true;
}

} // namespace GridSettings
} // namespace V2G
