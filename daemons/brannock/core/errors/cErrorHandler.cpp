/*
 * Maps error ids to trouble codes, sends their active or passive state over D-Bus and turns
 * incoming change reports into signals. Init has to run first: it creates the watcher, and the
 * registration slot takes its connection from there to build the proxy. While no usable proxy
 * exists, onNewError and resetError leave their state in m_unsent, which the registration slot
 * sends later. In the other direction a change report goes through evaluate, which may change the
 * grid undervoltage flag in the store and whose result decides between state events 10 and 5.
 */
#include "core/errors/cErrorHandler.h"

#include "core/errors/ErrorCodes.h"
#include "core/readers/PeerServices.h"
#include "core/readers/PeerTexts.h"
#include "core/store/iDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/frame/InterfaceCheck.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

#include <utility>

namespace peers = brannock::peers;
namespace errors = brannock::errors;

namespace {

// The name the proxy check's lines carry in this daemon's log.
constexpr const char* kProxyCheck = "bool isDBusInterfaceInitialized(QDBusAbstractInterface*)";

QString hexCode(int code)
{
    return QStringLiteral("0x") + QString::number(code, 16).toUpper();
}

// The awaited calls give up with the bus link's time-out; an error gives an empty text.
QString awaitText(QDBusPendingReply<QString> reply)
{
    reply.waitForFinished();
    return reply.isValid() ? reply.value() : QString();
}

} // namespace

cErrorHandler::cErrorHandler(iDatabase& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    // Queued connections can carry the id as an argument only when its type is registered.
    qRegisterMetaType<cErrorHandler::eErrorId>("cErrorHandler::eErrorId");
}

cErrorHandler::~cErrorHandler()
{
    // The proxy is created without a parent, so this class has to release it itself.
    if (m_proxy)
        m_proxy->deleteLater();
}

void cErrorHandler::Init(QDBusConnection& connection)
{
    // A repeated call does nothing once a proxy exists. Without one it replaces the watcher, and
    // the old watcher's connections go with it.
    if (m_proxy) {
        qInfo().noquote() << "[cErrorHandler] Error Handler ready";
        return;
    }
    m_watcher = std::make_unique<QDBusServiceWatcher>(
        peers::faultwardenService, connection,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    // Queued, so the slots run from the event loop and not inside the watcher's signal.
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceRegistered, this, &cErrorHandler::onFaultwardenServiceStarted,
            unique);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            &cErrorHandler::onFaultwardenServiceStopped, unique);
    if (!connection.isConnected()) {
        qWarning().noquote() << "void cErrorHandler::Init(QDBusConnection&)"
                             << "cErrorHandler service can not be registered. Dbus not connected";
        return;
    }
    // The watcher reports only changes, so a service that is already running must be picked up
    // here. The watcher is set up before this question so that a start in between isn't missed; if
    // both paths then run the slot, the second run just replaces the proxy. A query without a
    // result counts as not running.
    if (quorra::nameHasOwner(connection, peers::faultwardenService).value_or(false)) {
        qWarning().noquote() << "[cErrorHandler] Faultwarden connected - read immediately";
        onFaultwardenServiceStarted(QString());
    } else {
        qWarning().noquote() << "[cErrorHandler] Wait for Faultwarden";
    }
}

void cErrorHandler::onFaultwardenServiceStarted(QString name)
{
    Q_UNUSED(name);
    qWarning().noquote() << "[cErrorHandler] start Error Handler";
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = new FaultwardenDbusInterface(peers::faultwardenService, peers::faultwardenPath, m_watcher->connection(),
                                           nullptr);
    m_proxy->setTimeout(cBusLink::kGiveUpMs);
    connect(m_proxy, &FaultwardenDbusInterface::SigUpdatedDTCs, this, &cErrorHandler::onSigUpdateDTCs);
    // If the new proxy isn't usable yet, the stored states stay for the next registration.
    if (m_unsent.isEmpty() || !utils::isDBusInterfaceInitialized(m_proxy, kProxyCheck))
        return;
    // The map is emptied before sending, so a state goes out once. It holds one state per code: an
    // error raised and then reset while the service was away is sent as passive only.
    const QMap<int, bool> unsent = std::exchange(m_unsent, {});
    for (auto it = unsent.cbegin(); it != unsent.cend(); ++it)
        send(it.key(), it.value());
}

void cErrorHandler::onFaultwardenServiceStopped(QString name)
{
    Q_UNUSED(name);
    if (m_proxy) {
        m_proxy->deleteLater();
        m_proxy = nullptr;
    }
}

// Leaves code untouched when the id is out of range. Different ids can share a code: 10 and 30
// both give 0x40100E, so the service can't tell them apart.
bool cErrorHandler::errorIdToDTC(eErrorId id, int& code)
{
    const int index = int(id);
    if (index < 0 || index >= int(errors::kCodeOfErrorId.size())) {
        qCritical().noquote() << "[cErrorHandler]" << "errorIdToDTC" << ": unhandled enum value in eDTCCode";
        return false;
    }
    code = errors::kCodeOfErrorId[std::size_t(index)];
    return true;
}

bool cErrorHandler::proxyReady()
{
    if (utils::isDBusInterfaceInitialized(m_proxy, kProxyCheck))
        return true;
    qWarning().noquote() << "[cErrorHandler] Faultwarden Proxy not running - forgot to Init? ";
    return false;
}

// Uses m_proxy without a check, so callers must have tested it first. The replies aren't awaited.
void cErrorHandler::send(int code, bool active)
{
    if (active)
        m_proxy->SetDTCActive(code, QString());
    else
        m_proxy->SetDTCPassive(code);
}

// When the proxy is ready, a stored state of this code is dropped, because the caller now sends a
// newer one and the next registration must not follow it with the old.
bool cErrorHandler::readyFor(int code, bool active)
{
    if (!proxyReady()) {
        m_unsent.insert(code, active);
        return false;
    }
    m_unsent.remove(code);
    return true;
}

void cErrorHandler::onNewError(cErrorHandler::eErrorId id)
{
    qWarning().noquote() << "[cErrorHandler] onNewError" << int(id);
    int code = 0;
    // The id is checked first, so an unknown one is neither sent nor stored.
    if (errorIdToDTC(id, code) && readyFor(code, true))
        send(code, true);
}

void cErrorHandler::resetError(cErrorHandler::eErrorId id)
{
    int code = 0;
    if (!errorIdToDTC(id, code) || !readyFor(code, false))
        return;
    qInfo().noquote() << "[cErrorHandler] reset DTC: " + QString::number(code);
    send(code, false);
}

// Asks the service for its codes, waits for the answer and sets the session-related ones passive.
// With 0x401015 and 0x401010 in the answer, only 0x401015 is reset. Unlike resetError, it keeps
// nothing for later when the proxy isn't ready.
void cErrorHandler::onResetSessionRelatedV2GErrors()
{
    if (!proxyReady())
        return;
    const std::vector<int> active = brannock::peertexts::readV2GDtcIds(awaitText(m_proxy->GetDTCsV2G(true)));
    if (active.empty()) {
        qInfo().noquote() << "[cErrorHandler] No Active DTCs";
        return;
    }
    bool any = false;
    for (const int code : active) {
        if (!errors::isSessionRelated(code))
            continue;
        any = true;
        qInfo().noquote() << QString::asprintf("[cErrorHandler] Setting Active V2G DTC 0x%X to passive", code);
        m_proxy->SetDTCPassive(code);
    }
    if (!any)
        qInfo().noquote() << "[cErrorHandler] No Active V2G DTCs";
}

QString cErrorHandler::dtcDescription(int code)
{
    // The report came from the proxy itself, so it is not checked again.
    return m_proxy ? awaitText(m_proxy->GetDTC(code)) : QString();
}

// A passive report can only clear the undervoltage flag and gives false. In an active report the
// first code that stops charging ends the walk with true.
bool cErrorHandler::evaluate(const QString& dtcList, bool dtcAdded)
{
    bool notJson = false;
    const auto codes = brannock::peertexts::readDtcList(dtcList, dtcAdded, notJson);
    if (notJson) {
        qWarning().noquote() << "[cErrorHandler] Could not deserialize dtcList";
        return false;
    }
    if (!codes)
        return false;
    if (!dtcAdded) {
        for (const int code : *codes) {
            if (!errors::isUndervoltage(code)) {
                qInfo().noquote() << "[cErrorHandler] DTC" << code << "passive";
                continue;
            }
            qInfo().noquote() << QString::asprintf("[cErrorHandler] Passive Undervoltage DTC: 0x%X", code);
            if (m_store.getGridRegulationConfig().isValid() && m_store.getGridUndervoltageActive()) {
                qInfo().noquote() << "[cErrorHandler] emit sigGridUndervoltage";
                emit sigGridUndervoltage();
            }
            // Cleared after the emit, so a report with both 0xE10203 and 0xE10213 emits the signal
            // once. The flag also falls when the grid regulation config is invalid and no signal
            // went out.
            m_store.setGridUndervoltageActive(false);
        }
        return false;
    }
    for (const int code : *codes) {
        const QString description = dtcDescription(code);
        // Both cases come before the classification is read, because a code without one is skipped
        // there and would otherwise lose its signal or flag.
        if (code == errors::kPhaseSwitchSequenceCode) {
            qInfo().noquote() << "[cErrorHandler] Phase switch Sequence DTC" << code << "active";
            emit signalNewActiveDTC(PhaseSwitchSequenceError);
        } else if (errors::isUndervoltage(code)) {
            qInfo().noquote() << QString::asprintf("[cErrorHandler] Active Undervoltage DTC: 0x%X", code);
            m_store.setGridUndervoltageActive(true);
        }
        const auto classification = brannock::peertexts::readDtcClassification(description);
        if (!classification)
            continue;
        if (*classification == 1) {
            qInfo().noquote() << "[cErrorHandler] Active FATAL-NON-SAFETY DTC error found with code >>" + hexCode(code);
            return true;
        }
        // The listed codes, the three undervoltage ones among them, stop charging under a
        // classification other than 1 too, provided one could be read.
        if (errors::isChargingStopping(code)) {
            qInfo().noquote() << "[cErrorHandler] Active CRITICAL DTC error found (that stops charging) with code >>"
                                     + hexCode(code);
            return true;
        }
    }
    return false;
}

void cErrorHandler::onSigUpdateDTCs(QString dtcList, bool dtcAdded)
{
    if (evaluate(dtcList, dtcAdded)) {
        qInfo().noquote() << "[cErrorHandler] Fatal error - trigger evEvseError";
        emit signalErrorState(10);
        return;
    }
    // In any other state a report without a stopping code emits nothing.
    const int evseState = m_store.getICanEVSEState();
    if (evseState == 0 || evseState == 1) {
        qInfo().noquote() << "[cErrorHandler] No vehicle connected - No FATAL-NON-SAFETY DTCs active";
        emit signalErrorState(5);
    }
}
