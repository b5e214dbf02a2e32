#include "cDBHEMSSync.h"

#include "ReaderTexts.h"
#include "iDatabase.h"

#include "clients/frame/InterfaceCheck.h"
#include "clients/hems/HemsDbusInterface.h"
#include "clients/hems/HemsShipDbusInterface.h"

#include <QJsonObject>

namespace {
constexpr int kHemsPollMs = 5000;
constexpr int kChargeStateUpdate = 16;
} // namespace

cDBHEMSSync::cDBHEMSSync(iDatabase* store, QObject* parent)
    : cDBSync(store, QStringLiteral("de.tolvik.HEMS_Mgr"))
    , m_pollTimer(this)
{
    setParent(parent);
    m_pollTimer.setObjectName(QStringLiteral("hemsPollTimer"));
    connect(&m_pollTimer, &QTimer::timeout, this, &cDBHEMSSync::onPollHemsData);
}

void cDBHEMSSync::Init()
{
    if (m_hems)
        return;
    watchService("[cDBHEMSSync]", &cDBHEMSSync::onHEMSServiceStarted, &cDBHEMSSync::onHEMSServiceStopped);
}

void cDBHEMSSync::onHEMSServiceStarted()
{
    qWarning().noquote() << "[cDBHEMSSync] HEMS service started";
    release(m_ship);
    release(m_hems);
    m_ship = new HemsShipDbusInterface(m_service, QStringLiteral("/ShipController"), m_bus, this);
    m_hems = new HemsDbusInterface(m_service, QStringLiteral("/"), m_bus, this);
    connect(m_hems, &HemsDbusInterface::sigJsonHemsUseCaseInfoChanged, this, &cDBHEMSSync::onHemsSig_UseCaseInfoChanged);
    connect(m_hems, &HemsDbusInterface::sigSelfProducedEnergyPercentage, this,
            &cDBHEMSSync::onHemsSig_selfProducedEnergyPercentageChanged);
    connect(m_hems, &HemsDbusInterface::sigBillingSummary, this, &cDBHEMSSync::onHemsSig_billingSummaryChanged);
    connect(m_ship, &HemsShipDbusInterface::connectedDeviceChanged, this, &cDBHEMSSync::onHemsSig_connectedDeviceChanged);
    connect(m_ship, &HemsShipDbusInterface::sigNewEMSDeviceInformation, this,
            &cDBHEMSSync::onHemsSig_newEMSDeviceInfoChanged);
    readHemsData();
}

void cDBHEMSSync::onHEMSServiceStopped()
{
    qWarning().noquote() << "[cDBHEMSSync] HEMS service stopped";
    release(m_ship);
    release(m_hems);
    m_pollTimer.stop();
}

void cDBHEMSSync::stopReading()
{
    m_pollTimer.stop();
    release(m_ship);
    release(m_hems);
    cDBSync::stopReading();
}

void cDBHEMSSync::readHemsData()
{
    if (!utils::isDBusInterfaceInitialized(m_hems)) {
        qCritical().noquote() << "[cDBHEMSSync] HEMS interface not yet valid!";
        return;
    }
    if (!utils::isDBusInterfaceInitialized(m_ship)) {
        qCritical().noquote() << "[cDBHEMSSync] Ship Control interface not yet valid!";
        return;
    }
    applyUseCaseInfo(m_hems->propJsonHemsUseCaseInfo());
}

void cDBHEMSSync::onHemsSig_UseCaseInfoChanged(const QString& useCaseInfo) { applyUseCaseInfo(useCaseInfo); }

void cDBHEMSSync::applyUseCaseInfo(const QString& useCaseInfo)
{
    if (const std::optional<bool> offered = readertexts::evChargingUseCase(useCaseInfo))
        m_store->setEvChargingUseCaseAvailable(*offered);
    updatePollTimer();
}

void cDBHEMSSync::onHemsSig_selfProducedEnergyPercentageChanged(double energyPercentage)
{
    m_store->setSelfProducedEnergyPercentage(energyPercentage);
}

void cDBHEMSSync::onHemsSig_billingSummaryChanged(const QString& billingSummary)
{
    const QJsonDocument document = QJsonDocument::fromJson(billingSummary.toUtf8());
    if (document.isNull() || !document.isObject()) {
        qCritical().noquote() << "[cDBHEMSSync] returned JSON is not an object or NULL";
        return;
    }
    m_store->setHemsBillingSummary(document.object());
}

void cDBHEMSSync::onHemsSig_connectedDeviceChanged(const QString& connectedDevice)
{
    if (const std::optional<bool> available = readertexts::hemsAvailable(connectedDevice))
        m_store->setHemsAvailable(*available);
}

void cDBHEMSSync::onHemsSig_newEMSDeviceInfoChanged(const QString& deviceInfo)
{
    m_store->setEmsDeviceName(readertexts::emsDeviceName(deviceInfo));
}

void cDBHEMSSync::onPollHemsData()
{
    if (utils::isDBusInterfaceInitialized(m_hems))
        m_store->setSelfProducedPowerFromBill(m_hems->propSelfProducedPowerFromBill());
}

void cDBHEMSSync::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId == kChargeStateUpdate)
        updatePollTimer();
}

void cDBHEMSSync::updatePollTimer()
{
    if (!m_store->getEvChargingUseCaseAvailable()) {
        m_pollTimer.stop();
        return;
    }
    const int state = m_store->getChargeState();
    if (state == 0 || state == 2) {
        m_pollTimer.stop();
    } else if (state == 5) {
        if (m_pollTimer.isActive())
            qInfo().noquote() << "[cDBHEMSSync] hemsDataPoll Timer is already active and no need to restart";
        else
            m_pollTimer.start(kHemsPollMs);
    }
}
