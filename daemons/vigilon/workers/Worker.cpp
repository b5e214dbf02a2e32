#include "workers/Worker.h"

#include "buslink/cBusLink.h"
#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ProxyGetter.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "station/runtime.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

#include <optional>

const QString Worker::kUpdateControllerService = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString Worker::kSccService = QStringLiteral("de.tolvik.SCC");
const QString Worker::kThermalService = QStringLiteral("de.Velmora.frostline");
const QString Worker::kTroubleCodeService = QStringLiteral("de.tolvik.Faultwarden");

namespace {

constexpr int kChargingState = 5;

// An int property, also when the peer serves another convertible type; empty when unreadable.
std::optional<int> readInt(const QDBusAbstractInterface& proxy, const char* name)
{
    // Not QObject::property(): on a proxy that is Qt's blocking read.
    const QVariant value = quorra::proxyConverted(quorra::proxyRead(proxy, name), QMetaType::Int);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

} // namespace

Worker::Worker(const QString& identifier, PersClient::iVaultClient* store)
    : QObject(nullptr)
    , m_identifier(identifier)
    , m_connection(station::connectPrivateBus(QStringLiteral("/")))
    , m_store(store)
{
    m_watcher = new QDBusServiceWatcher(QString(), m_connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &Worker::onServiceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Worker::onServiceStopped,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    const QString watched[] = {kUpdateControllerService, kSccService, kThermalService, kTroubleCodeService};
    for (const QString& name : watched)
        m_watcher->addWatchedService(name);
    for (const QString& name : watched)
        handleIfDbusInterfaceIsValid(name);
}

Worker::~Worker()
{
    delete m_watcher;
    delete m_update;
    delete m_scc;
    delete m_troubleCodes;
}

void Worker::onInitialize() {}

bool Worker::isIdle() const
{
    return m_notCharging && m_noUpdateRunning && m_thermalPresent;
}

void Worker::emitIdle()
{
    Q_EMIT idleChanged(isIdle());
}

void Worker::setResult(bool warning, bool error)
{
    m_warning = warning;
    m_error = error;
}

void Worker::handleIfDbusInterfaceIsValid(const QString& name)
{
    static const char* const kSignature = "void Worker::handleIfDbusInterfaceIsValid(const QString&)";
    if (!m_connection.isConnected()) {
        qWarning() << kSignature << "dbus not yet connected.";
        return;
    }
    if (quorra::nameHasOwner(m_connection, name).value_or(false)) {
        qWarning() << kSignature << "found service on dbus, call service started directly.";
        onServiceStarted(name);
    }
}

void Worker::onServiceStarted(const QString& serviceName)
{
    qInfo() << "void Worker::onServiceStarted(const QString&)" << "serviceName:" << serviceName;
    if (serviceName == kUpdateControllerService) {
        delete m_update;
        m_update = new CUpdateControllerDBusInterface(serviceName, QStringLiteral("/UpdateController"), m_connection);
        m_update->setTimeout(cBusLink::kGiveUpMs);
        connect(m_update, &CUpdateControllerDBusInterface::updateStateChanged, m_update, [this](int state) {
            m_noUpdateRunning = state == 0;
            emitIdle();
        });
        const std::optional<int> state = readInt(*m_update, "updateState");
        m_noUpdateRunning = !state || *state == 0;
        emitIdle();
    } else if (serviceName == kSccService) {
        delete m_scc;
        m_scc = new SccDbusInterface(serviceName, QStringLiteral("/"), m_connection);
        m_scc->setTimeout(cBusLink::kGiveUpMs);
        connect(m_scc, &SccDbusInterface::chargingStateChanged, m_scc, [this](int state) {
            m_notCharging = state != kChargingState;
            emitIdle();
        });
        const std::optional<int> state = readInt(*m_scc, "ChargeState");
        m_notCharging = !state || *state != kChargingState;
    } else if (serviceName == kThermalService) {
        m_thermalPresent = true;
        emitIdle();
    } else if (serviceName == kTroubleCodeService) {
        delete m_troubleCodes;
        m_troubleCodes = new FaultwardenDbusInterface(serviceName, QStringLiteral("/"), m_connection);
    }
}

void Worker::onServiceStopped(const QString& serviceName)
{
    qInfo() << "void Worker::onServiceStopped(const QString&)" << serviceName;
    if (serviceName == kUpdateControllerService) {
        if (m_update)
            m_update->deleteLater();
        m_update = nullptr;
        m_noUpdateRunning = false;
        Q_EMIT idleChanged(false);
    } else if (serviceName == kSccService) {
        if (m_scc)
            m_scc->deleteLater();
        m_scc = nullptr;
        m_notCharging = false;
        Q_EMIT idleChanged(false);
    } else if (serviceName == kThermalService) {
        m_thermalPresent = false;
        Q_EMIT idleChanged(false);
    } else if (serviceName == kTroubleCodeService) {
        if (m_troubleCodes)
            m_troubleCodes->deleteLater();
        m_troubleCodes = nullptr;
    }
}

void Worker::setDtc(bool active, int code, const QString& freezeFrameText)
{
    // The service watch keeps the proxy only while its name is on the bus, so a call needs no
    // bus look-up of its own (that round trip was most of a RAM tick); without the proxy the
    // check logs why.
    const bool reachable = m_troubleCodes ? m_connection.isConnected() : isDBusInterfaceInitialized(nullptr);
    if (!reachable) {
        if (!m_troubleCodeQuiet)
            qWarning() << "Can not set DTC" << code << (active ? "active" : "passive") << "for worker" << m_identifier;
        return;
    }
    // The proxy's generic call without a reply: nothing examines one, and the typed methods'
    // pending replies each keep a time-out in the connection until the answer comes, which
    // at one call per tick was most of what a tick cost.
    if (active)
        m_troubleCodes->callWithArgumentList(QDBus::NoBlock, QStringLiteral("SetDTCActive"), {code, freezeFrameText});
    else
        m_troubleCodes->callWithArgumentList(QDBus::NoBlock, QStringLiteral("SetDTCPassive"), {code});
    m_troubleCodeQuiet = false;
}

bool Worker::isInTestWindow(int slot)
{
    return isInTestWindow(slot, QDateTime::currentDateTime());
}

bool Worker::isInTestWindow(int slot, const QDateTime& now)
{
    const int minute = now.time().minute();
    const int phase = minute % 5;
    return (minute / 5) % 2 == slot && phase >= 1 && phase <= 3;
}

bool Worker::isDBusInterfaceInitialized(QDBusAbstractInterface* interface)
{
    return utils::isDBusInterfaceInitialized(interface, "bool isDBusInterfaceInitialized(QDBusAbstractInterface*)");
}
