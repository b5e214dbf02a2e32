#pragma once
// What the message handlers reach of the application object: its store, session routines,
// persistency and signals.

#include "v2g/app/SCC.h"

#include "core/store/iDatabase.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "v2g/certs/cEVCertInstaller.h"
#include "v2g/session/SessionClock.h"

#include <QMutexLocker>

namespace V2G {

class SCC::Host : public IMessageHost
{
public:
    explicit Host(SCC& scc) : s(scc) {}

    iDatabase& store() override { return *s.m_store; }
    bool feature(cBranding::eFeatures feature) const override { return s.m_store->checkFeature(feature); }
    ITariffSheriff* tariffSheriff() override { return s.m_setup.tariffSheriff; }

    std::uint64_t sessionId() const override { return s.m_sessionId; }
    void setSessionId(std::uint64_t id) override { s.m_sessionId = id; }
    std::uint64_t nextSessionId() override
    {
        return s.m_persistency ? s.m_persistency->nextSessionId() : s.m_sessionId;
    }
    void storeNextSessionId(std::uint64_t current) override
    {
        if (s.m_persistency)
            s.m_persistency->storeNextSessionId(current);
    }
    bool sessionPaused() const override { return s.m_attempt.sessionPaused; }
    void setSessionPaused(bool paused) override { s.m_attempt.sessionPaused = paused; }
    void storeSessionPaused(bool paused) override
    {
        if (s.m_persistency)
            s.m_persistency->storePaused(paused);
    }
    bool tlsUsed() const override { return s.m_attempt.tlsUsed; }

    void raiseSessionError(std::uint64_t sessionId, int errorId) override { s.raiseSessionError(sessionId, errorId); }
    bool checkSessionId(std::uint64_t sessionId, bool close) override { return s.checkSessionId(sessionId, close); }
    void abortSession(std::uint64_t sessionId, const char* reason) override { s.abortSession(sessionId, reason); }
    void setProtocolFinished() override
    {
        s.m_v2gtp->protocolFinished = true;
        s.m_attempt.protocolFinished = true;
    }
    void clearReadyForHlc() override
    {
        s.m_attempt.readyForHlc = false;
        s.m_attempt.wake();
    }
    void startSocketCloseWait() override { s.startSocketCloseWait(); }

    void appEvent(int event) override { emit s.signalSccAppEvent(event); }
    void resetError(int errorId) override { emit s.resetError(cErrorHandler::eErrorId(errorId)); }
    void evMaxCurrentReceived(double minCurrent, double maxCurrent) override
    {
        emit s.signalEVMaxCurrentReceived(minCurrent, maxCurrent);
    }
    void vasServerStart(bool tls) override { emit s.signalVASServerStartEvent(tls); }
    void timerChargingState(bool on) override { emit s.signalV2GTimerChargingStateEvent(on); }

    void setEvMac(const QString& mac) override
    {
        QMutexLocker lock(&s.m_vehicleMutex);
        s.m_evMac = mac;
    }
    ContractChain contractChain() const override
    {
        return {s.m_verifier.isInitialized(), s.m_verifier.isValid(), s.m_verifier.chainVerificationFailed()};
    }
    void writeConnectedCar() override
    {
        s.applyVasBrandAndModel();
        {
            QMutexLocker lock(&s.m_vehicleMutex);
            auto& car = s.m_connectedCar;
            car.certificate = s.m_verifier.chainPem();
            car.subcommonname = QString::fromStdString(s.m_verifier.subjectCN());
            car.pcid = car.subcommonname;
            // All of the signature's bytes: a DER signature holds zero bytes.
            car.CertificateSignature = QString::fromStdString(s.m_verifier.signature());
            if (s.m_store->getSeccAuthorizationType() == 2)
                s.m_store->setEVCCID(car.EVCCID);
        }
        s.writeConnectedCar();
    }
    // The consolidated output per phase: every limit in force, the station's own profiles among them.
    bool localChargingProfileLimit(double& l1, double& l2, double& l3) override
    {
        return s.m_setup.sheriff && s.m_setup.sheriff->getMaxCurrentPerPhase(l1, l2, l3);
    }
    void* defaultSalesTariff() override { return s.m_defaultTariff.get(); }
    cSalesTariffConverter* tariffConverter() override { return s.m_tariffConverter.get(); }
    Exi_ISO_SalesTariffType* convertedSalesTariff() override { return s.m_convertedTariff.get(); }
    cEVCertInstaller& installer() override { return *s.m_installer; }
    void processEvents() override { s.m_clock->processEvents(); }
    void sleepMs(int ms) override { s.m_clock->sleepMs(ms); }
    qint64 nowMs() const override { return s.m_clock->nowMs(); }
    bool stopping() const override { return s.thread()->isInterruptionRequested(); }

private:
    SCC& s;
};

} // namespace V2G
