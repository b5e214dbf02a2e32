#pragma once
// The application's side of the attempt's ports, the discovery's listen socket, the error
// routines' sink and the SLAC attenuation: each onto the application's own parts.

#include "v2g/app/SCC.h"

#include "core/store/iDatabase.h"
#include "v2g/certs/SecureStorage.h"
#include "v2g/plc/cPLCMonitor.h"
#include "v2g/session/EntityMainThread.h"
#include "v2g/session/SeccDiscovery.h"
#include "v2g/transport/SocketThreads.h"
#include "v2g/transport/StackReceiver.h"
#include "vas/proxy/TLSProxyClient.h"

#include "halvard/VCryptoModule.h"
#include "halvard/VV2GTPEntity.h"
#include "libCommon/ITimer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace V2G {

inline constexpr int kV2gtpReadSize = 5120;

class SCC::Glue : public IAttemptPorts, public IListenPorts, public ISessionErrorSink, public IAttenuationSink
{
public:
    explicit Glue(SCC& scc) : s(scc) {}

    // IAttemptPorts
    int chargeState() const override { return s.m_store->getChargeState(); }
    int applicationState() const override { return s.m_store->getHlcAppState(); }
    bool hlcRequested() const override { return s.m_store->getSeccHlcRequest(); }
    bool hasKoramId() const override { return !s.m_store->getKoramId().isEmpty(); }
    void setControlPilotF(bool on) override { s.m_store->setSeccHlcCpSetStateF(on); }
    bool openSlac() override { return s.m_slac->configure(s.m_setup.interfaceName, s.m_interfaceMac); }
    bool openSdp() override { return s.m_sdp->open(); }
    bool entityExists() const override { return s.m_entity != nullptr; }
    void createEntity() override { s.createEntity(); }
    void startEntityThread() override
    {
        s.m_entityThread->setEntity(s.m_entity.get());
        s.m_entityThread->start(QThread::InheritPriority);
    }
    void startSlac() override
    {
        s.m_slac->setEntity(s.m_slacGate.get());
        s.m_runIds.clear();
        s.m_slac->start(QThread::HighestPriority);
        {
            VV2GTPLock lock(*s.m_entity);
            s.m_entity->SCC_SetLinkStatePollingInterval(500, true);
        }
        // The curve of the session's signatures is checked while the vehicle is matched: not at
        // start (an idle station needs none of it), nor in the answer to its first message.
        VCryptoModule::PrepareGroup();
    }
    void lowerSlacPriority() override
    {
        if (s.m_slac->isRunning())
            s.m_slac->setPriority(QThread::NormalPriority);
    }
    void stopEntitySession() override
    {
        VV2GTPLock lock(*s.m_entity);
        s.m_entity->SCC_StopSession(s.m_sessionId, true);
    }
    void vehicleArrived() override
    {
        s.m_sdp->resumeDiscovery();
        s.m_v2gtp->resumeWaits();
    }
    bool waitForDiscovery(int& waitedSeconds) override
    {
        s.m_sdp->setEntity(s.m_receiver.get());
        s.m_sdp->start(QThread::HighestPriority);
        // A vehicle is matched: its session sends the EVSE ID, formed from the PEID, which an
        // idle station does not read (reading it loads OpenSSL). The SDP thread answers meanwhile.
        EvseIdType evseIds = s.evseIds();
        {
            VV2GTPLock lock(*s.m_entity);
            s.m_entity->SCC_SetEvseIds(std::move(evseIds));
        }
        int waitedMs = 0;
        const bool received = s.m_sdp->waitForDiscovery(waitedMs);
        waitedSeconds = waitedMs / 1000;
        return received;
    }
    bool acceptVehicle(bool& tls) override
    {
        if (s.m_sdp->isRunning())
            s.m_sdp->setPriority(QThread::NormalPriority);
        // The discovery answers set the connection's transport (IndSECCDiscovery).
        if (tls)
            s.m_v2gtp->initTlsContext();
        const bool connected = s.m_v2gtp->waitForConnection();
        tls = s.m_v2gtp->tlsMode();
        return connected;
    }
    void stopSdp() override { s.m_sdp->stop(); }
    ReadResult read(QByteArray& message) override
    {
        message.fill('\0', kV2gtpReadSize);
        errno = 0;
        const int n = s.m_v2gtp->read(reinterpret_cast<std::uint8_t*>(message.data()), kV2gtpReadSize);
        if (n > 0) {
            message.truncate(n);
            s.m_proxyClient->sendMessage(message);
            return ReadResult::Data;
        }
        if (n == 0)
            return ReadResult::Closed;
        const int error = errno;
        if (error == EINTR)
            return ReadResult::Interrupted;
        m_lastError = QStringLiteral("%1").arg(error);
        m_lastErrorText = QString::fromLocal8Bit(std::strerror(error));
        return error == EAGAIN || error == EWOULDBLOCK ? ReadResult::TimedOut : ReadResult::Failed;
    }
    QString lastReadError() const override { return m_lastError + QStringLiteral("):") + m_lastErrorText; }
    void logTlsErrors() override { logOpenSSLErrors(); }
    bool stackAccepts(const QByteArray& message) override
    {
        VV2GRawMessage raw;
        const auto count = std::min<std::size_t>(std::size_t(message.size()), VV2GRawMessage::kCapacity);
        std::memcpy(raw.data, message.constData(), count);
        raw.count = std::uint32_t(count);
        return s.m_receiver->receive(raw, ReceiveSocketV2GTP);
    }
    bool shutDownByUs() const override { return s.m_v2gtp->isSocketShutDown(); }
    int linkState() override { return s.updateQCALinkState(); }
    bool modemOperational() const override { return s.m_plc->isQcaOperational(); }
    bool resetModem(bool restartHost) override { return s.m_plc->resetQca(restartHost); }
    bool setNewKey() override { return s.m_plc->setNmk(false); }
    void appEvent(int event) override { emit s.signalSccAppEvent(event); }
    void newError(int errorId) override { emit s.signalNewError(cErrorHandler::eErrorId(errorId)); }
    void resetError(int errorId) override { emit s.resetError(cErrorHandler::eErrorId(errorId)); }
    void raiseSessionError(int errorId, bool withSessionId) override
    {
        s.raiseSessionError(withSessionId ? s.m_sessionId : 0, errorId);
    }
    void resetSession(bool fallbackToBC, bool setDtc) override { s.resetSession(fallbackToBC, setDtc); }
    void chargingEnded() override { emit s.signalChargingEnded(); }
    void startRetryTimer() override
    {
        s.m_retryTimer->start();
        s.m_retryStart = s.m_store->getUptime();
    }
    bool retryTimerActive() const override { return s.m_retryTimer->isActive(); }
    void stopRetryTimer() override
    {
        s.m_retryTimer->stop();
        s.m_retryStart = 0;
    }
    void stopConnections() override { s.stopConnections(); }

    // IListenPorts
    bool openListen(bool fixedPort, std::uint16_t& port) override
    {
        s.m_v2gtp->choosePort(fixedPort);
        if (!s.m_v2gtp->openListenSocket())
            return false;
        port = std::uint16_t(s.m_v2gtp->port());
        return true;
    }
    // Called from the discovery indication, inside the entity's guard.
    void setListenPort(std::uint16_t port) override { s.m_entity->SCC_SetListenPort(port); }
    void setTransportSecurity(std::uint8_t security) override { s.m_entity->SCC_SetTransportLayerSecurity(security); }

    // ISessionErrorSink
    void setResponseCode(std::uint64_t sessionId, const char* code) override
    {
        if (!s.m_entity)
            return;
        VV2GTPLock lock(*s.m_entity);
        s.m_entity->SCC_SetResponseCode(sessionId, code, true);
    }
    void setNotification(std::uint64_t sessionId, const char* notification) override
    {
        if (!s.m_entity)
            return;
        VV2GTPLock lock(*s.m_entity);
        s.m_entity->SCC_SetEVSENotification(sessionId, notification, true);
    }
    void clearError(int errorId) override { resetError(errorId); }
    void clearReadyForHlc() override
    {
        s.m_attempt.readyForHlc = false;
        s.m_attempt.wake();
    }
    void setProtocolFinished() override
    {
        s.m_v2gtp->protocolFinished = true;
        s.m_attempt.protocolFinished = true;
    }
    void fallbackToBasicCharging() override { emit s.signalSccAppEvent(33 /* evFallbackToBasicCharging */); }

    // IAttenuationSink
    void setAttnRxEvse(std::uint8_t* runId, unsigned group, int attenuationDb) override
    {
        if (!s.m_entity)
            return;
        VV2GTPLock lock(*s.m_entity);
        s.m_entity->SCC_SetAttnRxEvse(runId, group, attenuationDb);
    }

private:
    SCC& s;
    QString m_lastError;
    QString m_lastErrorText;
};

} // namespace V2G
