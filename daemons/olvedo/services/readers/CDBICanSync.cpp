#include "readers/CDBICanSync.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ReaderBus.h"
#include "station/runtime.h"
#include "types/ican/ChargingRecords.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>

namespace {

const QString kICanService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");
const QString kEepromPath = QStringLiteral("/EEPController");

constexpr int kCurrentImport = 1, kCurrentOffered = 2, kPowerActiveImport = 13, kVoltage = 21;
constexpr int kL1 = 0, kL2 = 1, kL3 = 2, kL1N = 4, kL2N = 5, kL3N = 6;
constexpr unsigned int kMaxCurrentSelection = 15;

// A current or voltage outside 0..30000 is no reading.
double clamped(double value)
{
    return value < 0 || value > 30000 ? 0.0 : value;
}

} // namespace

CDBICanSync::CDBICanSync(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
    qRegisterMetaType<NetSelection>("NetSelection");
}

CDBICanSync::~CDBICanSync()
{
    readers::DropProxy(m_ican);
    readers::DropProxy(m_eeprom);
    readers::DropProxy(m_watcher);
}

CDBICanSync::NetSelection CDBICanSync::NetSelectionOf(int raw)
{
    switch (raw) {
    case 4: case 5: case 13: case 14: case 15:
        return SinglePhase;
    case 6: case 7:
        return ThreePhase;
    default:
        return INVALID;
    }
}

void CDBICanSync::Init()
{
    qInfo("[CDBICanSync] Starting ICAN Processing - this may block");
    if (m_ican)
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
    if (readers::DropProxy(m_ican))
        qCritical("[CDBICanSync] ICan Service was stopped during runtime");
    if (readers::DropProxy(m_eeprom))
        qCritical("[CDBICanSync] EEPROM Service was stopped during runtime");
}

void CDBICanSync::onICanAvailable()
{
    // A registration seen both at start and by the watcher: the old proxies go first, so every
    // signal stays connected once.
    readers::DropProxy(m_ican);
    readers::DropProxy(m_eeprom);
    m_ican = new iCanDbusInterface(kICanService, kICanPath, m_connection);
    m_eeprom = new m4EEPROMControllerDbusInterface(kICanService, kEepromPath, m_connection);
    if (!utils::isDBusInterfaceInitialized(m_ican))
        qCritical("[CDBICanSync] Got service started from iCAN but interface is not valid");
    if (!utils::isDBusInterfaceInitialized(m_eeprom))
        qCritical("[CDBICanSync] Got service started from M4 EEPROM but interface is not valid");

    const auto queued = Qt::QueuedConnection;
    connect(m_ican, &iCanDbusInterface::sigjIcanCurrentChanged, this, &CDBICanSync::onICanSig_IcanCurrentChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigjIcanPwrTempChanged, this, &CDBICanSync::onICanSig_RelayTempChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigIcanGridCurrentSelection, this,
            &CDBICanSync::onICanSig_GridCurrentSelectionChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigIcanGridNetSelection, this, &CDBICanSync::onICanSig_GridNetSelectionChanged,
            queued);
    connect(m_ican, &iCanDbusInterface::sigIcanSocketoutletConfigState, this,
            &CDBICanSync::onIcanSig_SocketLockConfigStatChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigIcanDetectStateCarCable, this, &CDBICanSync::onIcanSig_StateCarCableChanged,
            queued);
    connect(m_ican, &iCanDbusInterface::sigSeccLeafSubjectCountryChanged, this,
            &CDBICanSync::sigSeccLeafSubjectCountryChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigSeccLeafSubjectOrganizationChanged, this,
            &CDBICanSync::sigSeccLeafSubjectOrganizationChanged, queued);
    connect(m_ican, &iCanDbusInterface::sigIcanSocketoutletLockState, this, &CDBICanSync::onIcanSocketOutletLockState,
            queued);

    readICanData();
    readLeafSubject(true);
    readLeafSubject(false);
}

bool CDBICanSync::iCanUsable() const
{
    return m_ican && utils::isDBusInterfaceInitialized(m_ican);
}

bool CDBICanSync::iCanValid() const
{
    return m_ican && m_ican->isValid();
}

void CDBICanSync::readICanData()
{
    if (!iCanUsable()) {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
        return;
    }
    if (!m_eeprom || !utils::isDBusInterfaceInitialized(m_eeprom)) {
        qCritical("[CDBICanSync] M4 EEPROM interface not yet valid!");
        return;
    }
    const DeviceIdentificationData identification = readIdentification();
    readCable();
    m_database->SetChargePointIdentification(identification);
    setPhaseSpecificMeasurands();
    m_database->SetSocketLockConfig(m_ican->propIcanSocketLockConfig());
    m_database->SetCarCableState(m_ican->propIcanDetectStateCarCable());
}

QString CDBICanSync::PowerSoftwareVersion(const QString& json)
{
    const QJsonObject object = readers::JsonObjectOf(json).value_or(QJsonObject());
    // Joined as they are: a placeholder pattern would take a "%1" inside a value for its own.
    QString version;
    for (const char* key : {"SwVerChar1", "SwVerChar2", "SwVerChar3", "SwVerChar4", "SwVerChar5"})
        version += object.value(QLatin1String(key)).toString();
    return version;
}

QString CDBICanSync::CountryOfRegion(const QByteArray& content)
{
    bool ok = false;
    const int region = content.trimmed().toInt(&ok, 10);
    return ok && region == 1 ? QStringLiteral("CHINA") : QStringLiteral("RDW");
}

DeviceIdentificationData CDBICanSync::readIdentification()
{
    DeviceIdentificationData data;
    data.powerSoftwareVersion = PowerSoftwareVersion(m_ican->propjIcanPwrIdentSW());
    data.koramIdentification = m_eeprom->propEepSysKoramIdentification();
    data.partNumber = m_eeprom->propEepSysPartNumber();
    data.comSoftwareVersion = m_ican->oemSWVersion();
    data.comHardwareVersion = m_eeprom->propEepSysEcuHardwareVersionNumber();
    data.powerHardwareVersion = data.comHardwareVersion;
    data.productionTimestamp = m_eeprom->propEepSysTimestamp();
    data.country = QStringLiteral("RDW");
    data.deviceType = QStringLiteral("OcppChargePoint_v0");
    data.serialNumber = m_eeprom->propEepSysSerialNumber();

    QFile region(station::qpath(QStringLiteral("/etc/default/region")));
    if (!region.exists())
        qWarning("[CDBICanSync] Region file doesn't exist");
    else if (!region.open(QIODevice::ReadOnly))
        qWarning("[CDBICanSync] Failed to open region file");
    else
        data.country = CountryOfRegion(region.readAll());
    return data;
}

void CDBICanSync::takeNetSelection(int raw)
{
    m_netSelection = NetSelectionOf(raw);
    if (m_netSelection == INVALID) {
        qCritical("[CDBICanSync] Invalid number of phases");
        emit sig_GridNetChanged(0);
    } else {
        emit sig_GridNetChanged(raw);
    }
}

void CDBICanSync::readCable()
{
    if (!iCanUsable()) {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
        return;
    }
    if (const std::optional<QJsonObject> cable = readers::JsonObjectOf(m_ican->propjIcanCable())) {
        const QJsonObject grid = cable->value(QLatin1String("GridCable")).toObject();
        const int selection = grid.value(QLatin1String("CurrentSelection")).toInt(0);
        if (selection >= 0 && unsigned(selection) <= kMaxCurrentSelection)
            m_currentSelection = unsigned(selection);
        else
            qCritical("[CDBICanSync] Invalid current value");
        takeNetSelection(grid.value(QLatin1String("NetSelection")).toInt(0));
    }
    emit sig_GridCurrentChanged(int(m_currentSelection));
}

void CDBICanSync::setPhaseSpecificMeasurands()
{
    if (!iCanUsable()) {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
        return;
    }
    const std::optional<QJsonObject> cable = readers::JsonObjectOf(m_ican->propjIcanCable());
    if (!cable)
        return;
    m_netSelection = NetSelectionOf(cable->value(QLatin1String("GridCable")).toObject().value(QLatin1String("NetSelection")).toInt(0));
    QList<int> phases;
    QList<int> voltagePhases;
    if (m_netSelection == SinglePhase) {
        phases = {kL1};
        voltagePhases = {kL1N};
    } else if (m_netSelection == ThreePhase) {
        phases = {kL1, kL2, kL3};
        voltagePhases = {kL1N, kL2N, kL3N};
    } else {
        qCritical("[CDBICanSync] Invalid number of phases");
        qInfo("void CDBICanSync::setPhaseSpecificMeasurands() invalid number of phases");
    }
    qInfo("[CDBICanSync] Set Measurands");
    m_database->SetElectricalMeasurand({kCurrentImport, phases});
    m_database->SetElectricalMeasurand({kVoltage, voltagePhases});
    m_database->SetElectricalMeasurand({kCurrentOffered, phases});
    m_database->SetElectricalMeasurand({kPowerActiveImport, phases});
}

bool CDBICanSync::ApplyEnergy(const QString& json, IcanMeterValues& values)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(json);
    iCan::data::ElCurrenMeasurements energy;
    if (!object || !iCan::data::ElCurrenMeasurements::FromJSON(*object, energy))
        return false;
    const iCan::data::ElCurrenMeasurement* phases[] = {&energy.L1, &energy.L2, &energy.L3};
    double* currents[] = {&values.currentL1, &values.currentL2, &values.currentL3};
    double* voltages[] = {&values.voltageL1, &values.voltageL2, &values.voltageL3};
    double* imports[] = {&values.importPowerL1, &values.importPowerL2, &values.importPowerL3};
    double* exports[] = {&values.exportPowerL1, &values.exportPowerL2, &values.exportPowerL3};
    for (int i = 0; i < 3; ++i) {
        const double power = phases[i]->Power;
        *currents[i] = clamped(phases[i]->Ampere);
        *voltages[i] = clamped(phases[i]->Volts);
        *imports[i] = power > 0 && power <= 15000000 ? power : 0.0;
        // -0.0 would print as "-0" in a meter value.
        *exports[i] = power < 0 && power >= -15000000 ? -power : 0.0;
    }
    return true;
}

void CDBICanSync::refreshMeasurements()
{
    m_values.timestamp = QDateTime::currentDateTimeUtc();
    if (iCanUsable())
        ApplyEnergy(m_ican->propjIcanEnergy(), m_values);
    else
        qCritical("[CDBICanSync] iCAN interface not yet valid!");

    if (!m_ican) {
        qWarning("[CDBICanSync] iCAN interface not valid");
    } else if (const std::optional<QJsonObject> object = readers::JsonObjectOf(m_ican->propjIcanCurrentLimit())) {
        iCan::data::CICanCurrentLimit limit;
        if (!limit.Deserialize(*object)) {
            qWarning("[CDBICanSync] Could not deserialize iCAN Limits");
        } else if (m_netSelection == SinglePhase) {
            m_values.currentLimitL1 = limit.LimitL1;
            m_values.maxPower = m_values.currentLimitL1 * m_values.voltageL1;
        } else if (m_netSelection == ThreePhase) {
            m_values.currentLimitL1 = limit.LimitL1;
            m_values.currentLimitL2 = limit.LimitL2;
            m_values.currentLimitL3 = limit.LimitL3;
            m_values.maxPower = (limit.LimitL1 + limit.LimitL2 + limit.LimitL3) * m_values.voltageL1;
        }
    } else {
        qWarning("[CDBICanSync] Received invalid JSON from iCAN current limit changed");
    }

    if (!m_ican) {
        qWarning("[CDBICanSync] iCAN interface not valid");
    } else if (const std::optional<QJsonObject> object = readers::JsonObjectOf(m_ican->propjIcanStateCharging())) {
        iCan::data::CICanStateCharging state;
        if (state.Deserialize(*object))
            m_values.gridFrequency = state.Grid_Hz;
        else
            qWarning("[CDBICanSync] Could not deserialize iCAN stateCharging");
    } else {
        qWarning("[CDBICanSync] Received invalid JSON from iCAN stateCharging changed");
    }

    if (!m_ican) {
        qWarning("[CDBICanSync] iCAN interface not valid");
    } else if (const std::optional<QJsonObject> object = readers::JsonObjectOf(m_ican->propjIcanTempChanged())) {
        m_values.relayTemperature = object->value(QLatin1String("RelayPathTemp")).toDouble(0.0);
    } else {
        qWarning("[CDBICanSync] Received invalid JSON from iCAN temperature changed");
    }

    m_database->SetIcanMeterValues(m_values);
}

void CDBICanSync::onICanSig_IcanCurrentChanged(QString)
{
    refreshMeasurements();
}

void CDBICanSync::onICanSig_RelayTempChanged(QString)
{
    refreshMeasurements();
}

void CDBICanSync::onICanSig_GridCurrentSelectionChanged(int gridCurrentSelection)
{
    if (gridCurrentSelection < 0 || unsigned(gridCurrentSelection) > kMaxCurrentSelection
        || unsigned(gridCurrentSelection) == m_currentSelection) {
        qCritical("[CDBICanSync] Invalid current value");
        return;
    }
    m_currentSelection = unsigned(gridCurrentSelection);
    emit sig_GridCurrentChanged(gridCurrentSelection);
}

void CDBICanSync::onICanSig_GridNetSelectionChanged(int gridNetSelection)
{
    takeNetSelection(gridNetSelection);
}

void CDBICanSync::onIcanSig_SocketLockConfigStatChanged(unsigned int SocketLockConfig)
{
    m_database->SetSocketLockConfig(SocketLockConfig);
}

void CDBICanSync::onSetSocketLockConfig(unsigned int SocketLockConfig)
{
    // The store learns the value back from the co-processor's own signal.
    if (m_ican)
        m_ican->setPropIcanSocketLockConfig(SocketLockConfig);
}

void CDBICanSync::onIcanSig_StateCarCableChanged(bool carCableState)
{
    m_database->SetCarCableState(carCableState);
}

void CDBICanSync::onIcanSocketOutletLockState(unsigned int SocketOutletState)
{
    m_database->SetSocketOutletLockState(SocketOutletState);
}

void CDBICanSync::SetSeccLeafSubjectCountry(QString country)
{
    writeLeafSubject(true, country);
}

void CDBICanSync::SetSeccLeafSubjectOrganization(QString organization)
{
    writeLeafSubject(false, organization);
}

void CDBICanSync::writeLeafSubject(bool country, const QString& text)
{
    const QString name = country ? QStringLiteral("SeccLeafSubjectCountry") : QStringLiteral("SeccLeafSubjectOrganization");
    const QString stored = country ? m_database->GetSeccLeafSubjectCountry() : m_database->GetSeccLeafSubjectOrganization();
    if (stored == text) {
        qInfo().noquote() << "[CDBICanSync] " + name + " doesn't need update!";
        return;
    }
    if (!iCanValid()) {
        qWarning("[CDBICanSync] iCanInterface is not Valid!");
        return;
    }
    if (country) {
        qInfo().noquote() << "[CDBICanSync] Setting SetSeccLeafSubjectCountry to " + text;
        m_ican->setPropSeccLeafSubjectCountry(text);
        m_database->SetSeccLeafSubjectCountry(text);
    } else {
        qInfo().noquote() << "[CDBICanSync] Setting SeccLeafSubjectOrganization to " + text;
        m_ican->setPropSeccLeafSubjectOrganization(text);
        m_database->SetSeccLeafSubjectOrganization(text);
    }
}

void CDBICanSync::readLeafSubject(bool country)
{
    if (!iCanValid()) {
        qWarning("[CDBICanSync] iCanInterface is not Valid!");
        return;
    }
    if (country) {
        qInfo("[CDBICanSync] Getting SeccLeafSubjectCountry");
        m_database->SetSeccLeafSubjectCountry(m_ican->propSeccLeafSubjectCountry());
    } else {
        qInfo("[CDBICanSync] Getting SeccLeafSubjectOrganization");
        m_database->SetSeccLeafSubjectOrganization(m_ican->propSeccLeafSubjectOrganization());
    }
}
