#include "readers/CDBV2GSync.h"

#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ProxyGetter.h"
#include "clients/frame/ReaderBus.h"
#include "clients/secc/SccDbusInterface.h"

#include <QDebug>
#include <QJsonObject>

namespace {

const QString kSccService = QStringLiteral("de.tolvik.SCC");

} // namespace

CDBV2GSync::CDBV2GSync(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

CDBV2GSync::~CDBV2GSync()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

void CDBV2GSync::Init()
{
    if (m_proxy)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSccService, &CDBV2GSync::onV2GServiceStarted,
                              &CDBV2GSync::onV2GServiceStopped)) {
        qInfo("[CDBV2GSync] Dbus is available - start reading immediately");
        onV2GServiceStarted();
    }
}

void CDBV2GSync::onV2GServiceStarted()
{
    readers::DropProxy(m_proxy); // a registration seen at start and by the watcher binds once
    m_proxy = new SccDbusInterface(kSccService, QStringLiteral("/"), m_connection);
    const auto queued = Qt::QueuedConnection;
    connect(m_proxy, &SccDbusInterface::chargingStateChanged, this, &CDBV2GSync::onV2GSig_stateOfChargeChanged, queued);
    connect(m_proxy, &SccDbusInterface::sigSessionEnergyChanged, this, &CDBV2GSync::onV2GSig_sigSessionEnergyChanged,
            queued);
    connect(m_proxy, &SccDbusInterface::sigPowerStatusEVChanged, this, &CDBV2GSync::onV2GSig_sigPowerStatusEVChanged,
            queued);
    connect(m_proxy, &SccDbusInterface::sigPropHMICurrentLimitChanged, this,
            &CDBV2GSync::onV2GSig_sigUserMaxCurrentSelectionChanged, queued);
    connect(m_proxy, &SccDbusInterface::sigIsV2GPLCEnabledChanged, this, &CDBV2GSync::onV2GSig_sigPLCEnabledChanged,
            queued);
    connect(m_proxy, &SccDbusInterface::powerLimitReasonChanged, this, &CDBV2GSync::onV2GSig_sigPowerLimitReason,
            queued);
    connect(m_proxy, &SccDbusInterface::sigEvChargeModeChanged, this, &CDBV2GSync::onV2GSig_sigDischargeModeChanged,
            queued);
    connect(m_proxy, &SccDbusInterface::sigSuspendEVSE, this, &CDBV2GSync::onV2GSig_sigSuspendEVSEChanged, queued);
    qInfo("[CDBV2GSync] Initially read V2G Data");
    readV2GData();
}

void CDBV2GSync::onV2GServiceStopped()
{
    qCritical("[CDBV2GSync] V2G Service was stopped during runtime");
    readers::DropProxy(m_proxy);
}

bool CDBV2GSync::usable(const char* line) const
{
    if (m_proxy && utils::isDBusInterfaceInitialized(m_proxy))
        return true;
    qCritical("%s", line);
    return false;
}

int CDBV2GSync::SocOf(const QString& powerStatus)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(powerStatus);
    if (!object)
        return -1;
    const QJsonValue soc = object->value(QLatin1String("Soc"));
    if (soc.isNull() || soc.isUndefined())
        return -1;
    return std::max(soc.toInt(-1), -1);
}

std::optional<int> CDBV2GSync::PowerLimitL1Of(const QString& reason)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(reason);
    if (!object)
        return std::nullopt;
    return object->value(QLatin1String("L1")).toInt(0);
}

void CDBV2GSync::readV2GData()
{
    if (!usable("[CDBV2GSync] V2G interface not yet valid!"))
        return;
    // Each property is read once per step: the limit and the switch handed to the
    // configuration are the ones the record keeps. A read that fails is an SECC going away or
    // not answering: its zeros would read as an unplug (ending the connector's authorization and
    // transaction) and as a switched-off ISO 15118, so nothing of such a step is passed on; the
    // SECC's return reads afresh.
    const auto unreadable = [](const char* name) {
        if (!quorra::lastPropertyError().isValid())
            return false;
        qCritical().noquote() << "[CDBV2GSync]" << name << "not readable, the V2G status stays:"
                              << quorra::lastPropertyError().message();
        return true;
    };
    V2GStatus status;
    status.ChargeState = m_proxy->ChargeState();
    if (unreadable("ChargeState"))
        return;
    status.Soc = SocOf(m_proxy->propPowerStatusEVUpdated());
    status.HMICurrentLimit = m_proxy->propHMICurrentLimit();
    status.PLCEnabled = m_proxy->propIsV2GPLCEnabled();
    const int pvExcessMode = m_proxy->propPVExcessMode();
    const bool suspendEvse = m_proxy->propSuspendEVSE();
    status.SessionEnergy = m_proxy->propSessionEnergy();
    status.SessionEnergyV2G = m_proxy->propSessionEnergyV2G();
    if (unreadable("propSessionEnergyV2G"))
        return;
    emit sigUserMaxCurrentSelectionConfig(status.HMICurrentLimit);
    emit sigPLCIso15118EnableConfig(status.PLCEnabled);
    emit sigPVChargingModeConfig(pvExcessMode);
    m_database->SetSuspendEVSE(suspendEvse);
    status.PowerLimitL1 = m_powerLimitL1;
    if (status.ChargeState == 0)
        m_database->ResetConnectedCarDetails();
    readConnectedCarDetails();
    m_database->SetV2GStatus(status);
}

bool CDBV2GSync::readConnectedCarDetails()
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(m_proxy->json_ConnectedCarDetails());
    if (!object) {
        qCritical("[CDBV2GSync] returned JSON is not an object or NULL");
        return false;
    }
    scc::data::CConnectedCarDetails car;
    if (!car.Deserialize(*object))
        return false;
    m_database->SetConnectedCarDetails(car);
    return true;
}

void CDBV2GSync::onV2GSig_stateOfChargeChanged(int) { readV2GData(); }
void CDBV2GSync::onV2GSig_sigSessionEnergyChanged(double) { readV2GData(); }
void CDBV2GSync::onV2GSig_sigPowerStatusEVChanged() { readV2GData(); }

void CDBV2GSync::onV2GSig_sigUserMaxCurrentSelectionChanged(int UserMaxCurrentSelection)
{
    emit sigUserMaxCurrentSelectionConfig(UserMaxCurrentSelection);
    readV2GData();
}

void CDBV2GSync::onV2GSig_sigPLCEnabledChanged(bool ISO15118Enabled)
{
    emit sigPLCIso15118EnableConfig(ISO15118Enabled);
    readV2GData();
}

void CDBV2GSync::onV2GSig_sigPowerLimitReason(QString PowerLimitReason)
{
    const std::optional<int> l1 = PowerLimitL1Of(PowerLimitReason);
    if (!l1)
        return;
    m_powerLimitL1 = *l1;
    readV2GData();
}

void CDBV2GSync::onV2GSig_sigDischargeModeChanged(int DisChargeMode)
{
    m_database->SetDischargeMode(DisChargeMode);
}

void CDBV2GSync::onV2GSig_sigSuspendEVSEChanged(bool suspendEVSE)
{
    m_database->SetSuspendEVSE(suspendEVSE);
}

void CDBV2GSync::onRequestV2GToStopCharging()
{
    // The SECC daemon has no stop method: the stop reaches it through the authorization
    // daemon, which follows the charging-allowed property. Only the link is checked here.
    usable("[CDBV2GSync] V2G interface not yet valid");
}

void CDBV2GSync::onSetUserMaxCurrentSelection(int UserMaxCurrentSelection)
{
    if (usable("[CDBV2GSync] V2G interface not yet valid!"))
        m_proxy->setPropHMICurrentLimit(UserMaxCurrentSelection);
}

void CDBV2GSync::onSetISO15118PnC(bool ISO15118PnC)
{
    if (usable("[CDBV2GSync] V2G interface not yet valid!"))
        m_proxy->methSetIsV2GPLCEnabled(ISO15118PnC); // not awaited
}

void CDBV2GSync::onPVChargingMode(int PVChargingMode)
{
    if (usable("[CDBV2GSync] V2G interface not yet valid!"))
        m_proxy->setPropPVExcessMode(PVChargingMode);
}
