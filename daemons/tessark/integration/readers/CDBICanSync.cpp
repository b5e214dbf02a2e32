/*
 * Brings the co-processor daemon's figures into the hub: phases, measurements, limits,
 * temperatures, lock and ground state, LTE hardware and the station's identification. A start of
 * the service builds two proxies, connects the change signals and, once the co-processor reports
 * itself initialized, reads everything once through the same handlers that serve the signals. The
 * handlers keep the latest charging state, measurements and current limit as members, and
 * PublishMeasurements and EstimateMaxPower combine these. Both do nothing until the first full
 * read has filled all three records. Unlock requests go the other way, from the hub's side to the
 * co-processor.
 */
#include "readers/CDBICanSync.h"

#include "readers/ReaderBus.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/frame/InterfaceCheck.h"
#include "station/runtime.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

namespace {

// One service name carries both object paths, so a single watcher covers the iCAN and the EEPROM
// proxy.
const QString kICanService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");
const QString kEepromPath = QStringLiteral("/EEPController");

// The lock state in which the connector is released already.
constexpr uint kSocketUnlocked = 2;

} // namespace

// m_meterGroups may be null; PublishMeasurements then falls back to reading and writing the whole
// record through the hub interface.
CDBICanSync::CDBICanSync(IDatabase& database)
    : m_database(database)
    , m_connection(readers::ReaderConnection())
    , m_meterGroups(readers::MeterGroupsOf(database))
{
}

CDBICanSync::~CDBICanSync()
{
    // The hub has ended the reader's thread: nothing runs on these any more.
    delete m_ican;
    delete m_eeprom;
    delete m_watcher;
}

// The watcher is the mark of an earlier call, not the proxies: a service stop drops those, while
// the watcher stays to see the next start.
void CDBICanSync::Init()
{
    qInfo("[CDBICanSync] Starting ICAN Processing");
    if (m_watcher)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kICanService, &CDBICanSync::onICanServiceStarted,
                              &CDBICanSync::onICanServiceStopped)) {
        qInfo("[CDBICanSync] Dbus is available - start reading immediately");
        onICanAvailable();
    }
}

void CDBICanSync::onICanServiceStarted()
{
    onICanAvailable();
}

void CDBICanSync::onICanServiceStopped()
{
    // Once per proxy; the hub keeps every value, the reader its records.
    if (readers::DropProxy(m_ican))
        qCritical("[CDBICanSync] ICan Service was stopped during runtime");
    if (readers::DropProxy(m_eeprom))
        qCritical("[CDBICanSync] ICan Service was stopped during runtime");
}

// The order is drop, build, connect, read. With the signals connected before the reads, a change
// in between is queued and handled after them, so the hub ends with the newer value.
void CDBICanSync::onICanAvailable()
{
    // A registration seen both at start and by the watcher: the old proxies go unannounced,
    // so every signal stays connected once.
    readers::DropProxy(m_ican);
    readers::DropProxy(m_eeprom);
    m_ican = new iCanDbusInterface(kICanService, kICanPath, m_connection);
    m_eeprom = new m4EEPROMControllerDbusInterface(kICanService, kEepromPath, m_connection);

    const auto queued = Qt::QueuedConnection;
    connect(m_ican, &iCanDbusInterface::sigiCANInitialized, this, &CDBICanSync::onICanInitialized, queued);
    connect(m_ican, &iCanDbusInterface::sigjIcanStateCharging, this, &CDBICanSync::onICanSig_StateChargingChanged,
            queued);
    connect(m_ican, &iCanDbusInterface::sigjIcanCurrentChanged, this, &CDBICanSync::onICanSig_IcanCurrentChanged,
            queued);
    connect(m_ican, &iCanDbusInterface::sigjIcanCurrentLimitChanged, this,
            &CDBICanSync::onICanSig_IcanCurrentLimitChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigjIcanPwrTempChanged, this, &CDBICanSync::onICanSig_IcanPwrTempChanged,
            queued);
    connect(m_ican, &iCanDbusInterface::sigIcanGridNetSelection, this,
            &CDBICanSync::onICanSig_GridNetSelectionChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigUiStateGroundMonitor, this,
            &CDBICanSync::onICanSig_GroundMonitoringChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigIcanStateEVSE, this, &CDBICanSync::onICanSig_EVSEStateChanged, queued);

    // The two interfaces are judged apart: LTE detection needs only the EEPROM proxy and does not
    // wait for the co-processor to be initialized.
    if (EepromUsable())
        DetectLte();
    else
        qCritical("[CDBICanSync] Got service started from M4 EEPROM but interface is not valid");

    if (ICanUsable() && m_ican->propIcanIsInitialized())
        onICanInitialized();
    else // the co-processor daemon's sigiCANInitialized brings the read
        qCritical("[CDBICanSync] Got service started from iCAN but interface is not valid");
}

// The null test has to come first: before the first start and after a stop there is no proxy to
// ask.
bool CDBICanSync::ICanUsable() const
{
    return m_ican && utils::isDBusInterfaceInitialized(m_ican);
}

bool CDBICanSync::EepromUsable() const
{
    return m_eeprom && utils::isDBusInterfaceInitialized(m_eeprom);
}

// The caller must have checked EepromUsable, as the proxy is used here without a test. An empty
// text leaves the hub's LTE flag as it was, whereas a text that cannot be parsed sets it to false.
void CDBICanSync::DetectLte()
{
    const QString text = m_eeprom->propjIcanKomIdentHW();
    if (text.isEmpty())
        return;
    // A text that is no JSON object reads as revision 0.
    const QJsonObject object = readers::JsonObjectOf(text).value_or(QJsonObject());
    const int major = object.value(QStringLiteral("HwRvkMajor")).toInt(0);
    const int minor = object.value(QStringLiteral("HwRvkMinor")).toInt(0);
    // Major goes in the high byte, minor in the low one: 1 and 2 give 258, so LTE is available; 0
    // and 0 give 0, so it is not.
    const auto revision = static_cast<qint16>(major * 256 + minor);
    const bool available = revision != 0;
    m_database.SetLteAvailable(available);
    if (available)
        qInfo("[CDBICanSync] LTE Available");
    else
        qInfo("[CDBICanSync] LTE not Available");
}

// Runs from the service start or from sigiCANInitialized, whichever finds the co-processor ready,
// and may run again. The change handlers are called directly, so first values get the same checks
// as later ones.
void CDBICanSync::onICanInitialized()
{
    if (!ICanUsable()) {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
        return;
    }
    onICanSig_StateChargingChanged(m_ican->propjIcanStateCharging());
    ReadIdentification();
    // The measurement record is the one the change signal carries; "propjIcanCurrent" holds
    // the hardware current-limit message.
    onICanSig_IcanCurrentChanged(m_ican->propjIcanEnergy());
    onICanSig_IcanCurrentLimitChanged(m_ican->propjIcanCurrentLimit());
    onICanSig_IcanPwrTempChanged(m_ican->propjIcanTempChanged());
    // The reads above came before the flag: the first transaction needs these figures now,
    // not at the co-processor's next change.
    m_initialized = true;
    PublishMeasurements();
    EstimateMaxPower();

    if (ICanUsable())
        m_database.SetGroundMonitoring(m_ican->propIcanStateGroundMoni());
    else
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
    // Any lock configuration other than 0 counts as configured.
    m_database.SetSocketLockConfigured(m_ican->propIcanSocketLockConfig() != 0);
    if (ICanUsable()) {
        // A text that is no JSON object leaves the hub's selection alone. An object without
        // GridCable or NetSelection stores 0, because a missing member reads as an empty object
        // and then as the default.
        if (const std::optional<QJsonObject> cable = readers::JsonObjectOf(m_ican->propjIcanCable())) {
            const QJsonObject grid = cable->value(QStringLiteral("GridCable")).toObject();
            m_database.SetGridNetSelection(grid.value(QStringLiteral("NetSelection")).toInt(0));
        }
    } else {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
    }
    m_database.SetEvseState(static_cast<int>(m_ican->propIcanStateEVSE()));
}

// Text that is no JSON object is dropped silently; an object of the wrong form is logged. Either
// way the hub keeps its phase count and frequency.
void CDBICanSync::onICanSig_StateChargingChanged(const QString& json)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(json);
    if (!object)
        return;
    if (!m_stateCharging.Deserialize(*object)) {
        qCritical("[CDBICanSync] Invalid format of iCAN StateCharging");
        return;
    }
    int phases = 0;
    // Counts the phases whose detection value is above 0: values 1, 1, 0 give 2.
    for (int detected : {m_stateCharging.PhaseDetected_L1, m_stateCharging.PhaseDetected_L2,
                         m_stateCharging.PhaseDetected_L3})
        phases += detected > 0 ? 1 : 0;
    // A count of 0 is logged but not stored, so the hub keeps the last count of at least one
    // phase.
    if (phases >= 1)
        m_database.SetNumberOfPhases(phases);
    qInfo("[CDBICanSync] Number of phases is: %d", phases);
    m_database.SetGridFrequency(m_stateCharging.Grid_Hz);
    // The detection values are factors of the estimate, so it is worked out again whenever they
    // change.
    EstimateMaxPower();
}

void CDBICanSync::onICanSig_IcanCurrentChanged(const QString& json)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(json);
    if (!object) {
        qWarning("[CDBICanSync] Received invalid JSON from iCAN for property Current");
        return;
    }
    // The record reader stores phase by phase: a refused text must not leave half of it.
    iCan::data::ElCurrenMeasurements measurements = m_measurements;
    if (!iCan::data::ElCurrenMeasurements::FromJSON(*object, measurements)) {
        qWarning("[CDBICanSync] Received JSON with wrong format of property Current");
        return;
    }
    // Taken over only after the whole text was accepted; both calls below read the member, not the
    // local copy.
    m_measurements = measurements;
    PublishMeasurements();
    EstimateMaxPower();
}

void CDBICanSync::onICanSig_IcanCurrentLimitChanged(const QString& json)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(json);
    if (!object)
        return;
    if (!m_currentLimit.Deserialize(*object)) {
        qCritical("[CDBICanSync] Invalid format of iIcanCurrentLimit");
        return;
    }
    // The limit itself is no part of the measurement record: this sends the kept measurements
    // again with a new time stamp.
    PublishMeasurements();
    EstimateMaxPower();
    // Two limits of one message go separate ways: the user's setting to the hub, the hardware
    // limit into EstimateMaxPower.
    m_database.SetICanCurrentLimit(m_currentLimit.UserSettingLimit);
}

void CDBICanSync::onICanSig_IcanPwrTempChanged(const QString& json)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(json);
    iCan::data::CICANTempChanged temperatures;
    // The object is tested before it is dereferenced. The record is local, so a refused text
    // changes neither the hub nor this reader.
    if (!object || !temperatures.Deserialize(*object)) {
        qCritical("[CDBICanSync] Invalid format of IcanPwrTemp");
        return;
    }
    m_database.SetPowerBoardTemperatures(temperatures);
}

// The same hub value is first filled from the cable text in onICanInitialized; the latest write
// counts.
void CDBICanSync::onICanSig_GridNetSelectionChanged(uint value)
{
    m_database.SetGridNetSelection(static_cast<int>(value));
}

void CDBICanSync::onICanSig_GroundMonitoringChanged(bool value)
{
    m_database.SetGroundMonitoring(value);
}

void CDBICanSync::onICanSig_EVSEStateChanged(uint value)
{
    m_database.SetEvseState(static_cast<int>(value));
}

// Builds one record from two sources, the measurements and the grid frequency of the charging
// state. Before the first full read it returns at once, so the hub never gets a record made of
// defaults.
void CDBICanSync::PublishMeasurements()
{
    if (!m_initialized)
        return;
    MeterValues measured;
    measured.currentL1 = m_measurements.L1.Ampere;
    measured.currentL2 = m_measurements.L2.Ampere;
    measured.currentL3 = m_measurements.L3.Ampere;
    measured.powerL1 = m_measurements.L1.Power;
    measured.powerL2 = m_measurements.L2.Power;
    measured.powerL3 = m_measurements.L3.Power;
    measured.voltageL1 = m_measurements.L1.Volts;
    measured.voltageL2 = m_measurements.L2.Volts;
    measured.voltageL3 = m_measurements.L3.Volts;
    measured.frequency = m_stateCharging.Grid_Hz;
    measured.timestamp = QDateTime::currentDateTimeUtc();
    // This way only the measured members are handed over, and the offered ones need not be read
    // first.
    if (m_meterGroups) {
        m_meterGroups->SetMeasuredValues(measured);
        return;
    }
    // SetMeterValues takes a whole record, so the offered members are copied from the hub;
    // otherwise they would go out as 0.
    MeterValues record = m_database.GetMeterValues();
    measured.offeredCurrentL1 = record.offeredCurrentL1;
    measured.offeredCurrentL2 = record.offeredCurrentL2;
    measured.offeredCurrentL3 = record.offeredCurrentL3;
    measured.offeredPower = record.offeredPower;
    m_database.SetMeterValues(measured);
}

// Hardware limit times the voltages of the detected phases: 16 A with detection values 1, 1, 0 at
// 230 V each gives 16 x 460 = 7360 W. If the third phase is detected later, the estimate rises to
// 11040 W; if it drops out again, the hub keeps 11040.
void CDBICanSync::EstimateMaxPower()
{
    if (!m_initialized)
        return;
    const double volts = m_stateCharging.PhaseDetected_L1 * m_measurements.L1.Volts +
                         m_stateCharging.PhaseDetected_L2 * m_measurements.L2.Volts +
                         m_stateCharging.PhaseDetected_L3 * m_measurements.L3.Volts;
    const double estimate = static_cast<unsigned int>(m_currentLimit.HWLimit) * volts;
    // Only ever raised: the estimate is the most the hardware has been seen to allow.
    if (estimate > m_database.GetMaxPower())
        m_database.SetMaxPower(estimate);
}

QString CDBICanSync::Region()
{
    QFile file(station::qpath(QStringLiteral("/etc/default/region")));
    if (!file.exists()) {
        qWarning("[CDBICanSync] Region file doesn't exist");
        return QStringLiteral("RDW");
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("[CDBICanSync] Failed to open region file");
        return QStringLiteral("RDW");
    }
    bool ok = false;
    const int region = QString::fromUtf8(file.readAll()).trimmed().toInt(&ok, 10);
    // Only the number 1 selects CHINA: "1" with a trailing newline does, as the text is trimmed,
    // while "2", an empty file or a word gives RDW.
    return ok && region == 1 ? QStringLiteral("CHINA") : QStringLiteral("RDW");
}

// Needs both proxies, because the texts come from both. If either is unusable, the hub keeps the
// identification it has.
void CDBICanSync::ReadIdentification()
{
    if (!ICanUsable()) {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
        return;
    }
    if (!EepromUsable()) {
        qCritical("[CDBICanSync] M4 EEPROM interface not yet valid!");
        return;
    }
    const QJsonObject software = readers::JsonObjectOf(m_ican->propjIcanPwrIdentSW()).value_or(QJsonObject());
    // Going through a variant accepts a JSON number as well as a text; a missing member becomes an
    // empty text. Parts 1, 2, 0, 0, 4 join to "12004".
    const auto part = [&software](const char* key) { return software.value(QLatin1String(key)).toVariant().toString(); };
    const QString hardwareVersion = m_eeprom->propEepSysEcuHardwareVersionNumber();
    // The position is the meaning: readers of the record go by index, so entries must not be
    // reordered or left out. The hardware version stands at both index 1 and index 3.
    StationIdentification identification = {
        m_ican->oemSWVersion(),
        hardwareVersion,
        QStringLiteral("%1%2%3%4%5")
            .arg(part("SwVerChar1"), part("SwVerChar2"), part("SwVerChar3"), part("SwVerChar4"), part("SwVerChar5")),
        hardwareVersion,
        m_eeprom->propEepSysPartNumber(),
        m_eeprom->propEepCustomerPartNumber(),
        m_eeprom->propEepSysKoramIdentification(),
        m_eeprom->propEepSysSerialNumber(),
        Region(),
        QStringLiteral("Ocpp2ChargePoint_v0"),
        m_eeprom->propEepSysTimestamp(),
    };
    m_database.SetStationIdentification(identification);
}

// A connector that is already released counts as success without a call. Otherwise the
// co-processor is asked, and its answer decides.
void CDBICanSync::executeUnlockConnector(QString messageId)
{
    bool unlocked = false;
    if (m_ican) {
        if (m_ican->propIcanSocketoutletLockState() == kSocketUnlocked) {
            unlocked = true;
        } else {
            // Waits in this thread only; the hub and the charge point go on.
            QDBusPendingReply<bool> reply = m_ican->methLockUnlockConnector(false);
            reply.waitForFinished();
            // An error reply is not valid and counts as not unlocked, just like a valid reply of
            // false.
            unlocked = reply.isValid() && reply.value();
        }
    }
    // Sent once for each request, also when there is no proxy (then false), so the requester can
    // match the answer by messageId.
    emit sigUnlockConnectorResult(messageId, unlocked);
}
