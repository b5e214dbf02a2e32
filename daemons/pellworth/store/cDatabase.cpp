#include "store/cDatabase.h"

#include "buslink/ThreadEnd.h"
#include "store/RecordPattern.h"

#include <QDBusConnection>
#include <QThread>

#include <cstring>

struct cDatabase::sReader
{
    std::unique_ptr<QObject> reader;
    std::unique_ptr<QThread> thread;
    eReaderStart start;
    QString name;
};

cDatabase::cDatabase(int heartBeatIntervalMs, const tReaderTable& readers)
{
    for (const sReaderEntry& entry : readers) {
        if (entry.make)
            addReader(entry.make(*this), entry.startedByStartReaders ? eReaderStart::WithDaemon : eReaderStart::OnDemand,
                      QString::fromLatin1(entry.threadName));
    }
    static const int registered = qRegisterMetaType<IDatabase::eDatabasePropertyId>("IDatabase::eDatabasePropertyId");
    Q_UNUSED(registered)
    connect(&m_heartBeat, &QTimer::timeout, this, &cDatabase::SetHeartBeat);
    m_heartBeat.start(heartBeatIntervalMs);
}

cDatabase::~cDatabase()
{
    m_heartBeat.stop();
    {
        QMutexLocker lock(&m_readerStarts);
        m_readerPhase = eReaderPhase::Ending;
    }
    // No reader may go while its thread runs its slots: each goes in its thread, between two
    // slots, so that the proxies and watchers it drops go there too; a reader whose thread
    // never started goes here.
    for (const auto& slot : m_readers)
        buslink::endThreadDeleting(*slot->thread, {slot->reader.release()});
    m_readers.clear();
}

QThread* cDatabase::addReader(std::unique_ptr<QObject> reader, eReaderStart start, const QString& threadName)
{
    auto slot = std::make_unique<sReader>();
    slot->reader = std::move(reader);
    slot->thread = std::make_unique<QThread>();
    slot->start = start;
    slot->name = threadName;
    QThread* thread = slot->thread.get();
    m_readers.push_back(std::move(slot));
    return thread;
}

void cDatabase::StartReaders(QDBusConnection* connection)
{
    m_bus = connection;
    // Every reader in its thread, its Init connected and the thread named before any thread
    // starts: a started reader may have another reader's thread started at once (the
    // configuration reader the OCPP reader's), which then runs with its reader set up.
    QMutexLocker lock(&m_readerStarts);
    for (const auto& slot : m_readers) {
        slot->reader->moveToThread(slot->thread.get());
        if (slot->reader->metaObject()->indexOfSlot("Init()") >= 0)
            connect(slot->thread.get(), SIGNAL(started()), slot->reader.get(), SLOT(Init()));
        slot->thread->setObjectName(slot->name);
    }
    m_readerPhase = eReaderPhase::Started;
    for (const auto& slot : m_readers) {
        if (slot->start == eReaderStart::WithDaemon)
            slot->thread->start(QThread::InheritPriority);
    }
}

void cDatabase::startReaderThread(const char* threadName)
{
    QMutexLocker lock(&m_readerStarts);
    for (const auto& slot : m_readers) {
        if (slot->name != QLatin1String(threadName))
            continue;
        if (m_readerPhase == eReaderPhase::Built)
            slot->start = eReaderStart::WithDaemon;
        else if (m_readerPhase == eReaderPhase::Started)
            slot->thread->start(QThread::InheritPriority); // a running thread keeps running
        return;
    }
}

void cDatabase::SetHeartBeat() { emit sigUpdatedDatabaseData(UPID_HeartBeat); }

void cDatabase::PutQueuedEvent(IDatabase::eDatabasePropertyId id)
{
    int size = 0;
    bool dropped = false;
    {
        cStoreLock lock(m_mutex);
        if (m_eventQueue.size() > kEventQueueCapacity - 1) {
            m_eventQueue.removeFirst();
            dropped = true;
        }
        if (m_eventQueue.contains(id)) {
            size = -1;
        } else {
            m_eventQueue.append(id);
            size = m_eventQueue.size();
        }
    }
    if (dropped)
        qInfo() << "Queue was full. Removed the oldest event.";
    if (size < 0)
        return;
    qInfo() << "Stored event:" << id;
    qInfo() << "Current queue size:" << size;
}

QList<IDatabase::eDatabasePropertyId> cDatabase::GetQueuedEvents() const
{
    return get([this] { return m_eventQueue; });
}

void cDatabase::ProcessQueuedEvents()
{
    for (;;) {
        IDatabase::eDatabasePropertyId id;
        {
            cStoreLock lock(m_mutex);
            if (m_eventQueue.isEmpty())
                return;
            id = m_eventQueue.takeFirst();
        }
        qInfo() << "Processing event:" << id;
        emit sigUpdatedDatabaseData(id);
    }
}

IDatabase* cDatabase::GetDatabaseInterface() { return this; }

bool cDatabase::writesValue(const char* text)
{
    const std::size_t length = std::strlen(text);
    const auto endsWith = [&](const char* tail) {
        const std::size_t n = std::strlen(tail);
        return length >= n && std::strcmp(text + length - n, tail) == 0;
    };
    return endsWith(": ") || endsWith("to ");
}

// Charging, vehicles, authorization, relay and phases, V2G, RFID cards and trouble codes.

namespace {
using pellworth::freeCharging::data::cChargingFreeCharging;
using pellworth::remoteCharging::data::cOcppRemoteCharging;
using pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout;

// Both maxima on one line: the power, then the current under its own text.
struct sLimitsLog
{
    double maxPower;
    int maxCurrent;
};
QDebug operator<<(QDebug line, const sLimitsLog& limits)
{
    return line << limits.maxPower << " Max Current is changed to : " << limits.maxCurrent;
}
} // namespace

cOcppRemoteCharging cDatabase::GetOcppStartRemoteChargingStatus() const
{
    return get([this] { return m_remoteCharging; });
}

bool cDatabase::SetOcppStartRemoteChargingStatus(const cOcppRemoteCharging& remoteCharging)
{
    return set({eLogForm::A, "SetOcppStartRemoteChargingStatus", ": Remote Charging Status is changed to : "},
               remoteCharging.enabled, {UPID_RemoteChargingUpdate}, eEmit::Always, [&] {
                   const bool changed = m_remoteCharging.enabled != remoteCharging.enabled;
                   m_remoteCharging = remoteCharging;
                   return changed;
               });
}

tErrorList cDatabase::GetErrorList() const
{
    return get([this] { return m_errors; });
}

bool cDatabase::SetErrorList(const tErrorList& errors)
{
    // The old list is released here or by the last reader still holding a copy of it.
    return set({eLogForm::A, "SetErrorList", nullptr}, 0, {UPID_ErrorStatus}, eEmit::Always, [&] {
        m_errors = errors;
        return true;
    });
}

QString cDatabase::GetActualChargingState() const
{
    return get([this] { return m_chargingState.stateText(); });
}

bool cDatabase::SetActualChargingState(int state)
{
    return set({eLogForm::A, "SetActualChargingState", ": Actual Charging Status is changed to : "}, state,
               {UPID_ChargingStateUpdate}, eEmit::OnChange, [&] { return m_chargingState.setState(state); });
}

cChargingFreeCharging cDatabase::GetFreeCharging() const
{
    return get([this] { return m_freeCharging; });
}

bool cDatabase::SetFreeCharging(const cChargingFreeCharging& freeCharging)
{
    return set({eLogForm::A, "SetFreeCharging", ": freeCharging is changed to : "}, freeCharging.enabled,
               {UPID_FreeChargingUpdate}, eEmit::Always, [&] {
                   const bool changed = m_freeCharging.enabled != freeCharging.enabled;
                   m_freeCharging = freeCharging;
                   return changed;
               });
}

bool cDatabase::SetChargingLimits(int maxCurrent, double maxPower)
{
    return set({eLogForm::A, "SetChargingLimits", ": Max Power is changed to : "}, sLimitsLog{maxPower, maxCurrent},
               {UPID_ChargingLimitsUpdate}, eEmit::OnChange,
               [&] { return m_chargingLimits.setLimits(maxCurrent, maxPower); });
}

bool cDatabase::SetChargingMaxCurrent(int maxCurrent)
{
    return set({eLogForm::A, "SetChargingMaxCurrent", ": Charging Max Current is changed to : "}, maxCurrent,
               {UPID_ChargingLimitsUpdate}, eEmit::OnChange, [&] { return m_chargingLimits.setMaxCurrent(maxCurrent); });
}

bool cDatabase::SetChargingMaxPower(double maxPower)
{
    return set({eLogForm::A, "SetChargingMaxPower", ": Charging Max Power is changed to : "}, maxPower,
               {UPID_ChargingLimitsUpdate}, eEmit::OnChange, [&] { return m_chargingLimits.setMaxPower(maxPower); });
}

void cDatabase::SetChargingReserved(int) {}

QJsonObject cDatabase::GetChargingLimitsJson() const
{
    return get([this] { return m_chargingLimits.limitsJson(); });
}

bool cDatabase::SetChargingUserLimitCurrent(int current)
{
    return set({eLogForm::A, "SetChargingUserLimitCurrent", ": User Limit Current is changed to : "}, current,
               {UPID_ChargingUserLimitCurrentUpdate}, eEmit::OnChange,
               [&] { return m_chargingLimits.setUserLimitCurrent(current); });
}

QJsonObject cDatabase::GetChargingUserLimitCurrentJson() const
{
    return get([this] { return m_chargingLimits.userLimitCurrentJson(); });
}

bool cDatabase::SetChargingUserLimitPower(double power)
{
    return set({eLogForm::A, "SetChargingUserLimitPower", ": User Limit Power is changed to : "}, power,
               {UPID_ChargingUserLimitPowerUpdate}, eEmit::OnChange,
               [&] { return m_chargingLimits.setUserLimitPower(power); });
}

QJsonObject cDatabase::GetChargingUserLimitPowerJson() const
{
    return get([this] { return m_chargingLimits.userLimitPowerJson(); });
}

bool cDatabase::SetChargingRestrictions(const QString& restrictions)
{
    return set({eLogForm::A, "SetChargingRestrictions", ": Charging Restrictions are changed to : "}, restrictions,
               {UPID_ChargingRestrictionsUpdate, UPID_ChargingStateUpdate}, eEmit::OnChange,
               [&] { return m_chargingRestrictions.setRestrictions(restrictions); });
}

QJsonArray cDatabase::GetChargingRestrictions() const
{
    return storerecord::arrayOf(get([this] { return m_chargingRestrictions.restrictions(); }));
}

bool cDatabase::SetChargingCurve(const QString& curve)
{
    return set({eLogForm::A, "SetChargingCurve", ": Charging Curve is changed to : "}, curve, {}, eEmit::None,
               [&] { return m_chargingCurve.setCurve(curve); });
}

QJsonObject cDatabase::GetChargingCurveJson() const
{
    return get([this] { return m_chargingCurve.curveJson(); });
}

bool cDatabase::SetChargingCurvePoint(const QString& point)
{
    return set({eLogForm::A, "SetChargingCurvePoint", nullptr}, point, {UPID_ChargingCurveUpdate}, eEmit::OnChange,
               [&] { return m_chargingCurve.setPoint(point); });
}

QJsonObject cDatabase::GetChargingCurvePointJson() const
{
    return get([this] { return m_chargingCurve.pointJson(); });
}

bool cDatabase::SetLastStartedSession(const QString& session)
{
    return set({eLogForm::A, "SetLastStartedSession", ": Last Started Session is changed to : "}, session,
               {UPID_LastStartedSessionUpdate}, eEmit::OnChange,
               [&] { return m_lastStartedSession.setSession(session); });
}

QJsonObject cDatabase::GetLastStartedSessionJson() const
{
    return get([this] { return m_lastStartedSession.sessionJson(); });
}

bool cDatabase::SetVehicleConnectionTimeout(const cVehicleConnectionTimeout& timeout)
{
    return set({eLogForm::A, "SetVehicleConnectionTimeout", ": Vehicle Connection Timeout is changed to : "},
               timeout.timeout, {UPID_VehicleConnectionTimeoutUpdate}, eEmit::Always, [&] {
                   const bool changed = m_vehicleConnectionTimeout.timeout != timeout.timeout;
                   m_vehicleConnectionTimeout = timeout;
                   return changed;
               });
}

cVehicleConnectionTimeout cDatabase::GetVehicleConnectionTimeout() const
{
    return get([this] { return m_vehicleConnectionTimeout; });
}

bool cDatabase::SetVehicleList(const QString& vehicles)
{
    return set({eLogForm::A, "SetVehicleList", nullptr}, vehicles, {UPID_VehicleListUpdate, UPID_vehicleUpdate},
               eEmit::OnChange, [&] { return m_vehicles.setVehicleList(vehicles); });
}

QJsonArray cDatabase::GetVehicleList() const
{
    return storerecord::arrayOf(get([this] { return m_vehicles.vehicleList(); }));
}

QJsonArray cDatabase::GetRfidCardsList() const
{
    return storerecord::arrayOf(get([this] { return m_rfidCards.cards(); }));
}

QJsonObject cDatabase::GetRfidCardsListJson() const { return {{QLatin1String("RfidCardsList"), GetRfidCardsList()}}; }

bool cDatabase::SetRfidCardsList(const QString& cards)
{
    return set({eLogForm::A, "SetRfidCardsList", nullptr}, cards, {UPID_RfidCardsUpdate}, eEmit::OnChange,
               [&] { return m_rfidCards.setCards(cards); });
}

QJsonObject cDatabase::GetRfidReadingUpdateStatusJson() const
{
    return get([this] { return m_rfidCards.getRfidReadingUpdateStatusJson(); });
}

QJsonObject cDatabase::GetRfidReadingUnknownJson() const
{
    return get([this] { return m_rfidCards.getRfidReadingUnknownJson(); });
}

QJsonObject cDatabase::GetRfidReadingKnownJson() const
{
    return get([this] { return m_rfidCards.getRfidReadingknownJson(); });
}

QJsonObject cDatabase::GetRfidCardLastReadJson() const
{
    return get([this] { return m_rfidCards.getRfidCardLastReadJson(); });
}

bool cDatabase::SetRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid, int)
{
    // Signature spelled as its operation is known; this one takes its texts by reference.
    return set({eLogForm::B, "virtual bool cDatabase::SetRfidCardParamString(QString, QString, QString, int)",
                "Rfid card parameter is set"},
               id, {}, eEmit::None,
               [&] { return m_rfidCards.setRfidCardParamString(id, shortName, uuid); });
}

bool cDatabase::SetRfidCardsReadingStatusString(const QString& status)
{
    return set({eLogForm::A, "SetRfidCardsReadingStatusString", ": RFID Cards Reading Status is changed to : "}, status,
               {UPID_RfidReadingUpdate}, eEmit::Always,
               [&] { return m_rfidCards.setRfidCardsReadingStatusString(status); });
}

bool cDatabase::SetChargingHistoryString(const QString& history)
{
    return set({eLogForm::A, "SetChargingHistoryString", ": Charging History is changed to : "}, history, {},
               eEmit::None, [&] { return m_chargingHistory.setHistory(history); });
}

QJsonArray cDatabase::GetChargingHistory() const
{
    return get([this] { return m_chargingHistory.historyJson(); });
}

bool cDatabase::SetChargingLifetimeStats(const QString& statistics)
{
    return set({eLogForm::A, "SetChargingLifetimeStats", ": Charging Lifetime Status is changed to : "}, statistics,
               {}, eEmit::None, [&] { return m_chargingState.setLifetimeStatistics(statistics); });
}

QJsonObject cDatabase::GetChargingDirectAuthorizationStateJson() const
{
    return get([this] { return m_directAuthorization.json(); });
}

bool cDatabase::SetChargingDirectAuthorizationState(int state)
{
    return set({eLogForm::A, "SetChargingDirectAuthorizationState",
                ": Charging Direct Authorization Status is changed to : "},
               state, {}, eEmit::None, [&] { return m_directAuthorization.setDenied(state == cChargingDirectAuthorization::denied); });
}

QString cDatabase::GetRelaisSwitchEnabledEventName() const { return m_relaisSwitch.enabledEventName; }

QJsonObject cDatabase::GetRelaisSwitchEnabledJson() const
{
    return get([this] { return m_relaisSwitch.enabledJson(); });
}

bool cDatabase::SetRelaisSwitchEnabled(bool enabled)
{
    return set({eLogForm::A, "SetRelaisSwitchEnabled", ": Relais Switch Status are changed to : "}, enabled,
               {UPID_RelaisSwitchEnabledUpdate}, eEmit::OnChange, [&] { return m_relaisSwitch.setEnabled(enabled); });
}

bool cDatabase::SetRelaisSwitchPhaseMode(unsigned int mode)
{
    // Anything above int's range is no mode; the record refuses it like 3.
    const int code = mode > 2 ? 0 : static_cast<int>(mode);
    return set({eLogForm::A, "SetRelaisSwitchPhaseMode", nullptr}, mode, {}, eEmit::None,
               [&] { return m_relaisSwitch.setPhaseSwitchMode(code); });
}

int cDatabase::GetRelaisSwitchPhaseMode() const
{
    return get([this] { return m_relaisSwitch.phaseSwitchMode(); });
}

bool cDatabase::IsRelaisSwitchPhaseModeText(const QString& text) const
{
    return get([&] { return m_relaisSwitch.hasModeText(text); });
}

bool cDatabase::IsRelaisSwitchAutomaticText(const QString& text) const
{
    return get([&] { return m_relaisSwitch.isAutomatic(text); });
}

int cDatabase::GetRelaisSwitchPhaseModeCode(const QString& text) const
{
    return get([&] { return m_relaisSwitch.phasesOf(text); });
}

QJsonObject cDatabase::GetRelaisSwitchStateJson() const
{
    return get([this] { return m_relaisSwitch.stateJson(); });
}

bool cDatabase::SetRelaisSwitchState(const QString& state)
{
    return set({eLogForm::A, "SetRelaisSwitchState", ": Relais Switch Status is changed to : "}, state,
               {UPID_RelaisSwitchStateUpdate}, eEmit::OnChange, [&] { return m_relaisSwitch.setState(state); });
}

bool cDatabase::SetDipSwitch(bool on)
{
    return set({eLogForm::A, "SetDipSwitch", nullptr}, on, {}, eEmit::None, [&] { return m_phaseTypes.setDipSwitch(on); });
}

bool cDatabase::GetDipSwitch() const
{
    return get([this] { return m_phaseTypes.dipSwitch(); });
}

bool cDatabase::SetChargingPhaseTypeSelected(const QString& type)
{
    return set({eLogForm::A, "SetChargingPhaseTypeSelected", ": Charging Phase Type Selected is changed to : "}, type,
               {}, eEmit::None, [&] { return m_phaseTypes.setSelectedPhaseType(type); });
}

QJsonObject cDatabase::GetChargingPhaseTypeSelectedJson() const
{
    return get([this] { return m_phaseTypes.selectedPhaseTypeJson(); });
}

bool cDatabase::GetRotarySwitch() const
{
    return get([this] { return m_rotarySwitch.rotarySwitch(); });
}

bool cDatabase::SetRotarySwitch(bool on)
{
    return set({eLogForm::A, "SetRotarySwitch", nullptr}, on, {}, eEmit::None,
               [&] { return m_rotarySwitch.setRotarySwitch(on); });
}

QJsonArray cDatabase::GetChargingPhaseTypeList() const
{
    return storerecord::arrayOf(get([this] { return m_phaseTypes.phaseTypes(); }));
}

QJsonArray cDatabase::GetChargingMaxCurrentPerPhaseList() const
{
    return storerecord::arrayOf(get([this] { return m_maxCurrents.maxCurrents(); }));
}

QJsonObject cDatabase::GetChargingMaxCurrentPerPhaseSelectedJson() const
{
    return get([this] { return m_selectedMaxCurrent.selectedMaxCurrentJson(); });
}

bool cDatabase::SetChargingMaxCurrentPerPhaseSelected(int code)
{
    return set({eLogForm::A, "SetChargingMaxCurrentPerPhaseSelected", ": Charging Max Current is changed to : "}, code,
               {}, eEmit::None, [&] { return m_selectedMaxCurrent.setSelectedMaxCurrent(code); });
}

int cDatabase::GetChargingMaxCurrentPerPhaseCode(const QString& name) const
{
    return cChargingPhases::maxCurrentCode(name);
}

QJsonObject cDatabase::GetPvOptimizationModeJson() const
{
    return get([this] { return m_pvOptimizationMode.json(); });
}

bool cDatabase::SetPvOptimizationMode(int mode)
{
    return set({eLogForm::A, "SetPvOptimizationMode", ": PV Optimization mode changed to "}, mode,
               {UPID_PvOptimizationModeUpdate}, eEmit::OnChange, [&] { return m_pvOptimizationMode.setMode(mode); });
}

QString cDatabase::GetPvOptimizationModeEventName() const { return m_pvOptimizationMode.eventName; }

bool cDatabase::IsPvOptimizationModeText(const QString& text) const
{
    return get([&] { return m_pvOptimizationMode.modeCode(text) >= 0; });
}

bool cDatabase::SetConnectedCarDetails(const QString& details)
{
    // Signature spelled as its operation is known; this one takes its texts by reference.
    return set({eLogForm::B, "virtual bool cDatabase::SetConnectedCarDetails(QString)",
                " Connected Car Details changed to "},
               details, {UPID_pluggedVehicleUpdate},
               eEmit::OnChange, [&] { return m_vehicles.setConnectedCarDetails(details); });
}

QJsonObject cDatabase::GetConnectedCarDetailsJson() const
{
    return get([this] { return m_vehicles.getConnectedCarDetailsOrWhitelistItemJson(); });
}

bool cDatabase::SetConnectedCarWhitelistItem(const QString& item)
{
    // Signature spelled as its operation is known; this one takes its texts by reference.
    return set({eLogForm::B, "virtual bool cDatabase::SetConnectedCarWhitelistItem(QString)",
                " Connected Car White list Item changed to "},
               item,
               {UPID_pluggedVehicleUpdate}, eEmit::OnChange, [&] { return m_vehicles.setWhitelistItem(item); });
}

bool cDatabase::SetV2GEnabled(bool enabled)
{
    return set({eLogForm::A, "SetV2GEnabled", ": V2G Enabled changed to "}, enabled, {UPID_V2gEnabledUpdate},
               eEmit::OnChange, [&] { return m_v2gSettings.setEnabled(enabled); });
}

QJsonObject cDatabase::GetV2GEnabledJson() const
{
    return get([this] { return m_v2gSettings.enabledJson(); });
}

QString cDatabase::GetV2GEnabledEventName() const { return m_v2gSettings.enabledEventName; }

bool cDatabase::SetCountryCodeListDefaults(const QString& countries)
{
    return set({eLogForm::A, "SetCountryCodeListDefaults", ": Country code list changed to "}, countries,
               {UPID_V2gCountryCodeListUpdated}, eEmit::OnChange, [&] { return m_v2gSettings.setCountryList(countries); });
}

QJsonArray cDatabase::GetCountryCodeListDefaults() const
{
    return storerecord::arrayOf(get([this] { return m_v2gSettings.countryList(); }));
}

QString cDatabase::GetV2GCountryListEventName() const { return m_v2gSettings.countryListEventName; }

bool cDatabase::SetV2GCountryInfo(const QString& country)
{
    return set({eLogForm::A, "SetV2GCountryInfo", ": Country Info changed to "}, country, {}, eEmit::None,
               [&] { return m_v2gSettings.setCountry(country); });
}

QJsonObject cDatabase::GetV2GCountryInfoJson() const
{
    return get([this] { return m_v2gSettings.countryJson(); });
}

bool cDatabase::SetV2GGridConfiguration(const QString& configuration)
{
    return set({eLogForm::A, "SetV2GGridConfiguration", ": V2G grid configuration changed to "}, configuration,
               {UPID_V2gConfigurationUpdated}, eEmit::OnChange,
               [&] { return m_v2gSettings.setGridConfiguration(configuration); });
}

QString cDatabase::GetV2GGridConfiguration() const
{
    return get([this] { return m_v2gSettings.gridConfiguration(); });
}

QString cDatabase::GetV2GConfigurationEventName() const { return m_v2gSettings.configurationEventName; }

bool cDatabase::SetV2gGridRegulationsSettings(const QString& settings)
{
    return set({eLogForm::A, "SetV2gGridRegulationsSettings", ": V2G grid regulations changed to "}, settings,
               {UPID_GridRegulationSettingsUpdated}, eEmit::OnChange,
               [&] { return m_v2gGridRegulations.setSettings(settings); });
}

QString cDatabase::GetV2gGridRegulationsSettings() const
{
    return get([this] { return m_v2gGridRegulations.settings(); });
}

QString cDatabase::GetV2gGridRegulationsSettingsEventName() const { return m_v2gGridRegulations.settingsEventName; }

QString cDatabase::GetV2gGridRegulationsAvailableEventName() const { return m_v2gGridRegulations.availableEventName; }

QJsonObject cDatabase::GetFreeChargingJson() const
{
    return get([this] { return m_freeCharging.json(); });
}

QJsonObject cDatabase::GetVehicleConnectionTimeoutJson() const
{
    return get([this] { return m_vehicleConnectionTimeout.json(); });
}

QJsonObject cDatabase::GetChargingLifetimeStatsJson() const
{
    return get([this] { return m_chargingState.lifetimeStatisticsJson(); });
}

QJsonObject cDatabase::GetChargingMaxCurrentJson() const
{
    return get([this] { return m_chargingLimits.maxCurrentJson(); });
}

QJsonArray cDatabase::GetErrorListJson() const
{
    QJsonArray errors;
    const tErrorList stored = GetErrorList(); // const: iterating it copies no entry
    for (const auto& error : stored)
        errors.append(error.json());
    return errors;
}
