#include "spine/cDeviceDescriptionHeartbeat.h"

#include "spine/CGenericServerFeature.h"
#include "spine/cSubscriptionAnswer.h"

#include "libCommon/ITimer.h"

#include <QDebug>
#include <QMutexLocker>

using namespace zez_datagram;

namespace {
QString text(const FeatureAddress& address)
{
    return QString::fromStdString(address.toString());
}
} // namespace

void cDeviceHeartbeat::resetTime(qint64 ms, bool resetCount)
{
    m_deadline = m_clock.nowMs() + ms;
    m_timeoutMs = ms;
    if (resetCount)
        m_missCount = 0;
}

bool cDeviceHeartbeat::hasTimedOut()
{
    if (m_deadline < m_clock.nowMs()) {
        if (m_missCount > 2) {
            m_timedOut = true;
        } else {
            ++m_missCount;
            qWarning().noquote() << "[cDeviceDescriptionHeartbeat] timed out " << m_missCount;
            resetTime(m_timeoutMs, false);
        }
    }
    return m_timedOut;
}

cDeviceDescriptionHeartbeat::cDeviceDescriptionHeartbeat(IEEBusDataProvider& provider, std::shared_ptr<ILpcClock> clock)
    : m_provider(provider), m_clock(clock ? std::move(clock) : std::make_shared<CSteadyLpcClock>())
{
    NetworkManagementFeatureDescriptionData d;
    CGenericServerFeature::GenericFeature_createBaseFeatureDescription(
        d, HEMS::eEVSEFeatures::DeviceDiagnosisClient, false, FeatureType::DeviceDiagnosis,
        QStringLiteral("Device Diagnosis Heartbeat"));
    setFeatureDescription(d);
    m_timer = m_clock->makeTimer();
    m_timer->setInterval(1000);
    connect(m_timer.get(), &libCommon::ITimer::timeout, this, &cDeviceDescriptionHeartbeat::timerObserver);
    m_timer->start();
}

cDeviceDescriptionHeartbeat::~cDeviceDescriptionHeartbeat() = default;

std::shared_ptr<cDeviceDescriptionHeartbeat> cDeviceDescriptionHeartbeat::createDeviceDescriptionHeartbeat(
    IEEBusDataProvider& provider, std::shared_ptr<ILpcClock> clock)
{
    return std::make_shared<cDeviceDescriptionHeartbeat>(provider, std::move(clock));
}

void cDeviceDescriptionHeartbeat::onDetailedDiscovery(const std::string& device, const DetailedDiscovery& discovery)
{
    m_discovery = discovery;
    discover(device);
}

void cDeviceDescriptionHeartbeat::onDetailedDiscoveryPartial(const std::string& device,
                                                             const DetailedDiscoveryPartial& partial)
{
    m_discovery = m_discovery.getMergedDetailedDiscovery(partial);
    discover(device);
}

void cDeviceDescriptionHeartbeat::discover(const std::string& device)
{
    if (!m_discovery.containsFeatureType(FeatureType::DeviceDiagnosis)) {
        qWarning("[cDeviceDescriptionHeartbeat] Contains no Device Diagnosis Feature - skip");
        return;
    }
    for (const auto& entity : m_discovery.getEntitiesByFeatureType(FeatureType::DeviceDiagnosis)) {
        for (const FeatureAddress& found : m_discovery.getFeaturesByFeatureType(entity, FeatureType::DeviceDiagnosis)) {
            const FeatureAddress remote(device, entity, found.getFeature());
            if (sendPendingDatagram(requestDeviceDiagData(remote)) == 0)
                qWarning("[cDeviceDescriptionHeartbeat] Could not send Device Diagnosis State Request");
            subscribe(remote, FeatureType::DeviceDiagnosis, true);
        }
    }
}

Datagram cDeviceDescriptionHeartbeat::requestDeviceDiagData(const FeatureAddress& remote) const
{
    const Header header(getFullFeatureAddress(), remote, CmdClassifier::read);
    const Cmd cmd(CmdData::deviceDiagnosisStateData);
    const Datagram datagram(header, cmd);
    if (header.isEmpty() || cmd.isEmpty() || datagram.isEmpty()) {
        qCritical("[cDeviceDescriptionHeartbeat] Error while creating Device Diagnosis op state datagram");
        return {};
    }
    // The stack numbers the datagram when it sends it; the rest must be complete now.
    if (!header.getAddressSource().isDeviceSet() || !remote.isDeviceSet() || !datagram.isPayloadValid()) {
        qCritical("[cDeviceDescriptionHeartbeat] Created Device Diagnosis op state datagram is not valid");
        qCritical("[cDeviceDescriptionHeartbeat] Error while creating Device Diagnosis op state datagram");
        return {};
    }
    return datagram;
}

bool cDeviceDescriptionHeartbeat::handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                                                const zez_spine::DatagramMemo& memo)
{
    const Datagram& datagram = record.getDatagram();
    bool handled = false;
    if (datagram.isResult())
        handled = handleSubscriptionResult(record, memo);
    if (datagram.isReply() && handleDatagram(record)) {
        killPendingSubscription(memo.getMsgCounter());
        return true;
    }
    return handled;
}

bool cDeviceDescriptionHeartbeat::handleSubscriptionResult(const zez_spine::DatagramRecord& record,
                                                           const zez_spine::DatagramMemo& memo)
{
    const cSubscriptionAnswer answer = cSubscriptionAnswer::take(*this, record, memo);
    if (answer.kind == cSubscriptionAnswer::Rejected)
        qWarning().noquote() << "[cDeviceDescriptionHeartbeat] Subscription from "
                                    + QString::fromStdString(record.getSourceDevice()) + " rejected";
    if (!answer.request)
        return answer.kind != cSubscriptionAnswer::None;
    const auto& request = answer.request;
    const QString server = text(request->getServerAddress());
    {
        QMutexLocker lock(&m_mutex);
        m_heartbeats[server] = std::make_unique<cDeviceHeartbeat>(*m_clock, kFirstHeartbeatGraceMs);
    }
    qWarning().noquote() << "[cDeviceDescriptionHeartbeat] Subscription of type '" +
                                QString::fromStdString(request->getServerFeatureType().toString()) + "' from client '" +
                                text(request->getClientAddress()) + "' to server '" + server + "' accepted.";
    return true;
}

bool cDeviceDescriptionHeartbeat::handleDatagram(const zez_spine::DatagramRecord& record)
{
    const int classifier = record.getDatagram().getCmdClassifier();
    if (classifier != CmdClassifier::notify && classifier != CmdClassifier::reply)
        return false;
    switch (record.getDatagram().getCmdDataType()) {
    case CmdData::deviceDiagnosisHeartbeatData:
        return handleHeartbeat(record);
    case CmdData::deviceDiagnosisStateData:
        return handleState(record);
    default:
        return false;
    }
}

bool cDeviceDescriptionHeartbeat::handleHeartbeat(const zez_spine::DatagramRecord& record)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_heartbeats.find(text(record.getDatagram().getSourceAddress()));
        if (it == m_heartbeats.end()) {
            qWarning("Could not find a suitable subscription");
            return false;
        }
        const auto data = record.getDatagram().getCmd().getDataAs<DeviceDiagnosisHeartbeatData>();
        if (!data) {
            qWarning("Data is not valid");
            return false;
        }
        if (!data->isHeartbeatTimeoutSet()) {
            qWarning("No Heartbeat Timeout given - can't reset timeout");
            return false;
        }
        const qint64 ms = data->getHeartbeatTimeout().toMilliseconds();
        if (ms < 1) {
            qWarning().noquote() << "Could not find " + QString::fromStdString(record.getSourceDevice()) +
                                        "In subscription list";
            return false;
        }
        it->second->resetTime(ms, true);
    }
    // The provider is told outside the lock: its announcements may reach code that asks us.
    m_provider.SetHeartbeatRunning(true);
    m_provider.SetHemsHeartbeatTimeout(false);
    return true;
}

bool cDeviceDescriptionHeartbeat::handleState(const zez_spine::DatagramRecord& record)
{
    const auto data = record.getDatagram().getCmd().getDataAs<DeviceDiagnosisStateData>();
    if (!data)
        qWarning("[cDeviceDescriptionHeartbeat] Device Diagnosis Data not valid!");
    else if (!data->isOperatingStateSet())
        qWarning("[cDeviceDescriptionHeartbeat] Operating state not set");
    else if (data->getOperatingState() == DeviceDiagnosisOperatingState::normalOperation)
        qWarning("[cDeviceDescriptionHeartbeat] Normal Operation State");
    else
        qWarning().noquote() << "[cDeviceDescriptionHeartbeat] Operating State Failure from HEMS "
                             << data->getOperatingState().number();
    return true;
}

bool cDeviceDescriptionHeartbeat::timeoutHandler(const zez_spine::DatagramMemo& memo)
{
    if (memo.isEmpty())
        qWarning("[cDeviceDescriptionHeartbeat] Received Timeout for invalid datagram");
    else
        qWarning().noquote() << "[cDeviceDescriptionHeartbeat] Timeout for " << int(memo.getCmdType());
    return true;
}

void cDeviceDescriptionHeartbeat::onRemovedDevices(const std::vector<std::string>& devices)
{
    QMutexLocker lock(&m_mutex);
    for (const std::string& device : devices) {
        const QString prefix = QString::fromStdString(device) + QLatin1Char(':');
        for (const auto& entry : m_heartbeats) {
            if (entry.first.startsWith(prefix)) {
                qWarning().noquote() << "[cDeviceDescriptionHeartbeat] Device " + QString::fromStdString(device) +
                                            " was disconnected while subscription is still active";
                break;
            }
        }
    }
}

void cDeviceDescriptionHeartbeat::timerObserver()
{
    QString timedOut;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& entry : m_heartbeats) {
            if (entry.second->hasTimedOut()) {
                timedOut = entry.first;
                break;
            }
        }
    }
    if (timedOut.isEmpty())
        return;
    qWarning() << timedOut << "[cDeviceDescriptionHeartbeat] has timed out - removing subscription! What next?";
    // Emitted outside the lock: the server core's slot runs directly and calls the provider.
    emit subscriberTimedOut(timedOut);
}

void cDeviceDescriptionHeartbeat::hemsDisconnect(QString, QString)
{
    m_provider.SetHeartbeatRunning(false);
    qWarning("[cDeviceDescriptionHeartbeat] HEMS Disconnected - clear Heartbeat map");
    QMutexLocker lock(&m_mutex);
    m_heartbeats.clear();
}

QStringList cDeviceDescriptionHeartbeat::supervisedServers() const
{
    QMutexLocker lock(&m_mutex);
    QStringList servers;
    for (const auto& entry : m_heartbeats)
        servers << entry.first;
    return servers;
}
