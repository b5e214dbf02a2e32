/*
 * Builds the identity under which the station appears as a SHIP node and SPINE device, and holds
 * which use cases the connected energy manager may use. initialize() waits for the co-processor,
 * puts one link per D-Bus proxy in a thread of its own, reads serial numbers and version through
 * them, adds the branding and joins everything into identifiers. toZezTransportConfig() copies the
 * result for the SHIP stack, so it belongs after initialize(). Separately, setConnectedHEMS()
 * selects the settings of one SKI, and the vault keeps them between connections.
 */
#include "config/cConfigurationHandler.h"

#include "buslink/ThreadEnd.h"
#include "buslink/cBusLink.h"
#include "clients/branding/cBranding.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/frame/ReaderBus.h"
#include "clients/frame/ServiceWait.h"
#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <zez/zez_default_ship_transport.h>

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QFile>

namespace {

const QString kCoprocessorService = QStringLiteral("de.Velmora.RPMessage");
const QString kEepromPath = QStringLiteral("/EEPController");
const QString kICanPath = QStringLiteral("/iCanController");
const QString kDefaultSerial = QStringLiteral("12345678");
constexpr int kRetryMs = 500;
// The installation's setting of the SHIP node's four digits; the default without it.
const QString kSecondFactorFile = QStringLiteral("/etc/calderan/second-factor");
const QString kDefaultSecondFactor = QStringLiteral("7096");

// Reads at most 16 bytes and trims them, so a trailing newline does no harm. The value stays text
// because leading zeros count: "0042" is accepted as it is, while "42" or "12a4" gives the
// default.
QString readSecondFactor()
{
    QFile file(station::qpath(kSecondFactorFile));
    if (!file.open(QIODevice::ReadOnly))
        return kDefaultSecondFactor;
    const QString value = QString::fromLatin1(file.read(16)).trimmed();
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(value).hasMatch() ? value : kDefaultSecondFactor;
}

} // namespace

// These texts are the keys inside each stored settings record; after a change, values already in
// the vault would no longer be found.
const QString cConfigurationHandler::Setting_CoordinatedChargingAvailable = QStringLiteral("AvailCC");
const QString cConfigurationHandler::Setting_SelfConsumptionAvailable = QStringLiteral("AvailSC");
const QString cConfigurationHandler::Setting_LoadControlAvailable = QStringLiteral("AvailLC");
const QString cConfigurationHandler::DefaultModel = QStringLiteral("Charging Station 410-BRN5-S11E");

// ---- cConfigurationHandler

cConfigurationHandler::cConfigurationHandler(PersClient::iVaultClient& vaultClient, QDBusConnection& connection,
                                             QObject* parent)
    : QObject(parent), m_vaultClient(vaultClient), m_connection(connection), m_shipSecondFactor(readSecondFactor())
{
    m_eepromThread.setObjectName(QStringLiteral("EEPROMConfigHandle"));
    // Keyed by the customer part number from the EEPROM, which setModel() looks up; a number not
    // listed here gets DefaultModel.
    m_modelTable.insert(5318824, QStringLiteral("Charging Station 410-BRN5-S11E"));
    m_modelTable.insert(5318517, QStringLiteral("Charging Station 410-BRN5-S22E"));
    m_modelTable.insert(5318827, QStringLiteral("Charging Station 410-BRN5-M11E"));
    m_modelTable.insert(5318825, QStringLiteral("Charging Station 410-BRN5-M22E"));
}

cConfigurationHandler::~cConfigurationHandler()
{
    // Destroying a QThread that still runs ends the process, so both threads must be finished
    // before the members are destroyed.
    stopLinks();
}

void cConfigurationHandler::stopLinks()
{
    // A link's watcher goes in its thread, the thread ends before the link is gone, and a link
    // goes before its proxy.
    buslink::endThread(m_iCanThread, {m_iCanLink.get()});
    buslink::endThread(m_eepromThread, {m_eepromLink.get()});
    m_iCanLink.reset();
    m_eepromLink.reset();
}

bool cConfigurationHandler::coprocessorReady() const
{
    return readers::IsRegistered(m_connection, kCoprocessorService) && m_eepromProxy && m_eepromProxy->isValid()
           && m_eepromProxy->connection().isConnected() && m_iCanProxy && m_iCanProxy->isValid()
           && m_iCanProxy->connection().isConnected();
}

void cConfigurationHandler::createMissingProxies()
{
    // Keeps a valid proxy and replaces only a missing or invalid one, so the retry callback can
    // call this as often as needed.
    if (!m_eepromProxy || !m_eepromProxy->isValid())
        m_eepromProxy = std::make_unique<m4EEPROMControllerDbusInterface>(kCoprocessorService, kEepromPath, m_connection);
    if (!m_iCanProxy || !m_iCanProxy->isValid())
        m_iCanProxy = std::make_unique<iCanDbusInterface>(kCoprocessorService, kICanPath, m_connection);
}

bool cConfigurationHandler::initialize()
{
    // onICanInitialized() can lead here again; without uninitialize() in between, nothing is read
    // anew and configurationInitialized is not emitted a second time.
    if (m_initialized) {
        qWarning("[HEMS config] Already Initialized");
        return true;
    }
    createMissingProxies();
    // The event loop keeps running meanwhile, so that SIGTERM still ends the process.
    const bool ready = readers::WaitUntil([this] { return coprocessorReady(); }, kRetryMs, [this] {
        createMissingProxies();
        qInfo("[cConfigurationHandler] iCan or EEPROM not yet available - wait and retry");
    });
    if (!ready)
        return false;

    // A second run after uninitialize may have new proxies: the links start afresh.
    stopLinks();
    m_eepromLink = std::make_unique<cBusLink>(*m_eepromProxy);
    m_eepromLink->moveToThread(&m_eepromThread);
    m_eepromThread.start(QThread::InheritPriority);
    m_iCanLink = std::make_unique<cBusLink>(*m_iCanProxy);
    m_iCanLink->moveToThread(&m_iCanThread);
    m_iCanThread.start(QThread::InheritPriority);

    cBranding* branding = cBranding::instance();
    // Without a branding instance, brand, type, model and PEN keep their present values, at first
    // those of the header, and setModel() is not called.
    if (branding) {
        m_brand = branding->getCurrentBrandFullname();
        m_ianaPen = branding->getFeatureValue(cBranding::IANAPen);
        m_deviceType = branding->getFeatureValue(cBranding::Calderan_Type);
        m_model = branding->checkFeature(cBranding::Calderan_Model) ? branding->getFeatureValue(cBranding::Calderan_Model)
                                                                     : setModel();
    }

    m_serialNumber = readText(m_eepromLink.get(), "propEepSysSerialNumberDeprecated",
                              "[HEMS config] Could not read serial number - using ",
                              "[HEMS config] Could not set serial number - using ", kDefaultSerial);
    m_koramIdentification = readText(m_eepromLink.get(), "propEepSysKoramIdentification",
                                     "[HEMS config] Could not read KORAM - using ",
                                     "[HEMS config] Could not set KORAM - using ", kDefaultSerial);
    readSwVersion();

    // The device address keeps the EEPROM serial number; the SHIP identifier may not.
    m_deviceAddress = QStringLiteral("d:_i:") + m_ianaPen + QLatin1Char('_') + m_brand + QLatin1Char('-') + m_serialNumber;
    // This swap has to stay between the two identifiers. With brand B, type T, serial 123 and
    // KORAM K9, the address ends in "_B-123" while the SHIP identifier becomes "B-T-K9";
    // m_serialNumber holds K9 from then on.
    if (branding && branding->checkFeature(cBranding::Calderan_DeviceName))
        m_serialNumber = m_koramIdentification;
    m_shipId = m_brand + QLatin1Char('-') + m_deviceType + QLatin1Char('-') + m_serialNumber;
    m_shipIdCopy = m_shipId;

    qWarning().noquote() << QStringLiteral("[HEMS config] Setup configuration for EEBus Connection for: ")
                                + QStringList{m_brand, m_deviceType, m_model, m_shipId, m_deviceAddress}.join(QLatin1Char(' '));
    // Set before the signal, so that a directly connected slot already sees isInitialized() as
    // true.
    m_initialized = true;
    emit configurationInitialized();
    return true;
}

// A failure ends in the fallback, not in an error for the caller: a D-Bus error or a value that is
// no text logs readFailed, an empty text logs setFailed. The link must not be null; initialize()
// creates it first and readSwVersion() checks it.
QString cConfigurationHandler::readText(cBusLink* link, const char* property, const char* readFailed,
                                        const char* setFailed, const QString& fallback)
{
    QVariant value;
    const QDBusError error = link->getProperty(property, value);
    if (error.isValid() || !value.canConvert<QString>()) {
        qWarning().noquote() << readFailed + fallback;
        return fallback;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        qWarning().noquote() << setFailed + fallback;
        return fallback;
    }
    return text;
}

void cConfigurationHandler::readSwVersion()
{
    // Cleared first, so that without a link the version is empty and not left over from an earlier
    // read.
    m_swVersion.clear();
    if (!m_iCanLink)
        return;
    m_swVersion = readText(m_iCanLink.get(), "oemSWVersion", "[HEMS config] Could not read SW Version - using ",
                           "[HEMS config] Could not set SW Version - using ", QString());
}

// Only returns the name; assigning m_model is up to the caller. Part number 5318517 gives the S22E
// model, while text that is no number becomes 0, which the table lacks, and so gives DefaultModel.
QString cConfigurationHandler::setModel()
{
    if (!m_eepromProxy)
        return DefaultModel;
    const int partNumber = m_eepromProxy->propEepCustomerPartNumber().toInt(nullptr, 10);
    return m_modelTable.value(partNumber, DefaultModel);
}

std::shared_ptr<zez_default_ship_transport::ShipTransportConfiguration> cConfigurationHandler::toZezTransportConfig() const
{
    auto config = std::make_shared<zez_default_ship_transport::ShipTransportConfiguration>();
    config->listenAddress = m_bindAddress.toStdString();
    config->port = m_shipPort;
    config->certificateDirectory = station::path("/tmp");
    // What the stack keeps must outlast a restart of the daemon and of the station: the
    // addresses paired energy managers came from, which a crowd gives way to from the start.
    config->workingDirectory = station::path(kShipWorkingDirectory);
    config->trustStoreFile = m_trustStoreFile.toStdString();
    config->shipId = m_shipId.toStdString();
    config->pin = m_shipSecondFactor.toStdString();
    config->maxConnections = m_transportFlag;
    config->brand = m_brand.toStdString();
    config->deviceType = m_deviceType.toStdString();
    config->model = m_model.toStdString();
    config->serviceInstanceLabel = m_shipIdCopy.toStdString();
    return config;
}

QString cConfigurationHandler::settingsKey(const QString& ski)
{
    // Does not fold case, so callers pass the SKI in lower case: "ab12" gives "ski_ab12".
    return QStringLiteral("ski_") + QString::fromLatin1(ski.toLatin1());
}

// Settings come from the argument, else from the vault, else from the defaults. The vault is asked
// only when the argument is empty: text that is no JSON object leads straight to the defaults. An
// empty SKI means disconnected and clears only the values in memory, not the stored record.
void cConfigurationHandler::setConnectedHEMS(const QString& ski, const QString& userSettings)
{
    m_connectedSki = ski.toLower();
    if (m_connectedSki.isEmpty()) {
        m_currentUserSettings.clear();
        qInfo("[HEMS config] Clear HEMS settings. No HEMS connected anymore.");
        return;
    }
    if (!userSettings.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(userSettings.toUtf8());
        if (document.isObject()) {
            m_currentUserSettings = CUserSettings(document.object());
            qInfo().noquote() << "[HEMS config] Using user specific HEMS settings for connected SKI: " + m_connectedSki;
            // Writes the record under m_connectedSki, which is therefore set above; the next
            // connection without an argument finds these values.
            saveCurrentUserSettings();
            return;
        }
    } else {
        QString stored;
        if (m_vaultClient.read(settingsKey(m_connectedSki), stored, QString())) {
            const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
            if (document.isObject()) {
                m_currentUserSettings = CUserSettings(document.object());
                qInfo().noquote() << "[HEMS config] Using persistent HEMS settings for connected SKI: " + m_connectedSki;
                return;
            }
        }
    }
    qInfo().noquote() << "[HEMS config] Using default HEMS settings for connected SKI: " + m_connectedSki;
    buildDefaultSettings(m_currentUserSettings);
}

// Changes only the vault: a connected manager keeps m_currentUserSettings until setConnectedHEMS()
// runs again. The text is stored unchecked, since that method falls back to the defaults if it
// does not parse.
void cConfigurationHandler::storeUserSettings(const QString& ski, const QString& userSettings)
{
    if (ski.isEmpty())
        return;
    // Lower case as setConnectedHEMS reads it: settings under another key would never be used.
    const QString key = settingsKey(ski.toLower());
    if (userSettings.isEmpty())
        m_vaultClient.deleteRecord(key);
    else
        m_vaultClient.storeValue(key, userSettings, true, true, PersClient::SurviveFlagUnchanged);
}

void cConfigurationHandler::saveCurrentUserSettings()
{
    if (m_connectedSki.isEmpty())
        return;
    const QByteArray text = QJsonDocument(m_currentUserSettings.ToJson()).toJson(QJsonDocument::Indented);
    m_vaultClient.storeValue(settingsKey(m_connectedSki), QString::fromUtf8(text), true, true,
                             PersClient::SurviveFlagUnchanged);
}

void cConfigurationHandler::buildDefaultSettings(CUserSettings& settings)
{
    // Clearing first removes keys of the previous manager that the three defaults would not
    // overwrite.
    settings.clear();
    settings.Set(Setting_CoordinatedChargingAvailable, true);
    settings.Set(Setting_LoadControlAvailable, true);
    settings.Set(Setting_SelfConsumptionAvailable, true);
}
