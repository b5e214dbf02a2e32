/*
 * Carries values of the system controller and the Modbus server from the bus into the store, and
 * LED events from the daemon to the controller. When its service registers, a reader replaces its
 * proxy, connects the signals it needs and then reads the current values, so later changes arrive
 * through the slots. When the service goes, most readers drop the proxy while the stored values
 * stay. The Modbus reader writes no limit of its own choosing: what it hears goes through m_guard,
 * and apply() carries out the actions that come back. Constructing a reader reads nothing from the
 * bus.
 */
#include "core/readers/SysCtrlReaders.h"

#include "core/readers/LogText.h"
#include "core/readers/PeerServices.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/fieldbridge/CFieldBridgeDbusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CLanguageControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "station/runtime.h"
#include "types/sysctrl/RelayPhaseSwitchMode.h"

#include <QDBusMessage>
#include <QDebug>
#include <QMetaEnum>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Builds a fresh proxy in the reader's thread, replacing (and deleting) the earlier one.
template <class Proxy> Proxy* rebuild(QPointer<Proxy>& proxy, const QString& service, const QString& path,
                                      QDBusConnection& connection)
{
    // Deleting a null pointer does nothing, so the first registration needs no check. Destroying
    // the old proxy also cuts its signal connections, so a service that registers twice does not
    // have its changes handled twice. The new proxy is given no parent here, which is why the
    // readers' destructors delete it.
    delete proxy.data();
    proxy = new Proxy(service, path, connection);
    return proxy;
}

template <class Proxy> bool usable(const QPointer<Proxy>& proxy)
{
    // A QPointer turns null once its object is deleted, so this refuses a proxy that was never
    // built or is already gone before it asks the proxy itself.
    return proxy && proxy->isValid();
}
} // namespace

// Power controller.

cSysCtrlPowerReader::cSysCtrlPowerReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::systemControllerService, parent), m_store(store)
{
}

// After a stop of the service the pointer is already cleared, so a proxy handed to deleteLater()
// is not deleted a second time here.
cSysCtrlPowerReader::~cSysCtrlPowerReader()
{
    delete m_proxy.data();
}

bool cSysCtrlPowerReader::startProcessing(QDBusConnection* connection)
{
    // Logged before the base class takes over, so the log still names the reader if the call
    // blocks.
    qInfo() << "[cSysCtrlPowerReader] Starting SysCtrl Power Controller Processing - this may block";
    return cBusReader::startProcessing(connection);
}

void cSysCtrlPowerReader::foundAtStart()
{
    qWarning() << "[cSysCtrlPowerReader] Dbus is available - start reading immediately";
}

void cSysCtrlPowerReader::notFoundAtStart()
{
    qWarning().noquote() << "[cSysCtrlPowerReader] cSysCtrlPowerReader dbus is not registered!!! InterfaceName:"
                         << brannock::peers::systemControllerService;
}

// Connects the signals before the first reads, so that a change between a read and the connection
// cannot be missed. An invalid proxy is reported but stays connected; the reads are then skipped
// one by one and the store keeps its earlier values.
void cSysCtrlPowerReader::onSysCtrlPowerServiceStarted()
{
    qInfo() << "[cSysCtrlPowerReader] cSysCtrlPowerReader Service was started";
    if (!connectionGiven("[cSysCtrlPowerReader] DBus was not initialized"))
        return;
    auto* proxy = rebuild(m_proxy, brannock::peers::systemControllerService, brannock::peers::powerControllerPath,
                          connection());
    if (!proxy->isValid())
        qCritical() << "[cSysCtrlPowerReader] Got service started from System Controller Power interface but interface is not valid";
    connect(proxy, &CPowerControllerDBusInterface::sigRelaysSwitchEnabled, this,
            &cSysCtrlPowerReader::onTarrowSig_RelaysSwitchEnabled);
    connect(proxy, &CPowerControllerDBusInterface::sigRelayPhaseSwitchingModeChanged, this,
            &cSysCtrlPowerReader::onTarrowSig_RelayPhaseSwitchModeChanged);
    connect(proxy, &CPowerControllerDBusInterface::isOnboardingChanged, this, &cSysCtrlPowerReader::onBoardingChanged);
    connect(proxy, &CPowerControllerDBusInterface::factoryResetMethodChanged, this,
            &cSysCtrlPowerReader::onFactoryResetMethodChanged);
    qInfo() << "[cSysCtrlPowerReader] Reading initial Power Controller data...";
    // Each value looks at the proxy for itself and says so when it cannot be read.
    const auto ready = [this] {
        if (usable(m_proxy))
            return true;
        qCritical() << "[cSysCtrlPowerReader] SysCtrl Power Controller interface not yet valid!";
        return false;
    };
    // A failed read gives the type's empty value, which is stored like a read one.
    if (ready()) {
        const bool relays = proxy->isRelaysEnabled();
        qWarning().noquote() << "[cSysCtrlPowerReader] Initial Relay switching State:" << boolText(relays);
        if (relays)
            qInfo() << "[cSysCtrlPowerReader] Phase Switching 3/1 is initially enabled";
        m_store.setPhaseSwitchEnabled(relays);
    }
    // Unlike the plain flags around it, the mode is checked before it is stored, so a value that
    // is neither manual nor automatic changes nothing.
    if (ready())
        storeRelayMode(proxy->relayPhaseSwitchingMode(), true);
    if (ready()) {
        const uint stored = proxy->factoryResetMethodStored();
        qWarning().noquote() << "[cSysCtrlPowerReader] Initially factoryResetMethodStored:" << stored;
        m_store.setFactoryResetMethodStored(int(stored));
    }
    if (ready()) {
        const uint method = proxy->factoryResetMethod();
        qWarning().noquote() << "[cSysCtrlPowerReader] Initially factoryResetMethod:" << method;
        m_store.setFactoryResetMethod(int(method));
    }
    if (ready()) {
        const bool onboarding = proxy->isOnboarding();
        qWarning().noquote() << "[cSysCtrlPowerReader] Initially OnBoarding State:" << boolText(onboarding);
        m_store.setOnBoarding(onboarding);
    }
    if (!ready())
        return;
    const QString reason = proxy->rebootReason();
    qWarning().noquote() << "[cSysCtrlPowerReader] Initially rebootReason:" << reason;
    // The number is stored only when the text is accepted; a refused text leaves the stored reason
    // as it was and is only logged.
    int number = 0;
    if (rebootReasonFromText(reason, number))
        m_store.setRebootReason(number);
    else
        qWarning().noquote() << "[cSysCtrlPowerReader] not valid value for RebootReason:" << reason;
}

// Nothing is written to the store here: the last known relay, onboarding and reset values stay in
// force until the service registers again and they are read anew.
void cSysCtrlPowerReader::onSysCtrlPowerServiceStopped()
{
    qCritical() << "[cSysCtrlPowerReader] SysCtrl Power Controller Service was stopped during runtime";
    if (m_proxy)
        m_proxy->deleteLater();
    // deleteLater() keeps the object alive until the event loop gets to it, so the QPointer would
    // not turn null by itself yet. Clearing it makes usable() refuse the proxy from now on.
    m_proxy.clear();
}

// Shared by the first read and the change signal; `initial` only chooses the log text. Automatic
// stores true and manual false. Any other number is logged and leaves the earlier setting alone,
// since mapping it to false would silently switch the automatic mode off.
void cSysCtrlPowerReader::storeRelayMode(int mode, bool initial)
{
    using sysCtrl::data::relay::RelayPhaseSwitchMode;
    if (mode != int(RelayPhaseSwitchMode::manual) && mode != int(RelayPhaseSwitchMode::automatic)) {
        qWarning() << (initial ? "[cSysCtrlPowerReader] Initial Phase Switch Mode invalid"
                               : "[cSysCtrlPowerReader] New Phase Switch Mode invalid");
        return;
    }
    // valueToKey() gives null for a number outside the enum; the check above has already ruled
    // that out.
    const char* name = QMetaEnum::fromType<RelayPhaseSwitchMode>().valueToKey(mode);
    qWarning().noquote() << (initial ? "[cSysCtrlPowerReader] Initial Phase switch mode:"
                                     : "[cSysCtrlPowerReader] New Phase Switch Mode:")
                         << name;
    m_store.setAutoPhaseSwitchEnabled(mode == int(RelayPhaseSwitchMode::automatic));
}

void cSysCtrlPowerReader::onTarrowSig_RelaysSwitchEnabled(bool isRelayEnabled)
{
    qWarning().noquote() << "[cSysCtrlPowerReader] New Relay Switch State:" << boolText(isRelayEnabled);
    if (isRelayEnabled)
        qInfo() << "[cSysCtrlPowerReader] Phase Switching 3/1 is enabled";
    m_store.setPhaseSwitchEnabled(isRelayEnabled);
}

// Goes through the same check as the first read, so an invalid number in a signal cannot change
// the stored mode either.
void cSysCtrlPowerReader::onTarrowSig_RelayPhaseSwitchModeChanged(int relayPhaseSwitchMode)
{
    storeRelayMode(relayPhaseSwitchMode, false);
}

void cSysCtrlPowerReader::onBoardingChanged(bool onBoarding)
{
    qWarning().noquote() << "[cSysCtrlPowerReader] New OnBoarding State:" << boolText(onBoarding);
    m_store.setOnBoarding(onBoarding);
}

void cSysCtrlPowerReader::onFactoryResetMethodChanged(uint factoryResetMethod)
{
    qInfo().noquote() << "[cSysCtrlPowerReader] factoryResetMethod changed:" << factoryResetMethod;
    m_store.setFactoryResetMethod(int(factoryResetMethod));
}

// Time synchronisation.

cSysCtrlTimeSyncReader::cSysCtrlTimeSyncReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::systemControllerService, parent), m_store(store)
{
}

cSysCtrlTimeSyncReader::~cSysCtrlTimeSyncReader()
{
    // The stop handler leaves this proxy in place, so it can still exist here even when the
    // service is long gone.
    delete m_proxy.data();
}

bool cSysCtrlTimeSyncReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[cSysCtrlTimeSyncReader] Starting SysCtrl Time Sync Processing - this may block";
    return cBusReader::startProcessing(connection);
}

void cSysCtrlTimeSyncReader::foundAtStart()
{
    qWarning() << "[cSysCtrlTimeSyncReader] Dbus is available - start reading immediately";
}

void cSysCtrlTimeSyncReader::notFoundAtStart()
{
    qWarning().noquote() << "[cSysCtrlTimeSyncReader] cSysCtrlTimeSyncReader dbus is not registered!!! InterfaceName:"
                         << brannock::peers::systemControllerService;
}

void cSysCtrlTimeSyncReader::onSysCtrlTimeSyncServiceStarted()
{
    qInfo() << "[cSysCtrlTimeSyncReader] cSysCtrlTimeSync Service was started";
    if (!connectionGiven("[cSysCtrlTimeSyncReader] DBus was not initialized"))
        return;
    auto* proxy = rebuild(m_proxy, brannock::peers::systemControllerService, brannock::peers::timeSyncPath, connection());
    if (!proxy->isValid())
        qCritical() << "[cSysCtrlTimeSyncReader] Got service started from System Controller Time Sync interface but interface is not valid";
    connect(proxy, &CTimeSyncDBusInterface::sigTimeInformationChanged, this,
            &cSysCtrlTimeSyncReader::onSysCtrlSigTimeInfoChanged);
    qInfo() << "[cSysCtrlTimeSyncReader] Reading initial Time Sync data...";
    // The first read uses the signal's own slot, so the start and later changes store the text in
    // the same way.
    onSysCtrlSigTimeInfoChanged();
}

void cSysCtrlTimeSyncReader::onSysCtrlTimeSyncServiceStopped()
{
    // The proxy stays until the next registration replaces it; a read through it while the
    // service is gone fails and stores the empty text.
}

// The signal is taken only as a hint that something changed; the text itself is fetched through
// the proxy. Without a usable proxy the null text is stored, which overwrites the earlier time
// information instead of keeping it.
void cSysCtrlTimeSyncReader::onSysCtrlSigTimeInfoChanged()
{
    QString info;
    if (usable(m_proxy))
        info = m_proxy->timeInformation();
    else
        qCritical() << "[cSysCtrlTimeSyncReader] SysCtrl Time Sync interface not yet valid!";
    qInfo().noquote() << "[cSysCtrlTimeSyncReader] TimeInfo:" << info;
    m_store.setTimeInformation(info);
}

// Language controller.

cSysCtrlLanguageReader::cSysCtrlLanguageReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::systemControllerService, parent), m_store(store)
{
}

cSysCtrlLanguageReader::~cSysCtrlLanguageReader()
{
    delete m_proxy.data();
}

bool cSysCtrlLanguageReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[cSysCtrlLanguageReader] Starting SysCtrl Language Controller Processing - this may block";
    return cBusReader::startProcessing(connection);
}

void cSysCtrlLanguageReader::foundAtStart()
{
    qWarning() << "[cSysCtrlLanguageReader] Dbus is available - start reading immediately";
}

void cSysCtrlLanguageReader::notFoundAtStart()
{
    qWarning().noquote() << "[cSysCtrlLanguageReader] cSysCtrlLanguageReader dbus is not registered!!! InterfaceName:"
                         << brannock::peers::systemControllerService;
}

// Connected first and read afterwards, as for the power controller. If the proxy is not usable,
// the stored country stays untouched and the connected signal remains the way a new one arrives.
void cSysCtrlLanguageReader::onSysCtrlLanguageServiceStarted()
{
    qInfo() << "[cSysCtrlLanguageReader] cSysCtrlLanguageReader Service was started";
    if (!connectionGiven("[cSysCtrlLanguageReader] DBus was not initialized"))
        return;
    auto* proxy = rebuild(m_proxy, brannock::peers::systemControllerService, brannock::peers::languageControllerPath,
                          connection());
    if (!proxy->isValid())
        qCritical() << "[cSysCtrlLanguageReader] Got service started from System Controller Language interface but interface is not valid";
    connect(proxy, &CLanguageControllerDBusInterface::currentCountryChanged, this,
            &cSysCtrlLanguageReader::onLangCtrlSig_CurrentCountryChanged);
    qInfo() << "[cSysCtrlLanguageReader] Reading initial Language Controller data...";
    if (!usable(m_proxy)) {
        qCritical() << "[cSysCtrlLanguageReader] SysCtrl Language Controller interface not yet valid!";
        return;
    }
    const QString country = proxy->currentCountry();
    qWarning().noquote() << "[cSysCtrlLanguageReader] Initially Current Country:" << country;
    m_store.setCurrentCountry(country);
}

void cSysCtrlLanguageReader::onSysCtrlLanguageServiceStopped()
{
    qCritical() << "[cSysCtrlLanguageReader] SysCtrl Language Controller Service was stopped during runtime";
    if (m_proxy)
        m_proxy->deleteLater();
    // Cleared by hand because the deferred deletion has not happened yet. The stored country stays
    // valid meanwhile.
    m_proxy.clear();
}

void cSysCtrlLanguageReader::onLangCtrlSig_CurrentCountryChanged(const QString& currentCountry)
{
    qWarning().noquote() << "[cSysCtrlLanguageReader] New Current Country:" << currentCountry;
    m_store.setCurrentCountry(currentCountry);
}

// Update controller.

cUpdateControllerReader::cUpdateControllerReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::systemControllerService, parent), m_store(store)
{
}

cUpdateControllerReader::~cUpdateControllerReader()
{
    delete m_proxy.data();
}

bool cUpdateControllerReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[cUpdateControllerReader] Starting UpdateController Processing";
    return cBusReader::startProcessing(connection);
}

void cUpdateControllerReader::foundAtStart()
{
    qWarning() << "[cUpdateControllerReader] cUpdateControllerReader Dbus is available - start reading immediately";
}

void cUpdateControllerReader::notFoundAtStart()
{
    qWarning() << "[cUpdateControllerReader] cUpdateControllerReader dbus is not registered!!!";
}

// Follows the same order as the other readers, but reads its one value through cBusLink, which
// reports an error beside the value. A failed read can thus be told from a state of 0 and leaves
// the stored state alone.
void cUpdateControllerReader::onDBUSSig_serviceStarted()
{
    if (!connectionGiven("[cUpdateControllerReader] cUpdateControllerReader DBus not initialized"))
        return;
    auto* proxy = rebuild(m_proxy, brannock::peers::systemControllerService, brannock::peers::updateControllerPath,
                          connection());
    if (!proxy->isValid())
        qCritical().noquote() << "[cUpdateControllerReader] Got service started from System Controller but interface is not valid:"
                              << brannock::peers::systemControllerService << brannock::peers::updateControllerPath;
    // Set as soon as the service has registered and the proxy is built, even if that proxy is not
    // valid; the stop handler takes it back.
    m_connected = true;
    connect(proxy, &CUpdateControllerDBusInterface::updateStateChanged, this,
            &cUpdateControllerReader::onUpdateStateChanged);
    if (!proxy->isValid()) {
        qCritical() << "[cUpdateControllerReader] interface not yet valid!";
        return;
    }
    cBusLink link(*proxy);
    QVariant value;
    const QDBusError error = link.getProperty("updateState", value);
    bool isInt = false;
    // An empty or unconvertible value also yields 0, so the flag is needed to tell it from a real
    // state 0.
    const int state = value.toInt(&isInt);
    if (error.type() != QDBusError::NoError || !isInt) {
        qWarning().noquote() << "[cUpdateControllerReader] Could not get updateState: "
                                    + QDBusError::errorString(error.type());
        return;
    }
    m_store.setUpdateState(state);
}

void cUpdateControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cUpdateControllerReader] Service was stopped during runtime";
    // Only the flag and the proxy are given up; the last update state stays in the store.
    m_connected = false;
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy.clear();
}

void cUpdateControllerReader::onUpdateStateChanged(int updateState)
{
    m_store.setUpdateState(updateState);
}

// LED controller.

cSysCtrlLedReader::cSysCtrlLedReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::systemControllerService, parent), m_store(store)
{
}

cSysCtrlLedReader::~cSysCtrlLedReader()
{
    delete m_proxy.data();
}

bool cSysCtrlLedReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[cSysCtrlLedReader] Starting SysCtrl LED Processing - this may block";
    return cBusReader::startProcessing(connection);
}

void cSysCtrlLedReader::foundAtStart()
{
    qWarning() << "[cSysCtrlLedReader] Dbus is available - start reading immediately";
}

void cSysCtrlLedReader::notFoundAtStart()
{
    qWarning().noquote() << "[cSysCtrlLedReader] cSysCtrlLedReader dbus is not registered!!! InterfaceName:"
                         << brannock::peers::systemControllerService;
}

// This reader connects no signals, as it only sends. The registration is used to bring the
// controller up to date: the present charge state is mapped and sent at once, so a controller that
// restarted need not wait for the next change of state.
void cSysCtrlLedReader::onSysCtrlLedServiceStarted()
{
    qInfo() << "[cSysCtrlLedReader] cSysCtrlLedReader Service was started";
    if (!connectionGiven("[cSysCtrlLedReader] DBus was not initialized"))
        return;
    auto* proxy = rebuild(m_proxy, brannock::peers::systemControllerService, brannock::peers::ledControllerPath, connection());
    if (!proxy->isValid())
        qCritical() << "[cSysCtrlLedReader] Got service started from System Controller LED interface but interface is not valid";
    qInfo() << "Initializing HMI LED";
    SetSysCtrlLEDEvent(mapChargeStateToLedEvent(m_store.getChargeState()));
}

void cSysCtrlLedReader::onSysCtrlServiceStopped()
{
    qCritical() << "[cSysCtrlLedReader] SysCtrl LED Service was stopped during runtime";
    if (m_proxy)
        m_proxy->deleteLater();
    // From here on SetSysCtrlLEDEvent() finds no proxy and drops events until the service
    // registers again.
    m_proxy.clear();
}

// An event that cannot be sent is logged and dropped, neither queued nor repeated. The next
// registration makes up for it, because it sends the event for the charge state of that moment.
void cSysCtrlLedReader::SetSysCtrlLEDEvent(uint ledEvent)
{
    qInfo().noquote() << "[cSysCtrlLedReader] Send new LED event to sysCtrl LED DBus. event:" << ledEvent;
    if (!usable(m_proxy)) {
        qCritical() << "[cSysCtrlLedReader] DBus SysCtrl Led Interface interface not yet valid!";
        return;
    }
    // The event travels as an unsigned number: fromValue() keeps the uint type, and D-Bus tells
    // signed from unsigned arguments in a method's signature.
    cBusLink link(*m_proxy);
    // The controller's method takes the event and a setting text; an empty setting keeps
    // the controller's own for that event.
    const QDBusMessage reply = link.callMethod(QStringLiteral("newLEDEvent"), QVariant::fromValue(ledEvent), QString(""));
    if (reply.type() == QDBusMessage::ReplyMessage)
        qInfo() << "[cSysCtrlLedReader] Successfully sent LED event to sysCtrl";
    else
        qWarning().noquote() << "[cSysCtrlLedReader] Error writing to sysCtrl" << int(reply.type()) << reply.errorName();
}

// Chooses the event from the charge state and, for some states, from further store values read at
// this moment. The result is a snapshot: when charging is allowed or forbidden later, the mapping
// must be asked again. State 1 gives 1 while charging is allowed and 2 while it is not; state 6
// gives 4 or 2 in the same way.
uint cSysCtrlLedReader::mapChargeStateToLedEvent(int chargeState) const
{
    switch (chargeState) {
    case 0: return 0;
    case 1:
    case 3: return m_store.getChargingAllowed() ? 1 : 2;
    case 2: return 6;
    case 4: return 5;
    case 5:
        // The OCPP type is asked first, so type 0 gives 43 whatever the energy flow is. With
        // another type, energy flow 1 and an active session give 44; if either of the two is
        // missing, the event is 3.
        if (m_store.getOCPPType() == 0)
            return 43;
        return m_store.getEnergyFlow() == 1 && m_store.getZQBPTSessionActive() ? 44 : 3;
    case 6: return m_store.getChargingAllowed() ? 4 : 2;
    // An unknown state still yields an event, the same 6 as state 2, so the caller always has
    // something to send.
    default:
        qCritical() << "[cSysCtrlLedReader] This state should NOT be reached. Invalid ChargeState";
        return 6;
    }
}

// Modbus server.

cModbusReader::cModbusReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::fieldBridgeService, parent)
    , m_store(store)
    , m_watchdog(V2G::TimerFactory::instance()->createTimer(QStringLiteral("ModbusWatchdogTimer"), this))
{
    // Single-shot, because the guard works out a new remaining time whenever the watchdog has to
    // run here again.
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &libCommon::ITimer::timeout, this, &cModbusReader::onWatchdogRanOut);
    const std::string file = station::path(kKeptFile);
    // The guard compares this time with the moment of the last request, so each time handed to it
    // in this reader comes from the same clock.
    const std::int64_t now = modbuswatchdog::bootClockMs();
    const modbuswatchdog::Kept kept = m_kept.open(file, now);
    std::optional<double> restored;
    if (kept.record) {
        // The timer is started in the reader's thread, once the server is known to be away.
        restored = m_guard.restored(*kept.record, now).limit;
        // Written straight to the store and not through apply(), which could start the timer here
        // in the constructor. With no kept limit the store is left as it is.
        if (restored)
            m_store.setModbusMaxCurrentLimit(*restored);
    }
    // Said from the reader's thread once the daemon's log is up: the reader is made before it.
    QMetaObject::invokeMethod(
        this,
        [file = QString::fromStdString(file), fault = QString::fromStdString(kept.fault), record = kept.record, restored,
         failSafe = m_guard.failSafeInForce()] {
            // It may hide a fail-safe in force: the worst case applies at once.
            if (!fault.isEmpty())
                qCritical().noquote() << "[cModbusReader] Kept Modbus limit spoiled, fail-safe current of" << record->failSafe / 10.0
                                      << "A in force:" << file << fault;
            if (record)
                qWarning().noquote() << "[cModbusReader] Modbus limit kept before the restart:"
                                     << (restored ? QString::number(*restored) : QStringLiteral("none"))
                                     << (failSafe ? "(fail-safe)" : "") << "watchdog time-out:" << record->timeout << "ms";
        },
        Qt::QueuedConnection);
}

cModbusReader::~cModbusReader()
{
    delete m_proxy.data();
}

bool cModbusReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[cModbusReader] Starting Modbus Processing - this may block";
    return cBusReader::startProcessing(connection);
}

void cModbusReader::foundAtStart()
{
    qWarning() << "[cModbusReader] Dbus is available - start reading immediately";
}

// The guard counts the kept record again from the time now, so the time since the constructor is
// included. If the time-out has passed meanwhile, the fail-safe current is applied right here;
// otherwise the timer starts with what is left.
void cModbusReader::notFoundAtStart()
{
    qWarning().noquote() << "[cModbusReader] cModbusReader dbus is not registered!!! InterfaceName:"
                         << brannock::peers::fieldBridgeService;
    // The watchdog kept before a restart runs on here until the server is back.
    apply(m_guard.serverAway(modbuswatchdog::bootClockMs()));
}

// The one place where the guard's answers after the constructor reach the timer, the store and the
// kept file. An empty field means "leave as it is": an absent limit does not clear the stored one,
// and default actions do nothing at all.
void cModbusReader::apply(const cModbusLimitGuard::Actions& actions)
{
    if (actions.stop)
        m_watchdog->stop();
    // The guard gives the time remaining, not the full time-out: due at 90000 and now 70000 means
    // 20000 ms. The timer takes an int, so a longer time is cut to the largest int instead of
    // overflowing in the conversion.
    if (actions.runOutIn) {
        m_watchdog->setInterval(int(std::min<std::int64_t>(*actions.runOutIn, std::numeric_limits<int>::max())));
        m_watchdog->start();
        qWarning().noquote() << "[cModbusReader] Modbus watchdog runs on while the Modbus server is away, time-out:"
                             << m_guard.record().timeout << "ms, runs out in" << *actions.runOutIn << "ms";
    }
    // This is the guard's effective limit, which may lie below the one the server has just told
    // while a fail-safe is in force.
    if (actions.limit)
        m_store.setModbusMaxCurrentLimit(*actions.limit);
    // Without a watchdog and before any limit there is nothing to keep.
    const modbuswatchdog::Record& record = m_guard.record();
    // The inner choice either removes the kept file (no time-out and no limit) or writes the
    // record; a false from either is reported. `keep` is set only when the record differs from the
    // one before, so repeated identical values cause no write.
    if (actions.keep && !(record.timeout == 0 && !record.limit ? m_kept.remove() : m_kept.store(record)))
        qWarning().noquote() << "[cModbusReader] Modbus limit not kept:" << std::strerror(errno);
}

// The order matters: the guard learns first that the server is back, which stops the watchdog
// here, then the proxy is built and connected, and only then are the watchdog and the limit read.
// Until the limit is read, the store keeps the value it had, as serverBack() answers without one.
void cModbusReader::onModbusServiceStarted()
{
    qInfo() << "[cModbusReader] Modbus Service started";
    // Returning before serverBack() leaves a watchdog that is running here untouched.
    if (!connectionGiven("[cModbusReader] DBus was not initialized"))
        return;
    // The server runs its watchdog again itself.
    apply(m_guard.serverBack());
    auto* proxy = rebuild(m_proxy, brannock::peers::fieldBridgeService, brannock::peers::fieldBridgePath, connection());
    if (!proxy->isValid())
        qCritical() << "[cModbusReader] Got service started from Modbus Server interface but interface is not valid";
    connect(proxy, &CFieldBridgeDbusInterface::sigModbusMaxCurrentLimitChanged, this,
            &cModbusReader::onSigModbusMaxCurrentLimitChanged);
    connect(proxy, &CFieldBridgeDbusInterface::sigModbusWatchdogChanged, this, &cModbusReader::onSigModbusWatchdogChanged);
    if (!proxy->isValid()) {
        qCritical() << "[cModbusReader] Modbus interface not yet valid!";
        return;
    }
    // Read after the signals are connected: a change meanwhile is told by its signal. The
    // watchdog first: a fail-safe in force here stays until the server tells of a newer
    // request, and the limit read after it cannot lift it meanwhile.
    cBusLink link(*proxy);
    QVariant timeout, failSafe, held, lastRequest;
    // Names the first property that could not be read; the remaining ones are then not asked for.
    const char* unread = nullptr;
    for (const auto& [name, value] : {std::pair<const char*, QVariant*>{"modbusWatchdogTimeout", &timeout},
                                      {"modbusFailSafeMaxCurrent", &failSafe},
                                      {"modbusMaxCurrentLimitHeld", &held},
                                      {"modbusWatchdogLastRequest", &lastRequest}})
        if (!unread && link.getProperty(name, *value).type() != QDBusError::NoError)
            unread = name;
    // The four values count only together. An unread one would convert to 0 or false, and a
    // time-out of 0 would tell the guard that the watchdog was switched off.
    if (!unread)
        onSigModbusWatchdogChanged(timeout.toUInt(), failSafe.toDouble(), held.toBool(), lastRequest.toULongLong());
    else
        // Unread, the watchdog stays as the server told it last.
        qWarning() << "[cModbusReader] Could not read the Modbus watchdog:" << unread;
    // A failed read leaves the limit as it was (absent at the first start) until the server's
    // value or signal arrives: a present 0.0 would stop charging over a bus error.
    QVariant value;
    const QDBusError error = link.getProperty("modbusMaxCurrentLimit", value);
    bool isNumber = false;
    const double limit = value.toDouble(&isNumber);
    if (error.type() != QDBusError::NoError || !isNumber) {
        qWarning().noquote() << "[cModbusReader] Could not read the Modbus max current limit:"
                             << QDBusError::errorString(error.type());
    } else {
        qInfo().noquote() << "[cModbusReader] Initial Modbus max current limit:" << limit;
        // With a fail-safe of 6 A in force, a server limit of 16 A still gives 6 A, while one of 4
        // A gives 4 A, as the guard takes the lower of the two.
        apply(m_guard.limitTold(limit));
    }
}

// The proxy goes first, so no further signal of the old server can reach the guard after it has
// been told that the server is away.
void cModbusReader::onModbusServiceStopped()
{
    qCritical() << "[cModbusReader] Modbus Service was stopped during runtime";
    delete m_proxy.data();
    m_proxy.clear();
    // The limit stays in force: a crashed server comes back with the limit it held, and until
    // then a silent energy manager's fail-safe must not be lifted. Nor may a server that stays
    // away keep a limit for good that its watchdog would have ended: the watchdog runs on here,
    // counted from the last request the server told.
    apply(m_guard.serverAway(modbuswatchdog::bootClockMs()));
}

// A time-out that fires although the server is back, or with no watchdog in the record, changes
// nothing: the guard answers with empty actions, which apply() passes over.
void cModbusReader::onWatchdogRanOut()
{
    // Remembered so that the warning appears only when this very time-out brought the fail-safe
    // into force.
    const bool before = m_guard.failSafeInForce();
    apply(m_guard.ranOut());
    if (!before && m_guard.failSafeInForce())
        qWarning().noquote() << "[cModbusReader] Modbus watchdog ran out while the Modbus server is away. Fail-safe current:"
                             << m_guard.record().failSafe / 10.0;
}

// Reached both from the server's signal and from the first read after a registration. The guard
// decides whether a fail-safe ends: if the time-out that ran out belonged to a request at 5000, a
// report of 5000 keeps the fail-safe, and one of 5001 ends it while the watchdog is on.
void cModbusReader::onSigModbusWatchdogChanged(uint modbusWatchdogTimeout, double modbusFailSafeMaxCurrent,
                                               bool modbusMaxCurrentLimitHeld, qulonglong modbusWatchdogLastRequest)
{
    const bool before = m_guard.failSafeInForce();
    // A copy, not a reference: watchdogTold() overwrites the guard's record, and the comparison
    // below needs the values from before.
    const modbuswatchdog::Record previous = m_guard.record();
    // The moment of the last request arrives unsigned and is capped at the largest signed value.
    // Converted without the cap, a huge number would turn negative and look like a very old
    // request.
    const cModbusLimitGuard::Actions actions =
        m_guard.watchdogTold(modbusWatchdogTimeout, modbusFailSafeMaxCurrent,
                             std::int64_t(std::min<qulonglong>(modbusWatchdogLastRequest, std::numeric_limits<std::int64_t>::max())),
                             modbusMaxCurrentLimitHeld);
    // A newer request alone is not worth a line: it comes with every request.
    if (previous.timeout != m_guard.record().timeout || previous.failSafe != m_guard.record().failSafe
        || before != m_guard.failSafeInForce())
        qInfo().noquote() << "[cModbusReader] Modbus watchdog time-out:" << modbusWatchdogTimeout
                          << "ms, fail-safe current:" << modbusFailSafeMaxCurrent
                          << "held since a restart:" << modbusMaxCurrentLimitHeld;
    // Both messages need a fail-safe that was in force before this report: the first when the
    // report ended it, the second when it stays although the time-out is now 0.
    if (before && !m_guard.failSafeInForce())
        qInfo() << "[cModbusReader] The Modbus server's own limit is in force again";
    else if (before && modbusWatchdogTimeout == 0)
        qInfo() << "[cModbusReader] Modbus watchdog switched off: the fail-safe current stays until a master writes the limit";
    // Applied even when nothing was logged, since a newer request alone changes the record and
    // must be kept for a restart.
    apply(actions);
}

// The value goes to the guard and not directly to the store, so a limit raised by the server
// cannot lift a fail-safe that is still in force here.
void cModbusReader::onSigModbusMaxCurrentLimitChanged(double modbusMaxCurrentLimit)
{
    qInfo().noquote() << "[cModbusReader] Modbus max current limit changed. New max current limit:" << modbusMaxCurrentLimit;
    apply(m_guard.limitTold(modbusMaxCurrentLimit));
}
