/*
 * Mirrors what the co-processor service reports into the database: grid selection, socket outlet
 * lock, ground monitoring, switch settings, type plate, hardware versions and certificates. A
 * service start needs two valid proxies, connects the signals, reads the hardware versions and
 * then calls onIcanInitialised(), which is also the slot for the co-processor's own initialised
 * signal and reads the rest. The other slots store the signal's value or read the property again.
 * The last parameter text is kept in m_lastOtpParameters, shared by the start read and the signal
 * slot, so repeated signals are dropped.
 */
#include "readers/cRPMsgReader.h"

#include "store/IDatabase.h"
#include "store/RecordPattern.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/frame/ReaderBus.h"
#include "types/ican/CertificateTypes.h"
#include "types/ican/PowerBoardRecords.h"

#include <logwell/DLT_Logs.h>

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>

namespace {

const QString kRPMessageService = QStringLiteral("de.Velmora.RPMessage");

// The order the certificates are read and stored in.
const QString* const kReadCertificateTypes[] = {&iCan::CertificateTypes::CERTTYPE_BACKEND,
                                             &iCan::CertificateTypes::CERTTYPE_V2GPE,
                                             &iCan::CertificateTypes::CERTTYPE_V2GPUB,
                                             &iCan::CertificateTypes::CERTTYPE_OCPP};

// The reply text of a blocking call; an error reply gives the empty text.
QString certificateText(QDBusPendingReply<QString> reply)
{
    // Needed before isValid(), which is false for a call still under way and would turn a good
    // reply into the empty text. The wait holds up the calling thread.
    reply.waitForFinished();
    return reply.isValid() ? reply.value() : QString();
}

} // namespace

cRPMsgReader::cRPMsgReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cRPMsgReader::~cRPMsgReader()
{
    readers::DropProxy(m_pICanInterface);
    readers::DropProxy(m_pEEPROMInterface);
    readers::DropProxy(m_watcher);
}

// The return value tells whether the service was there, not whether the start got through: a start
// that stops at an invalid proxy still gives true.
bool cRPMsgReader::Init()
{
    qInfo() << "[cRPMsgReader] Starting RPMsg Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, kRPMessageService, &cRPMsgReader::onDBUSSig_serviceStarted,
                              &cRPMsgReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cRPMsgReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cRPMsgReader] dbus is not registered!!!";
    return false;
}

// Both proxies have to be valid before a signal is connected or a value read. If the second one
// fails, the first stays in place but unconnected, and the next start replaces it.
void cRPMsgReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cRPMsgReader] DBus not initialized";
        return;
    }
    // Proxies of an earlier start go with their connections: each signal is followed once.
    readers::DropProxy(m_pICanInterface);
    readers::DropProxy(m_pEEPROMInterface);
    m_pICanInterface = new iCanDbusInterface(kRPMessageService, QStringLiteral("/iCanController"), m_connection);
    if (!m_pICanInterface->isValid()) {
        qCritical() << "[cRPMsgReader] Got service started from RPMessage but iCAN interface is not valid";
        return;
    }
    m_pEEPROMInterface =
        new m4EEPROMControllerDbusInterface(kRPMessageService, QStringLiteral("/EEPController"), m_connection);
    if (!m_pEEPROMInterface->isValid()) {
        qCritical() << "[cRPMsgReader] Got service started from RPMessage but EEPROM interface is not valid";
        return;
    }
    iCanDbusInterface* ican = m_pICanInterface;
    connect(ican, &iCanDbusInterface::sigIcanGridNetSelection, this, &cRPMsgReader::onGridNetSelectionChanged);
    connect(ican, &iCanDbusInterface::sigIcanSocketoutletLockState, this, &cRPMsgReader::onNewSocketOutletLockState);
    connect(ican, &iCanDbusInterface::sigIcanSocketoutletConfigState, this, &cRPMsgReader::onNewSocketOutletConfigState);
    connect(ican, &iCanDbusInterface::sigIcanOtpParameters, this, &cRPMsgReader::onReadOtpParameters);
    connect(ican, &iCanDbusInterface::sigUiStateGroundMonitor, this, &cRPMsgReader::onNewGroundMonitoringStatus);
    connect(ican, &iCanDbusInterface::sigiCANInitialized, this, &cRPMsgReader::onIcanInitialised);
    connect(m_pEEPROMInterface, &m4EEPROMControllerDbusInterface::sigIcanComRvk, this, &cRPMsgReader::onReadRvkValue);
    connect(ican, &iCanDbusInterface::sigGroundMonitorAvailabliltyChanged, this,
            &cRPMsgReader::onNewGroundMonitoringAvailability);
    m_serviceUp = true;

    // Uses the EEPROM proxy alone and is not part of onIcanInitialised(), so a later
    // sigiCANInitialized does not read it again.
    ReadKomIdentHw();
    // Read whether or not the co-processor has reported iCAN as initialised.
    onIcanInitialised();
}

// The text kept in m_lastOtpParameters does not hold up the next start, because
// readOtpParameters() stores without comparing.
void cRPMsgReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cRPMsgReader] Service was stopped during runtime";
    readers::DropProxy(m_pICanInterface);
    readers::DropProxy(m_pEEPROMInterface);
    m_serviceUp = false;
}

bool cRPMsgReader::icanUsable() const
{
    return m_pICanInterface && m_pICanInterface->isValid();
}

bool cRPMsgReader::eepromUsable() const
{
    return m_pEEPROMInterface && m_pEEPROMInterface->isValid();
}

// Runs at service start and again on sigiCANInitialized, so the same values can be handed to the
// database twice. The reads check the proxies themselves, so one that finds its proxy unusable
// does not stop those after it. The certificates come last: their eight blocking calls would
// otherwise hold back the other values.
void cRPMsgReader::onIcanInitialised()
{
    qInfo() << "void cRPMsgReader::onIcanInitialised()" << "iCan Intialized";
    readGridNetSelection();
    ReadElectronicTypePlate();
    readGroundMonitorState();
    readSocketOutletLockState();
    readSocketOutletConfigState();
    readOtpParameters();
    readGroundMonitorAvailability();
    readRootCertificates();
    readLeafCertificates();
}

void cRPMsgReader::readGroundMonitorState()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read PwrSignalState";
        return;
    }
    m_database->SetGroundMonitorStatus(m_pICanInterface->propIcanStateGroundMoni());
}

void cRPMsgReader::readSocketOutletLockState()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read SocketOutletLockState";
        return;
    }
    m_database->SetSocketOutletLockState(int(m_pICanInterface->propIcanSocketoutletLockState()));
}

void cRPMsgReader::readSocketOutletConfigState()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read SocketOutletLockActivationState";
        return;
    }
    m_database->SetSocketOutletLockActivationState(int(m_pICanInterface->propIcanSocketoutletConfigState()));
}

void cRPMsgReader::readGroundMonitorAvailability()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read ground monitoring availability";
        return;
    }
    m_database->SetGroundMonitoringAvailability(m_pICanInterface->propIcanGroundMonitorAvailability());
}

void cRPMsgReader::readGridNetSelection()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Grid Net Selection Read Problem!";
        return;
    }
    // The selection sits one level down: {"GridCable":{"NetSelection":2}} gives 2. A missing key
    // or a value that is not a number gives 0, which is stored like a reported 0.
    const QJsonObject cable = storerecord::objectOf(m_pICanInterface->propjIcanCable());
    const int selection = cable.value(QLatin1String("GridCable")).toObject().value(QLatin1String("NetSelection")).toInt();
    qInfo() << "[cRPMsgReader] Grid Net Selection is: " << selection;
    m_database->SetSystemGridNetSelection(uint(selection));
}

void cRPMsgReader::ReadElectronicTypePlate()
{
    // Both proxies are needed, because the part number, serial number and hardware version come
    // from the EEPROM and the software versions from iCAN.
    if (!icanUsable() || !eepromUsable()) {
        qCWarning(svc) << "void cRPMsgReader::ReadElectronicTypePlate()" << "failed to read Electronic Typeplate Information";
        return;
    }
    // Until iCAN is up the type plate is not known; the next sigiCANInitialized reads it.
    if (!m_pICanInterface->propIcanIsInitialized())
        return;
    qInfo() << "void cRPMsgReader::ReadElectronicTypePlate()" << "ican is init";
    const QString partNumber = m_pEEPROMInterface->propEepCustomerPartNumber();
    const QString serialNumber = m_pEEPROMInterface->propEepSysSerialNumber();
    const QString hwVersion = m_pEEPROMInterface->propEepSysEcuHardwareVersionVal();
    const QString bundleNumber = m_pICanInterface->oemSWVersion();
    const QString comSwVersion = m_pICanInterface->localLatestVersion();
    const QJsonObject identity = storerecord::objectOf(m_pICanInterface->propjIcanPwrIdentSW());
    QString pwrSwVersion;
    // The version is joined from five text fields in this order: "0", "1", "4", "2", "A" become
    // "0142A". A field that is missing or not a JSON string adds nothing, which shortens the
    // result.
    for (const char* key : {"SwVerChar1", "SwVerChar2", "SwVerChar3", "SwVerChar4", "SwVerChar5"})
        pwrSwVersion += identity.value(QLatin1String(key)).toString();
    m_database->SetSystemElectronicTypeplatePartNumber(partNumber);
    m_database->SetSystemElectronicTypeplateSerialNumber(serialNumber);
    m_database->SetSystemElectronicTypeplateHWVersion(hwVersion);
    m_database->SetSystemElectronicTypeplateBundleNumber(bundleNumber);
    m_database->SetSystemElectronicTypeplatePwrSwVersion(pwrSwVersion);
    m_database->SetSystemElectronicTypeplateComSwVersion(comSwVersion);
}

void cRPMsgReader::ReadKomIdentHw()
{
    if (!eepromUsable()) {
        qWarning() << "[cRPMsgReader] Can not Read FVK and RVK Version!";
        return;
    }
    const QJsonObject identity = storerecord::objectOf(m_pEEPROMInterface->propjIcanKomIdentHW());
    // toInt() gives 0 for a missing key, so an identity without these fields is stored as version
    // 0 and not skipped.
    const int fvk = identity.value(QLatin1String("HwFvkMajor")).toInt();
    const int major = identity.value(QLatin1String("HwRvkMajor")).toInt();
    const int minor = identity.value(QLatin1String("HwRvkMinor")).toInt();
    qInfo() << "[cRPMsgReader] ReadKomIdentHw - got fvk version: " << fvk;
    m_database->SetFvkVersion(fvk);
    // The major number is shifted above the low byte: major 0 and minor 4 give 4, which counts as
    // valid, while major 1 and minor 0 give 256, which does not. The combined number serves the
    // log; storeRvk() gets the two parts whatever the verdict.
    const int rvk = (major << 8) | minor;
    const bool valid = rvk == 1 || rvk == 2 || rvk == 4;
    qInfo() << "[cRPMsgReader] ReadKomIdentHw - Rvk version is" << (valid ? "Valid" : "Invalid") << "with value: " << rvk;
    storeRvk(major, minor);
}

void cRPMsgReader::onReadRvkValue(int rvkMajor, int rvkMinor)
{
    qInfo() << "void cRPMsgReader::onReadRvkValue(int, int)" << rvkMajor << "." << rvkMinor;
    storeRvk(rvkMajor, rvkMinor);
}

void cRPMsgReader::storeRvk(int major, int minor)
{
    // The cast keeps the low 16 bits: 3 stays 3, 65537 becomes 1 and -1 becomes 65535, so no
    // negative version is stored.
    m_database->SetRvkMajorVersion(int(quint16(major)));
    m_database->SetRvkMinorVersion(int(quint16(minor)));
}

// Fails in two steps that are logged apart: the text gives no JSON object, or the object cannot be
// turned into parameters. The caller uses the parameters on true alone.
bool cRPMsgReader::deserializeOtpParameters(const QString& text, iCan::data::CICanPwrOtpParam& parameters) const
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(text);
    if (!object) {
        qWarning() << "cRPMsgReader" << "deserializeOtpParameters" << "could not parse json doc";
        return false;
    }
    if (!parameters.Deserialize(*object)) {
        qWarning() << "cRPMsgReader" << "deserializeOtpParameters" << "could not deserialize json";
        return false;
    }
    return true;
}

// All or nothing: a text that cannot be read leaves the three stored settings as they were. The
// routine argument just names the caller in the log.
void cRPMsgReader::storeOtpParameters(const QString& text, const char* routine)
{
    iCan::data::CICanPwrOtpParam parameters;
    if (!deserializeOtpParameters(text, parameters))
        return;
    qInfo() << "cRPMsgReader" << routine << "dipSwitch" << parameters.dipSwitch << "rotarySwitch" << parameters.rotarySwitch
            << "NormDomain " << parameters.normRegion;
    m_database->SetDipSwitch(parameters.dipSwitch);
    m_database->SetRotarySwitch(parameters.rotarySwitch);
    m_database->SetSystemNormDomain(parameters.normRegion);
}

// Remembers the text for the comparison in onReadOtpParameters() and stores it even if it equals
// the last one, so a restarted service has its settings written again.
void cRPMsgReader::readOtpParameters()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read readOtpParameters";
        return;
    }
    m_lastOtpParameters = m_pICanInterface->propjIcanOtpParameters();
    storeOtpParameters(m_lastOtpParameters, "readOtpParameters");
}

void cRPMsgReader::onReadOtpParameters(const QString& OtpParameters)
{
    // Placed before the comparison, so the availability is refreshed even when the parameter text
    // is a repeat.
    readGroundMonitorAvailability();
    // The co-processor repeats its parameters; a text already handled changes nothing.
    if (OtpParameters == m_lastOtpParameters)
        return;
    // Remembered before parsing, so a text that cannot be parsed is logged once and its direct
    // repeats are dropped.
    m_lastOtpParameters = OtpParameters;
    storeOtpParameters(OtpParameters, "onReadOtpParameters");
}

void cRPMsgReader::readRootCertificates()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader]iCAN Dbus not available to read the root certificate";
        return;
    }
    // A failed read does not end the loop: its type is stored with the empty text and the next
    // type is tried.
    for (const QString* type : kReadCertificateTypes)
        m_database->SetRootCertificate(*type, certificateText(m_pICanInterface->readRootCertificate(*type)));
}

// Same walk as for the root certificates, with four waits in a row on the calling thread.
void cRPMsgReader::readLeafCertificates()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader]iCAN Dbus not available to read the leaf certificate";
        return;
    }
    for (const QString* type : kReadCertificateTypes)
        m_database->SetLeafCertificate(*type, certificateText(m_pICanInterface->readLeafCertificate(*type)));
}

// Here the signal's own value is stored, while readGridNetSelection() takes it from the cable
// JSON.
void cRPMsgReader::onGridNetSelectionChanged(uint GridSelection)
{
    qInfo() << "[cRPMsgReader] Grid Net Selection Changed to: " << GridSelection;
    m_database->SetSystemGridNetSelection(GridSelection);
}

void cRPMsgReader::onNewSocketOutletLockState()
{
    // The signal's value is not trusted: the property is read again.
    if (m_pICanInterface)
        m_database->SetSocketOutletLockState(int(m_pICanInterface->propIcanSocketoutletLockState()));
}

void cRPMsgReader::onNewSocketOutletConfigState()
{
    if (m_pICanInterface)
        m_database->SetSocketOutletLockActivationState(int(m_pICanInterface->propIcanSocketoutletConfigState()));
}

// The signal serves as a notice of change; the state itself comes from the property, read once so
// that the log and the database agree.
void cRPMsgReader::onNewGroundMonitoringStatus()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read ground monitoring state";
        return;
    }
    const bool state = m_pICanInterface->propIcanStateGroundMoni();
    qInfo() << "[cRPMsgReader] onNewGroundMonitoringState " << state;
    m_database->SetGroundMonitorStatus(state);
}

// Besides this signal, onReadOtpParameters() also refreshes the availability, through
// readGroundMonitorAvailability().
void cRPMsgReader::onNewGroundMonitoringAvailability()
{
    if (!icanUsable()) {
        qWarning() << "[cRPMsgReader] Could not read ground monitoring availability";
        return;
    }
    const bool available = m_pICanInterface->propIcanGroundMonitorAvailability();
    qInfo() << "[cRPMsgReader] onNewGroundMonitoringAvailability " << available;
    m_database->SetGroundMonitoringAvailability(available);
}
