// The stack's calls outside the V2G message exchange: log sinks, sends, the vehicle's chain,
// the SLAC and discovery indications. They run on whichever thread handed the stack its input.

#include "v2g/app/SCC.h"
#include "v2g/app/SccGlue.h"

#include "core/store/iDatabase.h"
#include "v2g/session/SeccDiscovery.h"
#include "v2g/transport/SocketThreads.h"
#include "vas/proxy/TLSProxyServer.h"

#include "HWVariant.h"
#include "halvard/VV2GTPEntity.h"

#include <QDebug>

#include <cerrno>
#include <cstring>

namespace V2G {

namespace {
// The feature that decides whether the vehicle's chain of trust is checked.
constexpr int kChainOfTrustFeature = 4;
} // namespace

void SCC::LogMessage(int level, const char* format, int value) { logStackMessage(level, format, {value}); }

void SCC::LogMessage64(int level, const char* format, uint64_t a, uint64_t b)
{
    logStackMessage(level, format, {static_cast<long long>(a), static_cast<long long>(b)});
}

void SCC::LogMessage2(int level, const char* format, const void* a, const void* b)
{
    // The library passes texts here (or null); the formatter bounds them and escapes what
    // could break the line.
    logStackMessage(level, format, {static_cast<const char*>(a), static_cast<const char*>(b)});
}

int SCC::GetTimeSyncState() { return m_store->getTimeSource(); }

int SCC::SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection)
{
    if (!message)
        return -1;
    errno = 0;
    int result;
    if (onV2gtpConnection) {
        result = m_v2gtp->write(message->data, message->count);
        const QByteArray copy(reinterpret_cast<const char*>(message->data), int(message->count));
        // The proxy's socket lives on the application's thread.
        QMetaObject::invokeMethod(m_proxyServer, [server = m_proxyServer, copy] { server->sendMessage(copy); },
                                  Qt::QueuedConnection);
    } else {
        result = m_sdp->send(message->data, message->count);
    }
    if (result >= 0)
        return result;
    const int error = errno;
    if (error == EPIPE && m_v2gtp->isSocketShutDown())
        qWarning() << "[SCC] Socket was shutdown";
    else if (error != 0)
        qCritical("[SCC] ERROR writing to socket (%d): %s", error, std::strerror(error));
    return result;
}

int SCC::SendEthernetFrame(int length, const uint8_t* frame)
{
    if (length < 0 || !frame)
        return -1;
    return m_slac->send(frame, std::size_t(length));
}

bool SCC::ValidateCertificateChain(uint64_t, SccCertType* chain, uint8_t count)
{
    QMutexLocker lock(&m_vehicleMutex);
    m_verifier.reset();
    const bool verifyChain = m_setup.chainCheck ? m_setup.chainCheck() : HWVariant::isFeatureAvailable(kChainOfTrustFeature);
    qInfo() << "[SCC]" << "virtual bool SCC::ValidateCertificateChain(uint64_t, SccCertType*, uint8_t)"
            << "Number of certificates included in the chain:" << count;
    if (!m_verifier.init(chain, count, verifyChain)) {
        qWarning() << "[SCC] EV's Leaf certificate can not be processed!";
        return true;
    }
    const QString evccId = m_connectedCar.EVCCID;
    m_connectedCar.reset();
    if (m_verifier.isValid()) {
        m_connectedCar.pcid = QString::fromStdString(m_verifier.subjectCN());
        m_connectedCar.OEMId = QString::fromStdString(m_verifier.subjectDC());
        m_connectedCar.CertificateSignature = QString::fromStdString(m_verifier.signature());
        m_connectedCar.EVCCID = evccId;
        m_connectedCar.certificate = m_verifier.leafPem();
        m_connectedCar.subcommonname = QString::fromStdString(m_verifier.subjectCN());
    } else {
        qWarning() << "[SCC] EV's Leaf certificate is not valid!";
    }
    return true;
}

void SCC::IndSlacStarted(const uint8_t* runId, const uint8_t* pevMac)
{
    std::uint8_t id[8] = {};
    if (runId)
        std::memcpy(id, runId, sizeof id);
    indSlacStarted(runId ? id : nullptr, pevMac, m_runIds, *m_glue);
}

void SCC::IndVSSetKeyCnf(int result) { qInfo("IndVSSetKeyCnf, Result: %i", result); }

void SCC::IndCMSetKeyCnf(int result) { qInfo("IndCMSetKeyCnf, Result: %i", result); }

void SCC::IndAttenProfileInd(const uint8_t*, int numGroups) { qInfo("IndAttenProfileInd, %i Groups", numGroups); }

void SCC::IndAttenCharInd(const uint8_t*, int numSounds, int numGroups, const uint8_t* averages)
{
    logAttenuationProfile(numSounds, averages ? numGroups : 0, averages);
}

void SCC::IndValidateReq(const uint8_t*, const uint8_t*, int, int)
{
    if (!m_entity)
        return;
    VV2GTPLock lock(*m_entity);
    m_entity->SCC_SetValidationRequired(false, false);
    m_entity->SCC_SetNumToggles(0);
}

void SCC::IndAmpMapReq(const uint8_t*, const uint8_t*, uint16_t length, const uint8_t*)
{
    qInfo("IndAmpMapReq, %i entries", int(length));
}

void SCC::IndSlacFinished(const uint8_t* runId, bool matched)
{
    const std::optional<QString> mac = indSlacFinished(runId, matched, m_runIds);
    if (!mac)
        return;
    {
        QMutexLocker lock(&m_vehicleMutex);
        m_evMac = *mac;
        m_connectedCar.EVCCID = *mac;
    }
    m_attempt.slacMatched = true;
    m_attempt.wake();
}

void SCC::IndSECCDiscovery(uint8_t security, uint8_t)
{
    if (!m_entity)
        return;
    const DiscoveryInputs inputs{security, m_store->getEepHlcPncTls(), hasV2GCertificates(),
                                 m_attempt.connectionAttemptsFailed, m_setup.fixedPort};
    bool tls = m_attempt.tlsUsed;
    bool prepared = m_listenSocketPrepared;
    indSeccDiscovery(inputs, *m_glue, prepared, tls);
    m_listenSocketPrepared = prepared;
    m_attempt.tlsUsed = tls;
    m_v2gtp->setTlsMode(tls);
}

} // namespace V2G
