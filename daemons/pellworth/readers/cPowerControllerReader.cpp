/*
 * Copies the state of the system controller's power controller object into the database and, at
 * the end of onboarding, writes two settings back. A service start creates the proxy, connects six
 * change signals and then runs the read methods once. The factory reset method, the brand, the
 * selected phase type and the selected current have no signal connected here, so this reader
 * refreshes them at the next service start. The read methods ask usable() first and skip their
 * store when the proxy is missing or invalid.
 */
#include "readers/cPowerControllerReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"
#include "store/cSystemOptions.h"
#include "store/cSystemSettings.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "types/sysctrl/FactoryResetMethod.h"

#include <logwell/DLT_Logs.h>

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMetaEnum>

namespace {

const QString kPowerControllerPath = QStringLiteral("/PowerController");

} // namespace

cPowerControllerReader::cPowerControllerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

// The database pointer is not deleted: it belongs to the caller and must stay valid while slots
// can still run.
cPowerControllerReader::~cPowerControllerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

// False means the service was not found at this moment and nothing was read; the start slot handed
// over here does the reading when the service appears.
bool cPowerControllerReader::Init()
{
    qInfo() << "[cPowerControllerReader] Starting Power Controller Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService,
                              &cPowerControllerReader::onDBUSSig_serviceStarted,
                              &cPowerControllerReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cPowerControllerReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cPowerControllerReader] dbus is not registered!!!";
    return false;
}

// The signals are connected before the first read, so a change that arrives during the reads still
// reaches its slot and replaces the older stored value.
void cPowerControllerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cPowerControllerReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CPowerControllerDBusInterface(readers::kSystemControllerService, kPowerControllerPath, m_connection);
    // An invalid proxy does not end the start: the connections are still attempted, and the reads
    // below then find usable() false and store nothing.
    if (!m_proxy->isValid())
        qCritical() << "[cPowerControllerReader] Power controller interface is not valid";
    CPowerControllerDBusInterface* p = m_proxy;
    connect(p, &CPowerControllerDBusInterface::powerSavingChanged, this, &cPowerControllerReader::onPowerSavingChanged);
    connect(p, &CPowerControllerDBusInterface::isOnboardingChanged, this, &cPowerControllerReader::isOnBoardingChanged);
    connect(p, &CPowerControllerDBusInterface::isDisclaimerConfirmedChanged, this,
            &cPowerControllerReader::onDisclaimerConfirmedChanged);
    connect(p, &CPowerControllerDBusInterface::deviceStateChanged, this, &cPowerControllerReader::onDeviceStateChanged);
    connect(p, &CPowerControllerDBusInterface::sigRelaysSwitchEnabled, this,
            &cPowerControllerReader::onRelaisSwitchEnabledChanged);
    connect(p, &CPowerControllerDBusInterface::sigRelayPhaseSwitchingModeChanged, this,
            &cPowerControllerReader::onRelayPhaseSwitchModeChanged);
    m_serviceUp = true;

    readLastFactoryResetMethod();
    // This value and the next are passed in as arguments because the change slots share the two
    // methods and bring the signal's value with them.
    readPowerSavingStatus(p->powerSaving());
    readIsOnboardingStatus(p->isOnboarding());
    readElectronicTypePlate();
    readIsDisclaimerConfirmed();
    readDeviceState();
    readRelaysEnabled();
    readRelayPhaseSwitchingMode();
    readChargingPhaseTypeSelected();
    readMaxCurrentSelected();
}

// Stored values are left as they are, so the database shows the last known state while the service
// is away.
void cPowerControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cPowerControllerReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cPowerControllerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cPowerControllerReader::readLastFactoryResetMethod()
{
    const char* className = metaObject()->className();
    if (!usable()) {
        qInfo() << className << "readLastFactoryResetMethod" << "dbus read problem in cPowerController interface";
        return;
    }
    const uint method = m_proxy->factoryResetMethodStored();
    // The enum key is for the log; valueToKey() returns null for a number the enum does not know,
    // and the number itself is stored either way.
    qInfo() << className << "readLastFactoryResetMethod"
            << QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().valueToKey(int(method));
    m_database->SetFactoryResetMethod(int(method));
}

void cPowerControllerReader::readPowerSavingStatus(bool value)
{
    if (!usable()) {
        qWarning() << "[cPowerControllerReader] readPowerSavingStatus read problem";
        return;
    }
    pellworth::powerSaving::data::cPowerSaving record;
    record.enabled = value;
    m_database->SetPowerSavingStatus(record);
}

// Storing the status is all this does. Handing the settings back happens in isOnBoardingChanged(),
// so a start with onboarding already finished sends nothing to the controller.
void cPowerControllerReader::readIsOnboardingStatus(bool value)
{
    if (!usable()) {
        qWarning() << "[cPowerControllerReader] readIsOnboardingStatus read problem";
        return;
    }
    pellworth::isOnBoarding::data::cIsOnBoarding record;
    record.onboarding = value;
    m_database->SetIsOnboardingStatus(record);
}

void cPowerControllerReader::readElectronicTypePlate()
{
    if (!usable()) {
        qWarning() << "[cPowerControllerReader] readElectronicTypePlate read problem";
        return;
    }
    m_database->SetSystemElectronicTypeplateBrand(m_proxy->currentlyBrandFullName());
}

// Used at service start; later changes are stored by onDisclaimerConfirmedChanged() straight from
// the signal, without this proxy check.
void cPowerControllerReader::readIsDisclaimerConfirmed()
{
    if (!usable()) {
        qWarning() << "[cPowerControllerReader] readIsDisclaimerConfirmed read problem";
        return;
    }
    pellworth::disclaimer::data::cDisclaimer record;
    record.confirmed = m_proxy->isDisclaimerConfirmed();
    qInfo() << "[cPowerControllerReader] readIsDisclaimerConfirmed" << record.confirmed;
    m_database->SetIsDisclaimerConfirmed(record);
}

void cPowerControllerReader::readDeviceState()
{
    if (!usable()) {
        qWarning() << "[cPowerControllerReader] readDeviceState read problem";
        return;
    }
    const QString state = m_proxy->currentDeviceState();
    qInfo() << "[cPowerControllerReader] read Device State changed" << state;
    m_database->SetDeviceState(state);
}

// Unlike the other reads, this one and readRelayPhaseSwitchingMode() skip an unusable proxy
// without a log line.
void cPowerControllerReader::readRelaysEnabled()
{
    if (usable())
        m_database->SetRelaisSwitchEnabled(m_proxy->isRelaysEnabled());
}

void cPowerControllerReader::readRelayPhaseSwitchingMode()
{
    if (usable())
        m_database->SetRelaisSwitchPhaseMode(uint(m_proxy->relayPhaseSwitchingMode()));
}

void cPowerControllerReader::readChargingPhaseTypeSelected()
{
    if (!usable()) {
        qInfo() << "[cPowerControllerReader] readChargingPhaseTypeSelected phase type read problem!";
        return;
    }
    m_database->SetChargingPhaseTypeSelected(m_proxy->propGetSelectedPhaseType());
}

void cPowerControllerReader::readMaxCurrentSelected()
{
    if (!usable()) {
        qInfo() << "[cPowerControllerReader] readMaxCurrentSelected max current read problem!";
        return;
    }
    m_database->SetChargingMaxCurrentPerPhaseSelected(int(m_proxy->propGetSelectedMaxCurrent()));
}

void cPowerControllerReader::onPowerSavingChanged(bool powerSavingEnabledStatus)
{
    readPowerSavingStatus(powerSavingEnabledStatus);
}

// Stores the new status first, then acts on the end of onboarding alone: with true it returns,
// with false it reads the selected phase type and current and sends both back to the controller.
void cPowerControllerReader::isOnBoardingChanged(bool isOnboardingEnabled)
{
    qInfo() << "[cPowerControllerReader] isOnboarding changed " << isOnboardingEnabled;
    readIsOnboardingStatus(isOnboardingEnabled);
    if (isOnboardingEnabled)
        return;
    // Checked again because readIsOnboardingStatus() returns nothing and may have skipped its
    // store for the same reason; the calls below need a live proxy.
    if (!usable()) {
        qInfo() << "[cPowerControllerReader] isOnboarding finished, but the power controller is not available";
        return;
    }
    qCInfo(svc) << "Onboarding is done , setting max current and charging phase";
    qInfo() << "void cPowerControllerReader::isOnBoardingChanged(bool)";
    // Asynchronous, replies dropped: the controller applies what it reports as selected.
    m_proxy->methSetSelectedPhaseType(m_proxy->propGetSelectedPhaseType());
    m_proxy->methSetSelectedMaxCurrent(m_proxy->propGetSelectedMaxCurrent());
}

void cPowerControllerReader::onDisclaimerConfirmedChanged(bool disclaimerConfirmed)
{
    qInfo() << "[cPowerControllerReader] Disclaimer Confirmed changed " << disclaimerConfirmed;
    pellworth::disclaimer::data::cDisclaimer record;
    record.confirmed = disclaimerConfirmed;
    m_database->SetIsDisclaimerConfirmed(record);
}

void cPowerControllerReader::onDeviceStateChanged(const QString& deviceState)
{
    m_database->SetDeviceState(deviceState);
}

void cPowerControllerReader::onRelaisSwitchEnabledChanged(bool relaisSwitchEnabled)
{
    m_database->SetRelaisSwitchEnabled(relaisSwitchEnabled);
}

// The cast leaves ordinary modes as they are, so 1 stays 1, but a negative mode wraps: -1 is
// stored as 4294967295 with a 32-bit uint.
void cPowerControllerReader::onRelayPhaseSwitchModeChanged(int mode)
{
    m_database->SetRelaisSwitchPhaseMode(uint(mode));
}
