// The update dispatcher: each store update id becomes the interface's signals, in order.

#include "core/dbus/SccDBusApp.h"

#include "core/dbus/SccJson.h"
#include "core/store/iDatabase.h"
#include "limits/core/ChargeProfileStack.h"
#include "limits/core/LocalProfileGenerator.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QJsonDocument>

#include <exception>

using scc_json::indented;

void SccDBusApp::onDatabaseUpdate(int dataUpdateId)
{
    iDatabase& db = m_database;
    switch (dataUpdateId) {
    case iDatabase::UPID_PhaseSwitchInfo:
        emit sigPhaseSwitchInfoChanged(indented(db.getPhaseSwitchInfo()));
        break;
    case iDatabase::UPID_HMICurrentLimit: {
        const int limit = db.getHMICurrentLimit();
        emit sigPropHMICurrentLimitChanged(limit);
        // A running grid-regulation ramp owns the local limit until it ends.
        if (!db.getRampActive()) {
            try {
                addChargingProfile(QString(m_localProfiles->generateCurrentLimitProfile(limit)), 1);
            } catch (const std::exception& e) {
                qCritical().noquote() << "[SccDBusApp] Could not write the local profile:" << e.what();
            }
        }
        break;
    }
    case iDatabase::UPID_ConnectedCarDetails:
        qInfo().noquote() << "iDatabase::UPID_ConnectedCarDetails";
        emit json_ConnectedCarDetailsChanged(indented(db.getConnectedCarDetails()));
        emit propertyChanged(QStringLiteral("json_ConnectedCarDetails"));
        break;
    case iDatabase::UPID_V2GGridConfigurationsUpdated:
        if (db.getV2GGridConfigurationsUpdated()) {
            qInfo().noquote() << "[SccDBusApp] emit sigV2GGridConfigurationsUpdated";
            emit sigV2GGridConfigurationsUpdated();
        }
        break;
    case iDatabase::UPID_GridSettingsEnabled: {
        const bool enabled = db.getGridSettingsEnabled();
        qInfo().noquote() << "[SccDBusApp] emit sigGridSettingsEnabledChanged:" << scc_json::boolText(enabled);
        emit sigGridSettingsEnabledChanged(enabled);
        break;
    }
    case iDatabase::UPID_EVChargingNeeds: {
        const QString text = indented(db.getEVChargingNeeds());
        emit sigSECC_ACEnergySingleDemand(text);
        emit sigEVChargingNeeds(text);
        break;
    }
    case iDatabase::UPID_ACPowerPlan:
        emit propertyChanged(QStringLiteral("json_ACPowerPlan"));
        break;
    case iDatabase::UPID_EVCCID:
        emit propertyChanged(QStringLiteral("propCarMacAddress"));
        break;
    case iDatabase::UPID_EVSEMacAddress:
        emit propertyChanged(QStringLiteral("propEvseMacAddress"));
        break;
    case iDatabase::UPID_PowerLimitReason:
        emit powerLimitReasonChanged(indented(db.getPowerLimitReason()));
        emit propertyChanged(QStringLiteral("json_powerLimitReason"));
        break;
    case iDatabase::UPID_CurrentTariffSource:
        emit propertyChanged(QStringLiteral("propTariffDataSource"));
        break;
    case iDatabase::UPID_TariffRequested:
        emit propertyChanged(QStringLiteral("propTariffRequested"));
        break;
    case iDatabase::UPID_TariffWriteable:
        emit propertyChanged(QStringLiteral("propTariffWriteable"));
        break;
    case iDatabase::UPID_AutoUpdate:
        emit propertyChanged(QStringLiteral("AutoUpdate"));
        emit autoUpdateChanged();
        break;
    case iDatabase::UPID_AutoInstallation:
        emit propertyChanged(QStringLiteral("AutoInstallation"));
        break;
    case iDatabase::UPID_EvChargingWithTables:
        emit sigEvChargingWithTablesChanged(db.getEvChargingWithTables());
        break;
    case iDatabase::UPID_SysHwCurrLimit:
        emit sigSECC_SysHwCurrLimit(db.getSysHwCurrLimit());
        break;
    case iDatabase::UPID_SeccAuthorizationTimeExceeded:
        emit sigSeccAuthorizationTimeExceeded(db.getSeccAuthorizationTimeExceeded());
        break;
    case iDatabase::UPID_ChargingAllowed:
        if (db.getChargingAllowed())
            evaluateProfilesNow();
        else
            clearCsoPurpose3Profiles();
        break;
    case iDatabase::UPID_SuspendEVSE:
        emit sigSuspendEVSE(db.getSuspendEVSE());
        break;
    case iDatabase::UPID_SystemMinimalCurrentValue:
        emit sigSECC_MinimumCurrentLimit(db.getSystemMinimalCurrentValue());
        break;
    case iDatabase::UPID_DisplayActive:
        emit sigDisplayActivitiyChanged(db.getDisplayActive());
        break;
    case iDatabase::UPID_LastCable:
        emit propertyChanged(QStringLiteral("propCableChangedSinceLastBoot"));
        break;
    case iDatabase::UPID_ChargeType:
        emit sigChargeType(db.getChargeType());
        break;
    case iDatabase::UPID_ChargingRestrictions:
        emit sigChargingRestrictionsChanged(db.getChargingRestrictions());
        break;
    case iDatabase::UPID_ConsolidatedMaxCurrentLimit:
        emit sigConsolidatedMaxCurrentLimit(db.getConsolidatedMaxCurrentLimit());
        break;
    case iDatabase::UPID_ZQBPTSessionActive:
        emit sigZQBPTSessionActive(db.getZQBPTSessionActive());
        break;
    case iDatabase::UPID_TableUpdateRequired:
        emit sigTableUpdateRequired(db.getTableUpdateRequired());
        break;
    case iDatabase::UPID_CarMinMaxPwm:
        emit carMinMaxPWMChanged(json_carMinMaxPwm());
        break;
    case iDatabase::UPID_SeccAuthorizationType:
        emit sigSeccAuthorizationType(db.getSeccAuthorizationType());
        break;
    case iDatabase::UPID_ActiveSession:
        emit propertyChanged(QStringLiteral("ActiveSession"));
        break;
    case iDatabase::UPID_ChargeState:
        db.setChargeStateActive(db.getChargeState() != 0);
        emit chargingStateChanged(db.getChargeState());
        break;
    case iDatabase::UPID_PEID:
        emit propertyChanged(QStringLiteral("PEID"));
        break;
    case iDatabase::UPID_StateOfCharge:
        emit stateOfChargeChanged(db.getStateOfCharge());
        break;
    case iDatabase::UPID_HmiCurrentMinLimit:
        emit sigHmiCurrentMinLimitChanged(static_cast<uint>(db.getHmiCurrentMinLimit()));
        break;
    case iDatabase::UPID_HmiCurrentMaxLimit:
        emit sigHmiCurrentMaxLimitChanged(static_cast<uint>(db.getHmiCurrentMaxLimit()));
        break;
    case iDatabase::UPID_IsV2GPLCEnabled:
        emit sigIsV2GPLCEnabledChanged(db.getIsV2GPLCEnabled());
        break;
    case iDatabase::UPID_SessionEnergyG2VSum:
        emit sigSessionEnergyChanged(db.getSessionEnergyG2VSum());
        break;
    case iDatabase::UPID_SessionEnergyV2GSum:
        emit sigSessionEnergyV2GChanged(db.getSessionEnergyV2GSum());
        break;
    case iDatabase::UPID_PVExcessMode:
        emit sigPVExcessModeChanged(db.getPVExcessMode());
        break;
    case iDatabase::UPID_EVChargingSchedule:
        signalNewChargingSchedule();
        break;
    case iDatabase::UPID_EvChargeMode:
        emit sigEvChargeModeChanged(db.getEvChargeMode());
        break;
    case iDatabase::UPID_GridRegulationConfig:
        emit sigGridRegulationChanged(propGridRegulation());
        break;
    default:
        dispatchVas(dataUpdateId);
        break;
    }
}

// The vehicle's value-added-service values reach the bus only on brands that offer them.
bool SccDBusApp::dispatchVas(int dataUpdateId)
{
    if (dataUpdateId < iDatabase::UPID_VasAvailable || dataUpdateId > iDatabase::UPID_BapLEDColourCodeOverride)
        return false;
    if (!m_database.checkFeature(cBranding::eFeatures::V2G_VAS))
        return false;
    switch (dataUpdateId) {
    case iDatabase::UPID_VasAvailable:
        emit sigVasAvailable(m_database.getVasAvailable());
        break;
    case iDatabase::UPID_EVVin:
        emit propertyChanged(QStringLiteral("propVINUpdated"));
        break;
    case iDatabase::UPID_EVChargeParam:
        emit sigChargeParamEVUpdated(propChargeParamEV());
        break;
    case iDatabase::UPID_EVPowerStatus:
        emit propertyChanged(QStringLiteral("propPowerStatusEVUpdated"));
        emit sigPowerStatusEVChanged();
        break;
    case iDatabase::UPID_BapLEDColourCodeOverride:
        emit sigBapLEDColourCode(m_database.getBapLEDColourCodeOverride());
        break;
    default:
        return false;
    }
    return true;
}

void SccDBusApp::signalNewChargingSchedule()
{
    const libsmartcharge::ChargingSchedule schedule = m_database.getEVChargingSchedule();
    if (schedule.chargingSchedulePeriod.empty())
        return;
    try {
        nlohmann::json json = schedule;
        emit sigSECC_ACPowerPlan(QString::fromStdString(json.dump()));
    } catch (const std::exception& e) {
        qCritical().noquote()
            << QStringLiteral("[SccDBusApp] Failed to deserialize libsmartcharge::CompositeSchedule list to string: %1")
                   .arg(QString::fromUtf8(e.what()));
    }
}

void SccDBusApp::evaluateProfilesNow()
{
    m_profileStack->setTimestamp(m_clock.getCurrentTime().toUTC());
    emit sigChargingProfilesChanged();
}

void SccDBusApp::clearCsoPurpose3Profiles()
{
    libsmartcharge::ChargingProfile criteria;
    criteria.chargingProfilePurpose = libsmartcharge::ChargingProfilePurposeEnum::TxProfile;
    m_profileStack->clearProfiles(criteria, libsmartcharge::ChargingLimitSourceEnum::CSO);
    m_profileStack->setTimestamp(QDateTime());
    notifyProfilesChanged(3);
}
