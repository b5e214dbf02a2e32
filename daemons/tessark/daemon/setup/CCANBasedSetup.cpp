/*
 * Loads the product setup in stages: wait for the co-processor service, build the proxies, check
 * that the co-processor is initialised, read the file, then lay the co-processor's values over it.
 * Load can stop early with false, and m_waitsForICan tells a postponed load from a failed one.
 * m_connection and m_path keep the arguments of the last Load, so that onICanInitialized can run
 * it again from the start.
 */
#include "setup/CCANBasedSetup.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "logwell/DLT_Logs.h"
#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ServiceWait.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");
const QString kEepromPath = QStringLiteral("/EEPController");

// Text that is not a JSON object gives an empty object, so later lookups find nothing instead of
// failing.
QJsonObject jsonObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

CCANBasedSetup::CCANBasedSetup(QPointer<cBranding> brand, QObject* parent)
    : QObject(parent), CFileBasedSetup(std::move(brand))
{
}

CCANBasedSetup::~CCANBasedSetup() = default;

bool CCANBasedSetup::Load(QDBusConnection connection, const QString& path)
{
    m_connection = connection;
    m_path = path;
    const QJsonObject modelPerVariant =
        brand() ? jsonObject(brand()->getFeatureValue(cBranding::ProductModelNamePerVariant)) : QJsonObject();

    qInfo().noquote() << "[CANBasedSetup] initialize" << (IsValid() ? "true" : "false");
    m_waitsForICan = false;
    if (IsValid())
        return false;

    // The wait runs the event loop, so an announcement from an earlier proxy can arrive inside it;
    // the flag keeps onICanInitialized from starting a nested Load.
    m_loading = true;
    const bool present = waitForCoprocessor(connection);
    m_loading = false;
    if (!present)
        return false;

    createProxies(connection);
    if (!utils::isDBusInterfaceInitialized(m_eeprom.get())) {
        qCritical() << "[CANBasedSetup] Got service started from M4 EEPROM but interface is not valid";
        return false;
    }
    if (!utils::isDBusInterfaceInitialized(m_ican.get())) {
        qCritical() << "[CANBasedSetup] Got service started from iCAN but interface is not valid";
        return false;
    }
    // The signal is connected before this property is read, so an initialisation that finishes
    // between the two steps is not missed.
    if (!m_ican->propIcanIsInitialized()) {
        qInfo() << "[CCANBasedSetup] Wait for ICAN";
        m_waitsForICan = true;
        return false;
    }

    // The file goes first, since reading it later would overwrite the co-processor's values. These
    // are set even when the file fails, but the result stays the file's.
    const bool result = LoadFromFile(path);
    SetCpSerialNumber(m_eeprom->propEepSysSerialNumber());
    SetFirmwareVersion(m_ican->oemSWVersion());
    applyMeteringVariant(modelPerVariant);

    disconnect(m_ican.get(), &iCanDbusInterface::sigiCANInitialized, this, &CCANBasedSetup::onICanInitialized);
    // An announcement already queued can still be delivered after the disconnect; the empty
    // m_connection makes the slot ignore it.
    m_connection.reset();
    m_eeprom.reset();
    qInfo() << "[CCANBasedSetup] Initialized from ICAN";
    return result;
}

void CCANBasedSetup::createProxies(QDBusConnection& connection)
{
    m_ican = std::make_unique<iCanDbusInterface>(kService, kICanPath, connection);
    m_eeprom = std::make_unique<m4EEPROMControllerDbusInterface>(kService, kEepromPath, connection);
    // Queued because the repeated Load replaces m_ican: a direct call would destroy the proxy
    // while it is still emitting.
    connect(m_ican.get(), &iCanDbusInterface::sigiCANInitialized, this, &CCANBasedSetup::onICanInitialized,
            Qt::QueuedConnection);
}

bool CCANBasedSetup::waitForCoprocessor(QDBusConnection& connection)
{
    // The daemon serves nothing before its setup, but SIGTERM must still be heard: the wait
    // runs the event loop instead of sleeping.
    return readers::WaitForAnyService(connection, {kService}, m_retryIntervalMs, [] {
        qInfo() << "[CANBasedSetup] iCAN not yet available - wait and retry";
    });
}

// HwFvkMajor must be a JSON number: 3 sets both meter flags and the "ERK" model, 2 sets only the
// external meter and "MIDMeter", another number only the "NoMeter" model. Without a number the
// model from the file stays.
void CCANBasedSetup::applyMeteringVariant(const QJsonObject& modelPerVariant)
{
    const QJsonValue major = jsonObject(m_eeprom->propjIcanKomIdentHW()).value(QLatin1String("HwFvkMajor"));
    if (!major.isDouble()) {
        qCWarning(svc) << "[CSystemBasedSetup] Use internal meter because FVK is not available";
        return;
    }
    const auto model = [&modelPerVariant](const char* variant) {
        return modelPerVariant.value(QLatin1String(variant)).toString();
    };
    const double variant = major.toDouble();
    if (variant == 2) {
        qCInfo(svc) << "[CSystemBasedSetup] Use external metering";
        SetUseExternalEM(true);
        SetCpModel(model("MIDMeter"));
    } else if (variant == 3) {
        qCInfo(svc) << "[CSystemBasedSetup] Use external metering with OCMF";
        SetRequireEichrechtEM(true);
        SetUseExternalEM(true);
        SetCpModel(model("ERK"));
    } else {
        SetCpModel(model("NoMeter"));
        qCInfo(svc) << "[CSystemBasedSetup] Use internal meter only";
    }
}

void CCANBasedSetup::onICanInitialized()
{
    if (!m_connection || m_loading)
        return;
    if (Load(*m_connection, m_path))
        Q_EMIT configurationInitialized();
    else if (!m_waitsForICan)
        Q_EMIT configurationFailed();
}
