#include "v2g/app/SCC.h"
#include "v2g/app/SccGlue.h"
#include "v2g/app/SccHost.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "grid/core/EvseIdFormatter.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "limits/core/cSalesTariffConverter.h"
#include "v2g/certs/SecureStorage.h"
#include "v2g/certs/cEVCertInstaller.h"
#include "v2g/plc/ModemStack.h"
#include "v2g/session/EntityMainThread.h"
#include "v2g/session/SeccDiscovery.h"
#include "v2g/transport/SocketThreads.h"
#include "v2g/transport/StackReceiver.h"
#include "vas/proxy/TLSProxyClient.h"
#include "vas/proxy/TLSProxyServer.h"

#include "halvard/VV2GTPEntity.h"
#include "libCommon/ITimer.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QHostAddress>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace V2G {

namespace {

constexpr int kRetryMs = 4000;
constexpr quint16 kProxyPort = 49150;
constexpr int kAppChargingActiveC2b = 23;
constexpr int kSocketCloseTickMs = 100;

enum AppEvent {
    evRetryV2GSession = 0,
    evEvseError = 10,
    evSessionResume = 17,
    evInitDone = 19,
    evFallbackToBasicCharging = 33,
    evDeauthorized = 35,
};

bool parseMac(const QString& text, std::uint8_t out[6])
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 16);
        if (!ok || value > 0xFF)
            return false;
        out[i] = std::uint8_t(value);
    }
    return true;
}

const char* yesNo(bool value) { return value ? "true" : "false"; }

} // namespace

SCC::SCC(SccSetup setup, QObject* parent)
    : iSCC(parent),
      m_setup(std::move(setup)),
      m_ownClock(m_setup.clock ? nullptr : std::make_unique<SystemSessionClock>()),
      m_clock(m_setup.clock ? m_setup.clock : m_ownClock.get()),
      m_store(m_setup.store),
      m_storage(m_setup.secureStorage ? m_setup.secureStorage : new SecureStorageLibKeysmith),
      m_v2gtp(std::make_unique<V2GTPConnection>(m_store, m_storage, nullptr, m_setup.timeouts)),
      m_slac(std::make_unique<SLACConnection>(nullptr, m_setup.socketPoll)),
      m_sdp(std::make_unique<SDPConnection>(m_store, nullptr, m_setup.socketPoll)),
      m_proxyServer(new TLSProxyServer(this)),
      m_proxyClient(new TLSProxyClient(this)),
      m_plc(std::make_unique<Plc::cPLCMonitor>(*m_clock, this)),
      m_installer(std::make_unique<cEVCertInstaller>(this)),
      m_entityThread(std::make_unique<VV2GTPEntityMainThread>()),
      m_persistency(m_setup.vault ? std::make_unique<SessionPersistency>(*m_setup.vault) : nullptr),
      m_glue(std::make_unique<Glue>(*this)),
      m_host(std::make_unique<Host>(*this)),
      m_handlers(std::make_unique<MessageHandlers>(*m_host, m_messages)),
      m_attempt(*m_glue, *m_clock),
      m_errors(*m_glue)
{
    m_setup.secureStorage = nullptr; // owned by the V2GTP connection now
    m_v2gtp->setInterface(m_setup.interfaceName);
    m_sdp->setInterface(m_setup.interfaceName);
    parseMac(m_setup.interfaceMac, m_interfaceMac);
    m_retryTimer = TimerFactory::instance()->createTimer(QStringLiteral("retryConnectionTimer"), this);
    m_retryTimer->setInterval(kRetryMs);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &libCommon::ITimer::timeout, this, &SCC::onRetryConnectionTimeout);
    if (m_setup.sheriff) {
        connect(this, &iSCC::activateMaxCurrentSheriff, m_setup.sheriff, &MaxCurrentSheriff::onSeccAllowSheriff);
        connect(this, &iSCC::maxCurrentSheriffReset, m_setup.sheriff, &MaxCurrentSheriff::stopChargingSession);
    }
    if (m_setup.sessionEnergy)
        connect(this, &iSCC::resetSessionEnergy, this, [energy = m_setup.sessionEnergy] { energy->reset(); });
}

SCC::~SCC()
{
    if (m_store)
        m_store->setPEIDSource({});
    m_v2gtp->closeConnection();
    m_entityThread->stop();
    m_slac->stop();
    m_sdp->stop();
    m_plc.reset();
    m_entity.reset();
}

void SCC::TariffDeleter::operator()(Exi_ISO_SalesTariffType* tariff) const
{
    if (!tariff)
        return;
    for (auto* entry = tariff->SalesTariffEntry; entry;) {
        auto* next = entry->NextSalesTariffEntryPtr;
        for (auto* cost = entry->ConsumptionCost; cost;) {
            auto* nextCost = cost->NextConsumptionCostPtr;
            for (auto* c = cost->Cost; c;) {
                auto* nextC = c->NextCostPtr;
                delete c;
                c = nextC;
            }
            delete cost->startValue;
            delete cost;
            cost = nextCost;
        }
        delete static_cast<Exi_ISO_RelativeTimeIntervalType*>(entry->TimeInterval);
        delete entry;
        entry = next;
    }
    delete tariff;
}

void SCC::buildSalesTariffs()
{
    m_tariffConverter = std::make_unique<cSalesTariffConverter>();
    m_convertedTariff.reset(new Exi_ISO_SalesTariffType{});
    m_convertedTariff->SalesTariffID = 1;

    // The default tariff: one entry from the start, 10 % relative price from 0 Wh on.
    constexpr std::uint16_t kRelativeTimeIntervalId = 98;
    constexpr Exi_ISO_costKindType kRelativePricePercentage = 0;
    constexpr Exi_ISO_unitSymbolType kWh = 6;
    auto* interval = new Exi_ISO_RelativeTimeIntervalType{};
    auto* cost = new Exi_ISO_CostType{};
    cost->costKind = kRelativePricePercentage;
    cost->amount = 10;
    auto* consumption = new Exi_ISO_ConsumptionCostType{};
    consumption->startValue = new Exi_ISO_PhysicalValueType{0, kWh, 0};
    consumption->Cost = cost;
    auto* entry = new Exi_ISO_SalesTariffEntryType{};
    entry->TimeInterval = interval;
    entry->TimeIntervalElementId = kRelativeTimeIntervalId;
    entry->ConsumptionCost = consumption;
    entry->ConsumptionCostFlag = 1;
    m_defaultTariff.reset(new Exi_ISO_SalesTariffType{});
    m_defaultTariff->SalesTariffID = 1;
    m_defaultTariff->NumEPriceLevels = 1;
    m_defaultTariff->NumEPriceLevelsFlag = 1;
    m_defaultTariff->SalesTariffEntry = entry;
}

bool SCC::init()
{
    qInfo() << "[SCC] Initialize SCC Class";
    {
        QMutexLocker lock(&m_vehicleMutex);
        m_connectedCar.reset();
        m_evMac.reserve(17);
    }
    // The store asks for the PEID when a reader first wants it.
    m_store->setPEIDSource([this] { return resolvePeid(); });
    loadSessionId();
    // At the start the pause is gone from persistency before anything else runs.
    if (m_persistency)
        m_persistency->resetPauseState(true);
    m_attempt.sessionPaused = false;
    buildSalesTariffs();
    m_store->setTargetSOC(-1);
    connect(m_plc.get(), &Plc::cPLCMonitor::sigPLCIsOutOfOperation, this, &SCC::onPLCIsOutOfOperation,
            Qt::DirectConnection);
    // The unplugged vehicle sends nothing more: the attempt's waits for it end at once instead of
    // holding the "SECC" thread (and the next vehicle) until their time-outs. What the wait for
    // the vehicle reads of the store wakes it.
    connect(m_store, &iDatabase::sigUpdatedDatabaseData, this,
            [this](int id) {
                if (id == iDatabase::UPID_SeccHlcRequest || id == iDatabase::UPID_ChargeState)
                    m_attempt.wake();
                if (id != iDatabase::UPID_CloseV2GConnection)
                    return;
                m_sdp->cancelDiscovery();
                m_v2gtp->cancelWaits();
            },
            Qt::DirectConnection);
    emit signalSccAppEvent(evInitDone);
    return true;
}

const QString& SCC::resolvePeid()
{
    std::call_once(m_peidOnce, [this] {
        m_peid = m_storage->getPEID();
        m_peidKnown.store(true, std::memory_order_release);
        m_store->setPEID(m_peid);
    });
    return m_peid;
}

EvseIdType SCC::evseIds()
{
    const QString evseId = formatEvseId(EvseIdFormatter(*m_store), resolvePeid());
    qInfo() << "[SCC] Wallbox's EVSEID:" << evseId;
    return EvseIdType{std::string(), evseId.toStdString()};
}

void SCC::createEntity()
{
    qInfo() << "[SCC] Create instance of V2GTP State Machine";
    // The EVSE ID comes with each vehicle (waitForDiscovery): it is formed from the PEID.
    m_entity = std::make_unique<VV2GTPEntity>(this, AF_INET6, m_setup.linkLocal.toStdString(), EvseIdType{},
                                              std::vector<std::uint8_t>(m_interfaceMac, m_interfaceMac + 6));
    m_receiver = std::make_unique<EntityReceiver>(*m_entity);
    m_slacGate = std::make_unique<SlacGate>(*m_receiver, m_attempt.readyForHlc);
    m_modemStack = std::make_unique<Plc::EntityModemStack>(*m_entity);
    m_plc->init(m_store, m_modemStack.get(), m_setup.interfaceName, m_setup.interfaceMac,
                m_setup.journal ? m_setup.journal() : Plc::makeModemJournalReader());
    m_installer->init(m_store);
}

void SCC::run()
{
    // Step 3 of an attempt: the local copy of the vehicle's traffic for the services proxy.
    if (!m_proxyServer->isListening())
        m_proxyServer->listen(QHostAddress(QStringLiteral("::1")), kProxyPort);
    m_proxyClient->connectToProxy(QHostAddress(QStringLiteral("::1")), kProxyPort);
    qInfo() << "[SCC] proxy server-client setup completed";
    m_messages.startAttempt();
    m_lastExit = m_attempt.run();
    // The attempt processes events itself, which takes the wake-up of a quit meant for this
    // thread's loop: a stop is asked again here, or the loop would sleep on after this slot.
    if (QThread::currentThread()->isInterruptionRequested())
        QThread::currentThread()->quit();
}

void SCC::stop()
{
    // Asked before the waits are ended: an attempt whose wait ends looks at it first.
    thread()->requestInterruption();
    m_sdp->cancelDiscovery();
    m_v2gtp->cancelWaits();
    m_attempt.wake();
}

void SCC::stopConnections()
{
    // Exit 7 keeps the session but must not leave its sockets and the stepping behind: the
    // next attempt opens its own.
    m_entityThread->stop();
    m_slac->stop();
    m_sdp->stop();
}

void SCC::resetSession(bool fallbackToBC, bool setDTC)
{
    if (fallbackToBC || setDTC) {
        qWarning() << "[SCC] resetSession fallbackToBC:" << yesNo(fallbackToBC) << " setDTC:" << yesNo(setDTC);
        if (setDTC) {
            if (svc().isWarningEnabled())
                qCWarning(svc) << "[SCC] Reset Session With Failure";
            raiseSessionError(m_sessionId, cErrorHandler::eErrorId(10));
        } else {
            m_attempt.readyForHlc = false;
            m_v2gtp->protocolFinished = true;
            m_attempt.protocolFinished = true;
            emit signalSccAppEvent(evFallbackToBasicCharging);
        }
    } else {
        qInfo() << "[SCC] resetSession";
    }
    if (m_entity) {
        VV2GTPLock lock(*m_entity);
        m_entity->SCC_StopSession(m_sessionId, true);
    }
    if (!m_attempt.sessionPaused) {
        m_store->stopChargeTimer();
        m_messages.tariffClockStart = -1;
        if (m_setup.tariffSheriff) {
            m_setup.tariffSheriff->reset(true);
            m_setup.tariffSheriff->stopTariffWriteableTimeout();
        }
    }
    m_entityThread->stop();
    stopSLACConnection();
    if (m_store->checkFeature(cBranding::V2G_VAS)) {
        emit signalVASServerStopEvent();
        cILFEVPowerStatus status = m_store->getEVPowerStatus();
        qInfo() << "void SCC::resetSessionVASValues()";
        if (status.getChargingRate() != 0) {
            status.setChargingRate(0);
            m_store->setEVPowerStatus(status);
        }
    }
    m_sdp->stop();
    m_v2gtp->closeConnection();
    m_proxyClient->disconnectFromProxy();
    m_proxyClient->closeConnection();
    m_proxyServer->disconnectClient();
    m_proxyServer->stop();
    m_messages.resetSession();
    m_listenSocketPrepared = false;
    m_store->setEVCCID(QString());
    m_store->setCurrentTariffPrice(QString());
    qInfo() << "[SCC] Reset Session Done";
}

void SCC::shutdownV2GCommunication()
{
    qInfo() << "[SCC] V2G communication will be shut down!";
    m_v2gtp->shutdownConnection();
}

void SCC::raiseSessionError(std::uint64_t sessionId, int errorId) { m_errors.raiseSessionError(sessionId, errorId); }

bool SCC::checkSessionId(std::uint64_t sessionId, bool closeOnMismatch)
{
    return m_errors.checkSessionId(sessionId, m_sessionId, closeOnMismatch);
}

void SCC::abortSession(std::uint64_t sessionId, const char* reason) { m_errors.abortSession(sessionId, reason); }

void SCC::loadSessionId()
{
    if (m_persistency)
        m_sessionId = m_persistency->loadSessionId();
}

bool SCC::waitPersistencyWritten(std::chrono::milliseconds timeout)
{
    return !m_persistency || m_persistency->waitWritten(timeout);
}

void SCC::storeNextSessionId()
{
    if (m_persistency)
        m_persistency->storeReservation();
}

// ---- iSCC ----

bool SCC::reserveSessionId()
{
    if (!m_persistency)
        return false;
    m_sessionId = m_persistency->nextSessionId();
    m_persistency->storeNextSessionId(m_sessionId);
    return true;
}

bool SCC::isMaxCurrentSheriffEnabled() { return m_setup.sheriff && m_setup.sheriff->isSheriffAllowed(); }

void SCC::requestPauseEnd()
{
    m_attempt.pauseFinished = true;
    m_attempt.wake();
}

bool SCC::isSccReadyForHlcCommunication() { return m_attempt.readyForHlc; }

QString SCC::evseStateText(int state) { return evseStateTextOf(state); }

void SCC::stopSLACConnection()
{
    qInfo() << "[SCC] stopSLACConnection";
    m_slac->stop();
}

int SCC::getSessionStopRetryCountValue() { return m_messages.prematureSessionStopRetries; }

void SCC::resetPrematureSessionStopRetryCountValue()
{
    qInfo() << "virtual void SCC::resetPrematureSessionStopRetryCountValue()";
    m_messages.prematureSessionStopRetries = 0;
}

void SCC::setBasicChargingEVDetails()
{
    const QString mac = carMacAddress();
    qInfo().noquote() << "[SCC] Triggering Dumb Car authorization request with whitelist information, car MAC address:"
                      << mac;
    m_store->setEVCCID(mac);
    {
        QMutexLocker lock(&m_vehicleMutex);
        m_connectedCar.reset();
        m_connectedCar.EVCCID = mac;
    }
    writeConnectedCar();
}

QString SCC::carMacAddress()
{
    QMutexLocker lock(&m_vehicleMutex);
    return m_evMac;
}

void SCC::clearCarMacAddress()
{
    QMutexLocker lock(&m_vehicleMutex);
    m_evMac = QString();
}

void SCC::triggerNewLedEvent(int event)
{
    if (m_store->getICanChargeLock()) {
        event = 6;
        qInfo() << "[SCC] - triggerNewLedEvent event: " << event << " External Charge Lock is Active";
    } else {
        qInfo() << "[SCC] - triggerNewLedEvent event: " << event;
    }
    if (m_setup.ledReader)
        QMetaObject::invokeMethod(m_setup.ledReader, "SetSysCtrlLEDEvent", Qt::QueuedConnection,
                                  Q_ARG(uint, uint(event)));
}

bool SCC::isUpdateOn() { return m_store->getKomStateReprogramming() || m_store->getPwrStateReprogramming(); }

QString SCC::printTariffSource()
{
    return m_setup.tariffSheriff ? m_setup.tariffSheriff->printTariffSource() : QStringLiteral("NONE");
}

// None until a session or a reader of the store asked for it.
QString* SCC::peid() { return m_peidKnown.load(std::memory_order_acquire) ? &m_peid : nullptr; }

void SCC::resetSessionRelatedV2GErrors() { emit sigResetSessionRelatedV2GErrors(); }

void SCC::resetChargingEVDetails()
{
    qInfo() << "[SCC] Reset Connected Car";
    {
        QMutexLocker lock(&m_vehicleMutex);
        m_connectedCar.reset();
        m_verifier.reset();
    }
    writeConnectedCar();
}

void SCC::applyVasBrandAndModel()
{
    const cILFEVModel vas = m_store->getEVModel();
    const auto choose = [](const QString& posted, const std::string& fromLeaf, const char* usingPosted,
                           const char* usingLeaf) {
        const QString value = posted.isEmpty() ? QString::fromStdString(fromLeaf) : posted;
        qInfo().noquote() << (posted.isEmpty() ? usingLeaf : usingPosted) << value;
        return value;
    };
    QMutexLocker lock(&m_vehicleMutex);
    m_connectedCar.brand = choose(vas.getEVBrand(), m_verifier.subjectO(), "[SCC] Using brand delivered via VAS:",
                                  "[SCC] No brand delivered via VAS - using brand from certificate:");
    m_connectedCar.model = choose(vas.getEVModel(), m_verifier.subjectOU(), "[SCC] Using model delivered via VAS:",
                                  "[SCC] No model delivered via VAS - using model from certificate:");
}

void SCC::ResetPauseState()
{
    if (m_persistency)
        m_persistency->resetPauseState();
    m_attempt.sessionPaused = false;
}

int SCC::retryConnectionRemainingTime()
{
    const std::int64_t start = m_retryStart;
    if (start == 0)
        return 0;
    const std::int64_t left = kRetryMs - (m_store->getUptime() - start);
    if (left < 0) {
        qWarning() << "[SCC] Remain time for retryConnectionTimer is negative:" << left;
        return 0;
    }
    return int(left);
}

void SCC::requestStopCharging() { m_messages.stopChargingRequested = true; }

void SCC::writeConnectedCar()
{
    QJsonObject json;
    {
        QMutexLocker lock(&m_vehicleMutex);
        json = m_connectedCar.operator const QJsonObject();
    }
    m_store->setConnectedCarDetails(json);
}

// ---- slots ----

void SCC::onPLCIsOutOfOperation()
{
    if (svc().isCriticalEnabled())
        qCCritical(svc) << "[SCC] Request to deactivate HLC-C since QCA is not operational right now";
    if (m_store->getSeccHlcRequest())
        raiseSessionError(m_sessionId, 28);
    shutdownV2GCommunication();
    m_attempt.readyForHlc = false;
    m_attempt.wake();
    emit signalSccAppEvent(evRetryV2GSession);
}

void SCC::onFactoryReset(int)
{
    qInfo() << "void SCC::onFactoryReset(int)" << "MaxCurrentSheriff deactivated";
    emit activateMaxCurrentSheriff(false);
    onReloadPersistency();
    qInfo() << "[SCC] Execute reset now";
    emit rebootWithPowerBoard();
}

void SCC::onReloadPersistency()
{
    if (m_persistency)
        m_attempt.sessionPaused = m_persistency->loadPaused();
    loadSessionId();
}

void SCC::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case iDatabase::UPID_EnergyFlow: {
        const int flow = m_store->getEnergyFlow();
        qInfo() << "[SCC] Energy Flow changed. New Energy Flow:" << (flow == 1 ? "V2G" : "G2V");
        if (m_store->getHlcAppState() == kAppChargingActiveC2b)
            triggerNewLedEvent(flow == 1 ? 44 : 3);
        break;
    }
    case iDatabase::UPID_ICanEVSEState:
        if (m_store->getICanEVSEState() == 0 && m_attempt.connectionAttemptsFailed > 0) {
            qInfo() << "[SCC] reset connectionAttemptFailedCounter";
            m_attempt.connectionAttemptsFailed = 0;
        }
        break;
    case iDatabase::UPID_ICanChargeLock: {
        const auto event = ledEventOnChargeLock(m_store->getICanChargeLock(), m_store->getFreeCharging(),
                                                m_store->getOCPPType() != 0, m_store->getAccessMode(),
                                                m_store->getChargeState());
        if (event)
            triggerNewLedEvent(int(*event));
        break;
    }
    case iDatabase::UPID_ChargingAllowed:
        if (deauthorizes(m_store->getChargingAllowed(), m_store->getHlcAppState())) {
            qInfo() << "[SCC] Charging session has been DEAUTHORIZED! Stoping charging...";
            emit signalSccAppEvent(evDeauthorized);
        }
        break;
    default:
        break;
    }
}

int SCC::updateQCALinkState()
{
    const int state = m_plc->getLinkState();
    m_store->setQCALinkState(state);
    return state;
}

void SCC::requestRenegotiation()
{
    qInfo() << "[SCC] Renegotiation Request";
    m_messages.renegotiationRunning = false;
    m_messages.renegotiationRequested = true;
}

void SCC::requestRenegotiationDuringPause()
{
    if (m_attempt.sessionPaused) {
        qInfo() << "[SCC] Session pause terminated, restart the session";
        emit signalSccAppEvent(evSessionResume);
    } else {
        qInfo() << "[SCC] Current session not in pause state";
    }
}

void SCC::requestRenegotiationDuringPauseOrStop()
{
    qInfo() << "[SCC] Force Restart of Session!";
    emit signalSccAppEvent(evSessionResume);
}

void SCC::startSocketCloseWait()
{
    if (m_closeWaitTimer)
        return;
    m_closeWait.start();
    m_attempt.socketCloseWaitRunning = true;
    m_closeWaitTimer = new QTimer(this);
    m_closeWaitTimer->setInterval(kSocketCloseTickMs);
    connect(m_closeWaitTimer, &QTimer::timeout, this, &SCC::onV2GServerSocketCloseTimeout);
    m_closeWaitTimer->start();
}

void SCC::onV2GServerSocketCloseTimeout()
{
    const bool shut = m_v2gtp->isSocketShutDown();
    if (!m_closeWait.tick(shut))
        return;
    m_attempt.socketCloseWaitRunning = false;
    if (m_closeWaitTimer) {
        m_closeWaitTimer->stop();
        m_closeWaitTimer->deleteLater();
        m_closeWaitTimer = nullptr;
    }
    emit signalSccAppEvent(evEvseError);
}

void SCC::onRetryConnectionTimeout()
{
    qInfo() << "[SCC] retryConnectionTimer timeout";
    m_retryStart = 0;
    emit signalChargingEnded();
}

} // namespace V2G
