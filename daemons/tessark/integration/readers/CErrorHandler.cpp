#include "readers/CErrorHandler.h"

#include "core/CDatabase.h"
#include "core/DtcTables.h"
#include "readers/ReaderBus.h"

#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"

#include <QDebug>
#include <QStringList>

namespace {

constexpr int kSocketOutletLockFailure = 0x100120;

// The sensor flags by their number, in the order of the record's members.
using Flag = bool FrostLine::Data::CThermoSensorInformation::*;
constexpr Flag kFlags[] = {
    &FrostLine::Data::CThermoSensorInformation::ComCPUActive,
    &FrostLine::Data::CThermoSensorInformation::ComCPUProblem,
    &FrostLine::Data::CThermoSensorInformation::PwrMCUActive,
    &FrostLine::Data::CThermoSensorInformation::PwrMCUProblem,
    &FrostLine::Data::CThermoSensorInformation::Reserve1Active,
    &FrostLine::Data::CThermoSensorInformation::Reserve1Problem,
    &FrostLine::Data::CThermoSensorInformation::InputPathActive,
    &FrostLine::Data::CThermoSensorInformation::InputPathProblem,
    &FrostLine::Data::CThermoSensorInformation::OutputPathActive,
    &FrostLine::Data::CThermoSensorInformation::OutputPathProblem,
    &FrostLine::Data::CThermoSensorInformation::RelaisActive,
    &FrostLine::Data::CThermoSensorInformation::RelaisProblem,
    &FrostLine::Data::CThermoSensorInformation::EMMCActive,
    &FrostLine::Data::CThermoSensorInformation::EMMCProblem,
    &FrostLine::Data::CThermoSensorInformation::Reserve2Active,
    &FrostLine::Data::CThermoSensorInformation::Reserve2Problem,
    &FrostLine::Data::CThermoSensorInformation::Reserve3Active,
    &FrostLine::Data::CThermoSensorInformation::Reserve3Problem,
};

QSet<int> SetOf(dtctables::Table<std::uint32_t> table)
{
    QSet<int> codes;
    for (std::uint32_t code : table)
        codes.insert(static_cast<int>(code));
    return codes;
}

bool Contains(const DtcList& list, int code)
{
    return std::any_of(list.cbegin(), list.cend(), [code](const DtcConfigEntry& e) { return e.code == code; });
}

void AppendOnce(QStringList& list, const QString& text)
{
    if (!list.contains(text))
        list.append(text);
}

} // namespace

CErrorHandler::CErrorHandler(CDatabase& database, tBusLink<FaultwardenDbusInterface>* link, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_link(link)
    , m_detailsTimeoutMs(cBusLink::kGiveUpMs)
{
    qRegisterMetaType<eErrorId>("eErrorId");
    InitDtcTables();
    InitErrorIdMap();
}

bool CErrorHandler::InitDtcTables()
{
    m_fatalDtcs = SetOf(dtctables::Fatal());
    m_criticalDtcs = SetOf(dtctables::Critical());
    m_nonCriticalDtcs = SetOf(dtctables::NonCritical());
    m_temperatureDtcs = SetOf(dtctables::Temperature());
    return true;
}

void CErrorHandler::InitErrorIdMap()
{
    for (const auto& [id, code] : dtctables::ErrorIds())
        m_errorIdMap.insert(id, code);
}

int CErrorHandler::CodeOf(eErrorId id) const
{
    return m_errorIdMap.value(static_cast<int>(id), 0);
}

FaultwardenDbusInterface* CErrorHandler::UsableProxy() const
{
    if (!m_link)
        return nullptr;
    FaultwardenDbusInterface& proxy = m_link->getRef();
    return proxy.isValid() ? &proxy : nullptr;
}

void CErrorHandler::SetDtcActive(eErrorId id)
{
    const int code = CodeOf(id);
    qInfo("[cErrorHandler] going to set dtc active: %d", code);
    if (FaultwardenDbusInterface* proxy = UsableProxy())
        proxy->SetDTCActive(code, QString()); // the trouble-code daemon keeps the state; not waited for
    else
        qInfo("[cErrorHandler] Faultwarden client is not valid!");
}

void CErrorHandler::SetDtcPassive(eErrorId id)
{
    const int code = CodeOf(id);
    qInfo("[cErrorHandler] going to set dtc passive: %d", code);
    if (FaultwardenDbusInterface* proxy = UsableProxy())
        proxy->SetDTCPassive(code);
    else
        qInfo("[cErrorHandler] Faultwarden client is not valid!");
}

void CErrorHandler::onNewError(eErrorId id, bool isActive)
{
    if (isActive)
        SetDtcActive(id);
    else
        SetDtcPassive(id);
}

void CErrorHandler::UpdateDtcLists()
{
    m_activeDtcs = m_database.GetActiveDTCs();
    m_passiveDtcs = m_database.GetPassiveDTCs();
    QStringList fatal;
    QStringList critical;
    QStringList nonCritical;
    for (const DtcConfigEntry& entry : qAsConst(m_activeDtcs)) {
        const QString text = QStringLiteral("0X") + QString::number(entry.code, 16);
        if (m_fatalDtcs.contains(entry.code))
            AppendOnce(fatal, text);
        if (m_criticalDtcs.contains(entry.code))
            AppendOnce(critical, text);
        if (m_nonCriticalDtcs.contains(entry.code))
            AppendOnce(nonCritical, text);
    }
    m_database.SetFatalDtcList(fatal);
    m_database.SetCriticalDtcList(critical);
    m_database.SetNonCriticalDtcList(nonCritical);
    UpdateTemperatureDtcs();
    UpdateSocketLockFailure();
}

void CErrorHandler::UpdateTemperatureDtcs()
{
    m_activeDtcs = m_database.GetActiveDTCs();
    if (SameDtcCodes(m_activeDtcs, m_previousActiveDtcs))
        return;
    m_previousActiveDtcs = m_activeDtcs;
    m_temperatureFlags.resetAllValuesToFalse();
    for (const DtcConfigEntry& entry : qAsConst(m_activeDtcs))
        if (m_temperatureDtcs.contains(entry.code))
            SetTemperatureFlag(entry.code);
    m_database.SetThermoSensorInformation(m_temperatureFlags);
}

void CErrorHandler::SetTemperatureFlag(int dtc)
{
    for (const auto& [code, flag] : dtctables::TemperatureFlags()) {
        if (static_cast<int>(code) == dtc) {
            m_temperatureFlags.*kFlags[flag] = true;
            return;
        }
    }
    qInfo("[CErrorHandler] Could not find matching DTC for temperature DTC!");
}

void CErrorHandler::UpdateSocketLockFailure()
{
    if (Contains(m_activeDtcs, kSocketOutletLockFailure)) {
        qInfo("[CErrorHandler] New Fatal Active DTC Socket Outlet Lock Failure - Cable cannot be locked");
        m_database.SetSocketOutletLockFailure(true);
    } else if (Contains(m_passiveDtcs, kSocketOutletLockFailure)) {
        qInfo("[CErrorHandler] DTC Socket Outlet Lock Failure set to passive");
        m_database.SetSocketOutletLockFailure(false);
    }
}

void CErrorHandler::GetDtcDetails(QJsonArray& details)
{
    DtcList codes = m_database.GetActiveDTCs();
    codes += m_database.GetPassiveDTCs();
    for (const DtcConfigEntry& entry : qAsConst(codes)) {
        QJsonObject object;
        if (m_link) {
            // Waits in the caller's thread, bounded: a stuck trouble-code daemon costs this much per code.
            FaultwardenDbusInterface& proxy = m_link->getRef();
            proxy.setTimeout(m_detailsTimeoutMs);
            QDBusPendingReply<QString> reply = proxy.GetDTC(entry.code);
            reply.waitForFinished();
            if (reply.isValid())
                object = readers::JsonObjectOf(reply.value()).value_or(QJsonObject());
        }
        details.append(object);
    }
}
