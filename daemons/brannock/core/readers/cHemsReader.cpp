/*
 * Feeds what the HEMS service reports on its D-Bus interfaces into the store. When the service
 * starts, the proxies are made, their signals connected to the slots here, and most current
 * properties then pushed through those same slots, so a value is parsed and judged alike whether
 * read or signalled. The power and tariff tables arrive by signal alone. Some slots do more than
 * store: they compare the new value with the earlier one or with the charging state and may raise
 * a wake-up or renegotiation event. The two flags behind the renegotiation events belong to the
 * reader, not to the proxies.
 */
#include "core/readers/cHemsReader.h"

#include "core/readers/LogText.h"
#include "core/readers/PeerServices.h"
#include "core/readers/PeerTexts.h"
#include "core/store/iDatabase.h"

#include "clients/hems/HemsCoordinatedChargingDbusInterface.h"
#include "clients/hems/HemsDbusInterface.h"
#include "clients/hems/HemsLoadControlDbusInterface.h"
#include "clients/hems/HemsShipDbusInterface.h"

#include <QDebug>

namespace peers = brannock::peers;
namespace texts = brannock::peertexts;

cHemsReader::cHemsReader(iDatabase& store, QObject* parent)
    : cServiceReader(store, parent)
{
    // Queued, so the first reading runs from the event loop of the thread this object lives in,
    // after start() has returned. UniqueConnection keeps an identical second connection from
    // turning one emission into two readings.
    connect(this, &cHemsReader::sig_initialHEMSStart, this, &cHemsReader::onDBUSSig_serviceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

cHemsReader::~cHemsReader()
{
    // The pointers are null if the service never started; deleting null does nothing.
    delete m_ship;
    delete m_coordinated;
    delete m_loadControl;
    delete m_main;
}

bool cHemsReader::start(QDBusConnection& connection)
{
    qInfo().noquote() << "[cHemsReader] Starting HEMS Reader";
    watch(connection, {peers::hemsService}, &cHemsReader::onDBUSSig_serviceStarted,
          &cHemsReader::onDBUSSig_serviceStopped, true);
    startLaterIfRegistered(peers::hemsService, "[cHemsReader] Dbus is available - start reading immediately",
                           &cHemsReader::sig_initialHEMSStart);
    // True even when HEMS is not on the bus yet, so the result says nothing about the service.
    return true;
}

void cHemsReader::onDBUSSig_serviceStarted()
{
    qWarning().noquote() << "[cHemsReader] HEMS service started";
    make(m_ship, peers::hemsService, peers::hemsShipPath);
    make(m_coordinated, peers::hemsService, peers::hemsCoordinatedChargingPath);
    make(m_loadControl, peers::hemsService, peers::hemsLoadControlPath);
    make(m_main, peers::hemsService, peers::hemsPath);

    // Connected ahead of the first reads, so an update sent between the two reaches its slot
    // instead of being lost.
    connect(m_loadControl, &HemsLoadControlDbusInterface::LoadLimitUpdate, this, &cHemsReader::onHemsSig_LoadLimitUpdate);
    connect(m_main, &HemsDbusInterface::sigJsonHemsUseCaseInfoChanged, this, &cHemsReader::onHemsSig_UseCaseInfoChanged);
    connect(m_main, &HemsDbusInterface::sigBillingSummary, this, &cHemsReader::onHemsSig_BillingChanged);
    connect(m_ship, &HemsShipDbusInterface::sigInitialTimeoutExceeded, this,
            &cHemsReader::onHemsSig_InitialTimeoutSucceeded);
    connect(m_loadControl, &HemsLoadControlDbusInterface::LoadControlAvailabilityUpdate, this,
            &cHemsReader::onHemsSig_LoadControlAvailability);
    connect(m_loadControl, &HemsLoadControlDbusInterface::LPCLimitUpdate, this, &cHemsReader::onHemsSig_LPCLimit);
    connect(m_coordinated, &HemsCoordinatedChargingDbusInterface::sigPowerTableUpdate, this,
            &cHemsReader::onHemsSig_PowerTableUpdate);
    connect(m_coordinated, &HemsCoordinatedChargingDbusInterface::sigTariffTableUpdate, this,
            &cHemsReader::onHemsSig_TariffTableUpdate);
    connect(m_coordinated, &HemsCoordinatedChargingDbusInterface::sigCoordinatedChargingAvailabilityChanged, this,
            &cHemsReader::onHemsSig_CoordAvail);

    // An invalid proxy ends the first reading, but the connections above stay in place and later
    // signals still fill the store. What is not read here, the wait for HEMS included, keeps its
    // stored value.
    if (!m_loadControl->isValid()) {
        qCritical().noquote() << "[cHemsReader] LoadControl interface not yet valid!";
        return;
    }
    if (!m_coordinated->isValid()) {
        qCritical().noquote() << "[cHemsReader] Coordinated Charging interface not yet valid!";
        return;
    }
    if (!m_ship->isValid()) {
        qCritical().noquote() << "[cHemsReader] Ship Control interface not yet valid!";
        return;
    }
    onHemsSig_LoadLimitUpdate(quorra::proxyRead(*m_loadControl, "json_loadLimits").toString());
    onHemsSig_LPCLimit(quorra::proxyRead(*m_loadControl, "LPCLimitInWatt").toString());
    // Has to be stored before the use cases are read: onHemsSig_UseCaseInfoChanged asks the store
    // for load control when coordinated charging goes away.
    onHemsSig_LoadControlAvailability(quorra::proxyRead(*m_loadControl, "LoadControlAvailability").toBool());
    onHemsSig_UseCaseInfoChanged(quorra::proxyRead(*m_main, "propJsonHemsUseCaseInfo").toString());
    onHemsSig_CoordAvail(quorra::proxyRead(*m_coordinated, "coordinatedChargingAvailable").toBool());
    onHemsSig_BillingChanged(quorra::proxyRead(*m_main, "propBillingSummary").toString());
    // Any text, even an empty list, means paired devices may come back.
    if (!quorra::proxyRead(*m_ship, "json_trustStoreDeviceList").toString().isEmpty()) {
        qWarning().noquote() << "[cHemsReader] Trust Store not empty, wait for HEMS";
        m_store.setWaitForHEMS(true);
    } else {
        qWarning().noquote() << "[cHemsReader] Trust Store empty, no need to wait for HEMS";
        m_store.setWaitForHEMS(false);
    }
}

void cHemsReader::onDBUSSig_serviceStopped()
{
    qWarning().noquote() << "[cHemsReader] HEMS service stopped";
    // Only the proxies go. Limits, tables and availabilities stay in the store as last reported.
    release(m_ship);
    release(m_coordinated);
    release(m_loadControl);
    release(m_main);
}

void cHemsReader::onHemsSig_LoadControlAvailability(bool availability)
{
    qInfo().noquote() << "cHemsReader] Load Control availability from HEMS changed" << boolText(availability);
    m_store.setHEMSLoadControlAvailable(availability);
}

void cHemsReader::onHemsSig_CoordAvail(bool available)
{
    m_store.setHEMSCoordinatedChargingAvailable(available);
}

void cHemsReader::onHemsSig_BillingChanged(QString bill)
{
    m_store.setHemsBill(std::move(bill));
}

void cHemsReader::onHemsSig_LPCLimit(QString lpcLimit)
{
    qInfo().noquote() << "[cHemsReader] LPC Load Limits Changed" << lpcLimit;
    // A text that cannot be converted leaves the stored limit as it was.
    const auto limit = texts::readLpcLimit(lpcLimit);
    if (!limit) {
        qWarning().noquote() << "[cHemsReader] Could not convert lpc limit";
        return;
    }
    m_store.setLPCLimit(*limit);
}

// Common path of both tables, with the store's setter handed in as a member pointer. A text
// without an array leaves the previous table in place.
void cHemsReader::storeTable(const QString& text, void (iDatabase::*setter)(QJsonArray))
{
    auto table = texts::readArray(text);
    if (!table) {
        qCritical().noquote() << "[cHemsReader] Contains no array - skip";
        return;
    }
    (m_store.*setter)(std::move(*table));
}

void cHemsReader::onHemsSig_PowerTableUpdate(QString json_PowerTable)
{
    storeTable(json_PowerTable, &iDatabase::setHEMSPowerTable);
}

void cHemsReader::onHemsSig_TariffTableUpdate(QString json_TariffTable)
{
    storeTable(json_TariffTable, &iDatabase::setHEMSTariffTable);
}

void cHemsReader::onHemsSig_LoadLimitUpdate(QString json_loadLimits)
{
    auto limits = texts::readArray(json_loadLimits);
    if (!limits) {
        qCritical().noquote() << "[cHemsReader] Contains no array - skip";
        return;
    }
    // Only this reader writes the load limits, so reading the previous ones apart is safe.
    const bool wakeUp = texts::carNeedsWakeUp(m_store.getHEMSLoadLimits(), *limits, m_store.getVehicleMinCurrent());
    // Stored after the comparison, which needs the previous limits, and before the event, so a
    // listener that asks the store finds the new ones.
    m_store.setHEMSLoadLimits(std::move(*limits));
    if (wakeUp) {
        qInfo().noquote() << "[cHemsReader] Limit changed wake up the car";
        m_store.notifyHemsLoadLimitUpdated();
    }
}

void cHemsReader::onHemsSig_UseCaseInfoChanged(QString useCaseInfo)
{
    const texts::UseCases cases = texts::readUseCases(useCaseInfo);
    if (cases.status == texts::UseCases::NotJson) {
        qWarning().noquote() << "[cHemsReader] JsonHemsUseCaseInfo:" << useCaseInfo << "parse error:" << cases.parseError;
        return;
    }
    if (cases.status == texts::UseCases::NotObject) {
        qWarning().noquote() << "[cHemsReader] JsonHemsUseCaseInfo is not a valid json object";
        return;
    }
    // Each use case is optional: one that is not set is skipped and its stored value stays.
    if (cases.selfConsumption)
        m_store.setEvseOwnCurrentAvail(*cases.selfConsumption);
    if (cases.finalEVCharging)
        m_store.setHEMSBillingAvailable(*cases.finalEVCharging);
    if (cases.coordinatedCharging) {
        // Fires on the change from available to unavailable, and only while load control is
        // available. For the reports true, false, false it fires once, at the first false; the
        // second finds the remembered value already false.
        if (m_lastCoordinatedChargingAvailable && !*cases.coordinatedCharging && m_store.getHEMSLoadControlAvailable()) {
            qWarning().noquote() << "[cHemsReader] CC Availability Changed to False - Renegotiate";
            m_store.notifyHemsCoordinatedChargingLost();
        }
        // Remembered even when no event was raised, so a loss without load control is not reported
        // later when load control returns.
        m_lastCoordinatedChargingAvailable = *cases.coordinatedCharging;
    }
}

// Asks for a renegotiation at most once in the reader's life. Charge state 0 or charging with
// tables returns before the flag is set, so a later timeout can still ask. With charge state 2 and
// no tables the first timeout raises the event, and the next one stops at the flag.
void cHemsReader::onHemsSig_InitialTimeoutSucceeded()
{
    const int chargeState = m_store.getChargeState();
    const bool withTables = m_store.getEvChargingWithTables();
    if (chargeState == 0 || withTables || m_renegotiationRequested)
        return;
    qWarning().noquote() << "[cWebServerReader] Renegotiation from HEMS " << chargeState << boolText(withTables)
                         << boolText(m_renegotiationRequested);
    m_store.notifyHemsRenegotiationRequested();
    m_renegotiationRequested = true;
}
