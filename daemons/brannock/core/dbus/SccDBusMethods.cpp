// The interface's methods and the application object's own operations.

#include "core/dbus/SccDBusApp.h"

#include "core/dbus/SccJson.h"
#include "core/dbus/SccTexts.h"
#include "core/store/StoreRecords.h"
#include "core/store/iDatabase.h"
#include "grid/core/cGridSettingsManager.h"
#include "limits/core/ChargeProfileStack.h"
#include "smartcharge/SeccProfileLink.h"
#include "vas/buffer/cZQMaxCurrent.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <exception>
#include <vector>

namespace {
using libsmartcharge::ChargingLimitSourceEnum;
using libsmartcharge::ChargingProfile;

using scc_json::boolText;
using scc_json::kGridRegulationSource;

// An OCPP 1.6 CSMS's profiles are filed and published as the CSO's.
int publishedSource(int source)
{
    return source == seccprofiles::kCsoOcpp16Source ? seccprofiles::kCsoSource : source;
}

// The grid regulation files its profiles as the station's own.
ChargingLimitSourceEnum stackSource(int source)
{
    return static_cast<ChargingLimitSourceEnum>(source == kGridRegulationSource ? 1 : publishedSource(source));
}

// Each OCPP daemon's profiles stand to the held ones by the rules of its own protocol.
libsmartcharge::StackRules rulesOf(int source)
{
    return source == seccprofiles::kCsoOcpp16Source ? libsmartcharge::StackRules::Ocpp16
                                                    : libsmartcharge::StackRules::Ocpp201;
}
} // namespace

void SccDBusApp::sendDefaultTariff()
{
    m_database.setSendDefaultTariff(true);
}

void SccDBusApp::registerTarrowClient(const QString& ClientName)
{
    qInfo().noquote() << "void SccDBusApp::registerTarrowClient(const QString&)" << "client" << ClientName;
    m_powerControlClients[ClientName] = false;
}

void SccDBusApp::ackSleep(const QString& ClientName, const bool& ClientState)
{
    qInfo().noquote() << "void SccDBusApp::ackSleep(const QString&, const bool&)" << "clientname" << ClientName
                      << "state" << boolText(ClientState);
    m_powerControlClients[ClientName] = ClientState;
}

bool SccDBusApp::allClientsAcknowledged() const
{
    for (bool acknowledged : m_powerControlClients)
        if (!acknowledged)
            return false;
    return true;
}

void SccDBusApp::methGetQCALinkStatus()
{
    emit sigUpdateQCALinkState();
}

void SccDBusApp::methSetQCAPibFile(const QString& interface, const QString& filename)
{
    emit sigSetQCAPibFileDbusEvent(interface, filename);
}

void SccDBusApp::methSetIsV2GPLCEnabled(bool mode)
{
    emit sigSetV2GPLCDbusEvent(mode);
}

void SccDBusApp::methStartSimulationMode()
{
    m_database.startSimulation();
}

void SccDBusApp::methStopSimulationMode()
{
    m_database.stopSimulation();
}

void SccDBusApp::methEnableDisableVAS(bool mode)
{
    qInfo().noquote() << "[VAS]" << "void SccDBusApp::methEnableDisableVAS(bool)" << boolText(mode);
    m_database.setVASEnabled(mode);
}

QString SccDBusApp::methSeccGetZQBPTCurrent()
{
    return m_zqMaxCurrent.getBPTCurrentsJson();
}

QString SccDBusApp::GetExternalChargingProfiles()
{
    qInfo().noquote() << "[SccDBusApp] External Charging Profiles not supported yet";
    return QString();
}

void SccDBusApp::SetOCPPChargingScheduleStack(const QString& ChargingScheduleStack)
{
    // Read to prove the text; the OCPP client's stack is not kept here.
    QString error;
    if (!scc_texts::readProfileList(ChargingScheduleStack, error))
        qCritical().noquote()
            << QStringLiteral("[CDBV2GSync] Got new ScheduleStack from OCPP, but failed to deserialize payload: %1").arg(error);
}

bool SccDBusApp::checkPhaseSwitchPossible(int phases)
{
    bool possible = true;
    if (!m_database.getPhaseSwitchEnabled()) {
        qWarning().noquote() << "[SccDBusApp] Phase switching 3/1 is not enabled";
        possible = false;
    }
    const int evseState = m_database.getICanEVSEState();
    if (static_cast<uint>(evseState) > 5) {
        qWarning().noquote() << "[SccDBusApp] Phase switch impossible! Phase switch posssible only in PWM or in "
                                "Unplugged state, current EVSE state:"
                             << cpStateName(evseState);
        possible = false;
    }
    if (m_database.getHlcLimitation()) {
        qWarning().noquote() << "[SccDBusApp] Phase switch impossible! Phase switch is possible only in PWM";
        possible = false;
    }
    if (m_phaseSwitchImpossible) {
        qWarning().noquote()
            << "[SccDBusApp] Phase switch impossible! You need to wait some time between consecutive phase switches!";
        possible = false;
    }
    if (phases < 1 || phases > 3) {
        qWarning().noquote() << "[SccDBusApp] Phase switch impossible! Wrong requested number of phases:" << phases;
        possible = false;
    }
    const QJsonValue switchPossible = m_database.getPhaseSwitchInfo().value(QStringLiteral("SwitchPossible"));
    if (!switchPossible.isBool()) {
        qWarning().noquote()
            << "[SccDBusApp] Phase switch impossible! Invalid SwitchPossible entry in PhaseSwitchInfo property!";
        possible = false;
    } else if (possible) {
        possible = switchPossible.toBool();
    }
    return possible;
}

bool SccDBusApp::methTriggerPhaseSwitch(int phaseNumber)
{
    const bool possible = checkPhaseSwitchPossible(phaseNumber);
    if (phaseNumber == m_database.getActualPhaseTerminals()) {
        qWarning().noquote() << QStringLiteral("[SccDBusApp] Phase switch impossible! Requested number of phases: %1, "
                                               "currently configured number of phases: %2")
                                    .arg(phaseNumber)
                                    .arg(phaseNumber);
        return false;
    }
    if (possible)
        emit sigTriggerPhaseSwitch(phaseNumber);
    return possible;
}

bool SccDBusApp::methRequestPhaseSwitch(int phaseNumber)
{
    if (!checkPhaseSwitchPossible(phaseNumber))
        return false;
    if (phaseNumber == m_database.getActualPhaseTerminals()) {
        qInfo().noquote() << "[SccDBusApp] Reset Phase Switch request, relay status is" << phaseNumber << "P";
        m_database.setPhaseSwitchRequest(0);
    } else {
        qInfo().noquote() << "[SccDBusApp] Phase Switch requested to" << phaseNumber << "P";
        m_database.setPhaseSwitchRequest(phaseNumber);
    }
    return true;
}

void SccDBusApp::methTriggerAutomaticPhaseSwitch()
{
    emit sigTriggerAutomaticPhaseSwitch();
}

void SccDBusApp::onPhaseSwitchImpossibleChanged(bool impossible)
{
    m_phaseSwitchImpossible = impossible;
    if (!impossible)
        qInfo().noquote() << "[SccDBusApp] Phase switch possible now";
}

bool SccDBusApp::addChargingProfile(const QString& profile, int source)
{
    qInfo().noquote() << "[SccDBusApp] recieved request to add new profile: " << profile;
    bool complete = false;
    const ChargingProfile parsed(profile, &complete);
    const int id = parsed.id;
    // A text read only in part is not the profile that was sent; the stack logs its own refusals.
    if (!complete || !m_profileStack->addProfile(parsed, stackSource(source), nullptr, rulesOf(source))) {
        qInfo().noquote() << "[SccDBusApp] error while adding charging profile";
        return false;
    }
    notifyProfilesChanged(publishedSource(source));
    if (source != kGridRegulationSource)
        emit sigTriggerRenegotiation();
    // The station numbers its own profiles above every id it has seen.
    if (id > m_database.getHighestChargingProfileId())
        m_database.setHighestChargingProfileId(id);
    return true;
}

bool SccDBusApp::clearChargingProfiles(const QString& profile, int source)
{
    qInfo().noquote() << "[SccDBusApp] recieved request to clear profiles with crieria: " << profile;
    const ChargingProfile criteria(profile);
    const int owner = publishedSource(source);
    const bool removed = m_profileStack->clearProfiles(criteria, static_cast<ChargingLimitSourceEnum>(owner));
    if (removed)
        notifyProfilesChanged(owner);
    return removed;
}

void SccDBusApp::notifyProfilesChanged(int source)
{
    qInfo().noquote() << "void SccDBusApp::notifyProfilesChanged(int)";
    if (source == kGridRegulationSource) {
        emit sigGridRegulationProfileChanged();
        emit sigChargingProfilesChanged();
        emit sigLocalProfilesChanged(profileList(1));
        return;
    }
    emit sigChargingProfilesChanged();
    switch (source) {
    case 1:
        emit sigLocalProfilesChanged(profileList(1));
        break;
    case 3:
        emit sigCSOProfilesChanged(profileList(3));
        break;
    case 0:
        emit sigEMSProfilesChanged(profileList(0));
        break;
    default:
        break;
    }
}

QString SccDBusApp::getCompositeSchedule(int duration, bool includeExternal, bool inWatt, bool includeCSO)
{
    qInfo().noquote() << "[SccDBusApp] recieved request to getCompositeSchedule";
    libsmartcharge::CompositeSchedule schedule;
    if (!m_profileStack->getCompositeSchedule(duration, schedule, inWatt, includeExternal, includeCSO)) {
        qInfo().noquote() << "No valid schedule found";
        return QString();
    }
    try {
        return QString(schedule);
    } catch (const std::exception& e) {
        qCritical().noquote() << "[SccDBusApp] Could not write the composite schedule:" << e.what();
        return QString();
    }
}

void SccDBusApp::GenerateDefaultCompositeSchedule(libsmartcharge::CompositeSchedule& compScheduleForDbus,
                                                  uint durationSec, bool isWatt)
{
    qInfo().noquote() << "[SccDBusApp] Generate Default CompositeSchedule";
    compScheduleForDbus.duration = static_cast<std::int32_t>(durationSec);
    compScheduleForDbus.evseId = 0;
    compScheduleForDbus.scheduleStart = QDateTime::currentDateTimeUtc();
    double limit = m_database.getConsolidatedMaxCurrentLimit();
    if (isWatt) {
        compScheduleForDbus.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::W;
        limit = m_database.getActualPhaseTerminals() * limit * 230.0;
    } else {
        compScheduleForDbus.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::A;
    }
    libsmartcharge::ChargingSchedulePeriod period;
    period.startPeriod = 0;
    period.limit = limit;
    compScheduleForDbus.chargingSchedulePeriod.push_back(period);
}

bool SccDBusApp::methCustomGridSettings(const QString& json_CustomGridSettings)
{
    qInfo().noquote() << "bool SccDBusApp::methCustomGridSettings(const QString&)" << " The Incoming GridSettings: "
                      << json_CustomGridSettings;
    if (!m_gridSettings.updateGridConfigurations(json_CustomGridSettings)) {
        qCritical().noquote() << "bool SccDBusApp::methCustomGridSettings(const QString&)"
                              << " The Incoming GridSettings are invalid ";
        return false;
    }
    qInfo().noquote() << "[SccDBusApp] methCustomGridSettings - emit sigV2GGridConfigurationsUpdated";
    emit sigV2GGridConfigurationsUpdated();
    return true;
}

void SccDBusApp::updateGridRegulation(const QString& json_updateRequest)
{
    emit sigUpdateGridRegulationReq(json_updateRequest);
}

void SccDBusApp::currentCableChanged(uint oldVal, uint newVal)
{
    emit propertyChanged(QStringLiteral("json_CurrentCableInformation"));
    emit sigCableCombinationChanged();
    emit sigHmiCurrentCableChanged(oldVal, newVal);
}

void SccDBusApp::onInitalCableDetected()
{
    emit sigInitialCableDetected();
}

void SccDBusApp::persistencyInitialized()
{
    m_profileStack->onPersistencyInitialized();
}
