#include "setup/CSystemBasedSetup.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/frame/ServiceWait.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const QString kICanPath = QStringLiteral("/iCanController");
const QString kEepromPath = QStringLiteral("/EEPController");

} // namespace

CSystemBasedSetup::CSystemBasedSetup(PersClient::iVaultClient* vault, QObject* parent)
    : QObject(parent), m_vault(vault), m_brand(cBranding::instance())
{
}

CSystemBasedSetup::~CSystemBasedSetup()
{
    delete m_ican;
    delete m_eeprom;
}

QString CSystemBasedSetup::DefaultPath()
{
    return station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
}

bool CSystemBasedSetup::initialize(QDBusConnection connection, const QString& path)
{
    m_connection = connection;
    m_path = path;
    qInfo().noquote() << "[CSystemBasedSetup] initialize " + QString::fromLatin1(isValid() ? "true" : "false");
    m_waitsForICan = false;
    if (isValid())
        return false;

    m_waiting = true;
    const bool present = readers::WaitForAnyService(
        connection, {kCoprocessor, kSystemController, kConnectionManager}, m_retryIntervalMs, [] {
            qInfo("[CSystemBasedSetup] iCAN, SystemControllerIf or ConnectionManagerIf not yet available - wait and retry");
        });
    m_waiting = false;
    if (!present)
        return false;

    releaseProxies();
    m_ican = new iCanDbusInterface(kCoprocessor, kICanPath, connection);
    m_eeprom = new m4EEPROMControllerDbusInterface(kCoprocessor, kEepromPath, connection);
    connect(m_ican, &iCanDbusInterface::sigiCANInitialized, this, &CSystemBasedSetup::onICanInitialized,
            Qt::QueuedConnection);

    bool result = false;
    QString partNumber;
    if (!m_ican->propIcanIsInitialized()) {
        qInfo("[CSystemBasedSetup] Wait for ICAN");
        m_waitsForICan = true;
    } else {
        result = readConfigFile(path);
        readCoprocessor();
        partNumber = QString::fromStdString(getCustomerPartNumber());
        applyMeteringVariant();
        disconnect(m_ican, &iCanDbusInterface::sigiCANInitialized, this, &CSystemBasedSetup::onICanInitialized);
        m_connection.reset();
        releaseProxies();
        qInfo("[CSystemBasedSetup] Initialized from ICAN");
    }
    applyBrand(partNumber);
    readSimValues();
    return result;
}

void CSystemBasedSetup::readCoprocessor()
{
    setCpSerialNumber(m_eeprom->propEepSysSerialNumber());
    setFirmwareVersion(m_ican->oemSWVersion());
    setCustomerPartNumber(m_eeprom->propEepCustomerPartNumber());
}

void CSystemBasedSetup::applyMeteringVariant()
{
    const QJsonValue major =
        QJsonDocument::fromJson(m_eeprom->propjIcanKomIdentHW().toUtf8()).object().value(QLatin1String("HwFvkMajor"));
    if (!major.isDouble()) {
        qCWarning(svc) << "[CSystemBasedSetup] Use internal meter because FVK is not available";
        return;
    }
    const int fvk = major.toInt(int(major.toDouble()));
    emit sigUpdateFvkDB(fvk);
    // The file's flags can be raised here, never cleared.
    if (fvk == 2) {
        qCInfo(svc) << "[CSystemBasedSetup] Use external metering";
        setUseExternalEM(true);
    } else if (fvk == 3) {
        qCInfo(svc) << "[CSystemBasedSetup] Use external metering with OCMF";
        setRequireEichrechtEM(true);
        setUseExternalEM(true);
    } else {
        qCInfo(svc) << "[CSystemBasedSetup] Use internal meter only";
    }
}

void CSystemBasedSetup::applyBrand(const QString& partNumber)
{
    const QString brand = m_brand ? m_brand->getCurrentBrandName() : QString();
    qInfo().noquote() << "[CSystemBasedSetup] Setup for brand id " + brand;
    if (brand == QLatin1String("sardon")) {
        setCpVendor(QStringLiteral("Velmora"));
        setCpModel(partNumber);
        qInfo().noquote() << "[CSystemBasedSetup] Setup for sardon " + partNumber;
    } else if (brand == QLatin1String("darro")) {
        setCpVendor(brand);
        setCpModel(brand);
        qInfo("[CSystemBasedSetup] Setup for Darro ");
    } else {
        setCpVendor(QStringLiteral("VelmoraKro"));
        setCpModel(QStringLiteral("zelph-one"));
    }
}

void CSystemBasedSetup::readSimValues()
{
    QString imsi;
    QString iccid;
    if (m_vault) {
        m_vault->read(QStringLiteral("simIMSI"), imsi, QString());
        m_vault->read(QStringLiteral("simICCID"), iccid, QString());
    }
    qInfo().noquote() << "[CSystemBasedSetup] Imsi: " + imsi + " Iccid: " + iccid;
    setImsi(imsi);
    setIccid(iccid);
}

void CSystemBasedSetup::releaseProxies()
{
    if (m_ican)
        m_ican->deleteLater();
    if (m_eeprom)
        m_eeprom->deleteLater();
    m_ican = nullptr;
    m_eeprom = nullptr;
}

void CSystemBasedSetup::onICanInitialized()
{
    // A completion that arrives while a call still waits for the bus would nest the two.
    if (!m_connection || m_waiting)
        return;
    if (initialize(*m_connection, m_path))
        emit sigSetupCompleted();
    else if (!m_waitsForICan)
        emit sigSetupFailed();
}
