// The charge point's certificate duties: the periodic renewal check, signing requests through
// the co-processor daemon and the CSMS, and the installation requests of the CSMS.

#include "CChargePointImpl.h"

#include "certificates/CCertificatesManager.h"
#include "certificates/CertConfig.h"
#include "certificates/CertificateJobs.h"

#include "clients/branding/cBranding.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "core/CDatabase.h"
#include "devicemodel/SupportRoutines.h"
#include "station/runtime.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/pem.h>

using S = chargepoint::RegistrationState;
namespace msg = ocpp2::message;
namespace type = ocpp2::type;
using InstallStatus = ocpp2_enum_decl::InstallCertificateStatusEnum;

namespace {

// The numbers are those of CertificateSigningUseEnum and pass unchanged into fromNumber,
// GetCertificateFilePath and RenewalDays; the first three also index m_signing. Ocpp20 only
// selects the file of the second OCPP set and a log text: its signing is kept under Ocpp.
enum Use { Ocpp = 0, V2GPub = 1, V2GPe = 2, Ocpp20 = 3 };

constexpr std::int64_t kFirstCheckMs = 1800000;
// A new CSMS root needs at least this many days, whatever the brand sets for renewal: 180 passes,
// 179 is rejected.
constexpr int kMinimumRootDays = 180;

QString secret(const char* fixed)
{
    return station::qpath(QString::fromLatin1(fixed));
}

const char* signingName(int use)
{
    switch (use) {
    case V2GPe: return "V2G-PE";
    case V2GPub: return "V2G-PUB";
    default: return "Ocpp-Charging-Station";
    }
}

// The co-processor daemon replaces a whole root store with what it is given: the roots
// installed before are sent again with the new one, which is not repeated when present.
QString withInstalledRoots(const QString& storeFile, const QString& pem)
{
    CCertificatesManager::StackPtr installed;
    // Without a store file, or when it yields no certificate, the new text goes out unchanged;
    // otherwise the text is rebuilt from parsed certificates, installed ones first. Installed A
    // and B with a new C give A, B, C; with a new B they give A, B.
    if (!QFileInfo(storeFile).isFile() || !CCertificatesManager::ReadCertificateStack(storeFile, installed))
        return pem;
    // pem has to parse, as OnInstallCertificateRequest makes sure before it gets here, because
    // added is written below. Only the first certificate of pem joins the installed ones.
    const CCertificatesManager::X509Ptr added = CCertificatesManager::ReadPemCertificate(pem);
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    bool present = false;
    for (int i = 0; i < sk_X509_num(installed.get()); ++i) {
        X509* root = sk_X509_value(installed.get(), i);
        present = present || (added && X509_cmp(root, added.get()) == 0);
        PEM_write_bio_X509(out.get(), root);
    }
    if (!present)
        PEM_write_bio_X509(out.get(), added.get());
    char* data = nullptr;
    // data points into the BIO's own buffer and is not terminated, so the text is copied by its
    // size before out is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, int(size));
}

// Blocks until the co-processor daemon answered or the call timed out.
bool storeRoot(iCanDbusInterface& coprocessor, const QString& prefix, const QString& storeFile, const QString& pem)
{
    // A bus error, a timeout and an answer of false all count as not stored.
    QDBusPendingReply<bool> reply = coprocessor.storeRootCertificate(prefix, withInstalledRoots(storeFile, pem));
    reply.waitForFinished();
    return reply.isValid() && reply.value();
}

} // namespace

// Has to run before the first tick, which relies on the due time set here. Without a branding
// instance the renewal periods keep their built-in defaults.
void CChargePointImpl::InitCertificates()
{
    m_certificateJobs.setMaxThreadCount(1); // clean-up, CSR and storage strictly in turn
    for (int use : {Ocpp, V2GPub, V2GPe})
        m_signing[use].request.certificateType = type::CertificateSigningUseEnum::fromNumber(use);
    if (cBranding::instance())
        CertConfig::LoadFromBranding(*cBranding::instance());
    qInfo("[CChargePointImpl] Initial Certificate Expiry Check In %s .. From Now!",
          qPrintable(CCertificatesManager::DurationText(kFirstCheckMs)));
    m_certificateCheckDueMs = now() + kFirstCheckMs;
}

// The prefix has to name the same set that CheckCertificateUpdateDue reads: slot 1 goes with the
// ocpp directory, any other slot with ocpp-20.
QString CChargePointImpl::OcppCertificatePrefix() const
{
    return m_hub.GetActiveConfigurationSlot() == 1 ? QStringLiteral("ocpp-") : QStringLiteral("ocpp-20-");
}

// ---- renewal check ------------------------------------------------------------------------

void CChargePointImpl::TickCertificateCheck(std::int64_t nowMs)
{
    // This part runs on each tick, before the tests of registration and due time, so a signing
    // that was accepted but brought no certificate cannot hold the renewal check back for good.
    // acceptedMs is -1 until the CSMS accepts, so the lapse counts from the acceptance and not
    // from the request.
    for (int use : {Ocpp, V2GPub, V2GPe}) {
        PendingSignCertificate& record = m_signing[use];
        if (!record.messageId.isEmpty() && record.acceptedMs >= 0 && nowMs - record.acceptedMs >= kSigningLapseMs) {
            qWarning("[ChargePointImpl] %s CSR accepted but no certificate came; signing given up",
                     signingName(use));
            // Only the id and the time are cleared. The csr stays, so a certificate that comes
            // late and without a type can still be matched by OnCertificateSignedRequest.
            record.messageId.clear();
            record.acceptedMs = -1;
        }
    }
    const S state = m_registration.state();
    // The due time is left as it is: a check that falls due in another state runs once one of
    // these two is reached.
    if (state != S::PendingAccept && state != S::NormalOp)
        return;
    // One outstanding signing of any use holds back the whole check, so the check does not
    // overwrite a record that still waits for its certificate.
    for (const PendingSignCertificate& record : m_signing) {
        if (!record.messageId.isEmpty())
            return;
    }
    if (nowMs < m_certificateCheckDueMs)
        return;
    qInfo("[CChargePointImpl] Checking certificates expiration");
    CheckCertificateUpdateDue();
    // Each interval is drawn anew between 4 hours and just under 8, so stations started together
    // drift apart instead of asking the CSMS at the same time.
    const std::int64_t interval = CCertificatesManager::CheckIntervalMs(QRandomGenerator::global()->generate());
    qInfo("[CChargePointImpl] Next Certificate Expiry Check In %s .. From Now!",
          qPrintable(CCertificatesManager::DurationText(interval)));
    m_certificateCheckDueMs = nowMs + interval;
}

// Starts at most one renewal per check, in the order OCPP, V2G-PE, V2G-PUB. If all three are due,
// the first is requested now and the others wait for a later check at which those before them are
// no longer due.
void CChargePointImpl::CheckCertificateUpdateDue()
{
    // The file depends on the active slot, but the signing is recorded under Ocpp for both sets;
    // GenerateCSR picks the matching prefix by the same slot.
    if (CCertificatesManager::IsCsrNeeded(m_hub.GetActiveConfigurationSlot() == 1 ? Ocpp : Ocpp20)) {
        qInfo("[ChargePointImpl] Update of the ocpp certificate is due");
        GenerateCSR(Ocpp);
    } else if (CCertificatesManager::IsCsrNeeded(V2GPe)) {
        qInfo("[ChargePointImpl] Update of the V2G-PE certificate is due");
        GenerateCSR(V2GPe);
    } else if (CCertificatesManager::IsCsrNeeded(V2GPub)) {
        qInfo("[ChargePointImpl] Update of the V2G-PUB certificate is due");
        GenerateCSR(V2GPub);
    }
}

// ---- signing requests ---------------------------------------------------------------------

void CChargePointImpl::GenerateCSR(int use)
{
    const QString commonName = m_hub.GetStationIdentification()[6];
    QString prefix;
    switch (use) {
    case V2GPub: prefix = QStringLiteral("v2g-pub-"); break;
    case V2GPe: prefix = QStringLiteral("v2g-"); break;
    case Ocpp: prefix = OcppCertificatePrefix(); break;
    default: break;
    }
    qInfo("[ChargePointImpl] Clean up tempkeypath. Begin empty certificate installation...");
    // Goes first so that the key left by an earlier attempt is discarded before the new one is
    // made. It brings no new certificate, so no reconnect follows.
    StartStoreJob(QString(), prefix, false);
    // An unknown use has no prefix and starts no CSR job. No result signal will come to reset
    // m_csrInProgress, so it is reset here.
    if (prefix.isEmpty()) {
        m_csrInProgress = false;
        return;
    }
    qInfo("[CChargePointImpl] Generate %sCSR, CN=%s", qPrintable(prefix), qPrintable(commonName));
    auto* job = new CGenerateCSRJob(commonName, prefix);
    // The job emits on the pool's thread; the queued connection runs the slot in this object's
    // thread, so m_signing and m_csrInProgress are not touched from the worker.
    connect(job, &CGenerateCSRJob::sigCSRDataAvailable, this, &CChargePointImpl::onCSRGenerationFinished,
            Qt::QueuedConnection);
    connect(job, &CGenerateCSRJob::sigCSRGenerationFailed, this, &CChargePointImpl::onCSRGenerationFailed,
            Qt::QueuedConnection);
    // The pool runs one job at a time in order: this one follows its clean-up and every job
    // queued before, without the main thread waiting for them.
    m_certificateJobs.start(job);
}

void CChargePointImpl::StartStoreJob(const QString& certificate, const QString& prefix, bool reconnectOnSuccess)
{
    auto* job = new CStoreCertificateJob(certificate, prefix);
    if (reconnectOnSuccess)
        connect(job, &CStoreCertificateJob::sigStoreCertSuccess, this, &CChargePointImpl::onStoreCertSuccess,
                Qt::QueuedConnection);
    m_certificateJobs.start(job);
}

void CChargePointImpl::onTriggerCSRGen()
{
    for (int use : {Ocpp, V2GPub, V2GPe})
        GenerateCSR(use);
}

void CChargePointImpl::onCSRGenerationFinished(QString sCSR, QString prefix)
{
    m_csrInProgress = false;
    int use = -1;
    if (prefix == QLatin1String("v2g-")) {
        qInfo("[ChargePointImpl] Generated CSR of V2G-PE (TavoPECertificate)");
        use = V2GPe;
    } else if (prefix == QLatin1String("v2g-pub-")) {
        qInfo("[ChargePointImpl] Generated CSR of V2G-PUB (V2GCertificate)");
        use = V2GPub;
    } else if (prefix == QLatin1String("ocpp-") || prefix == QLatin1String("ocpp-20-")) {
        qInfo("[ChargePointImpl] Generated CSR of OCPP (ChargingStationCertificate)");
        use = Ocpp;
    } else {
        qCritical("[ChargePointImpl] A CSR war generated for an unsupported prefix %s", qPrintable(prefix));
        return;
    }
    PendingSignCertificate& record = m_signing[use];
    // The csr is kept beyond the request, as OnCertificateSignedRequest compares certificates
    // without a type against it.
    record.request.csr = sCSR;
    record.request.certificateType = type::CertificateSigningUseEnum::fromNumber(use);
    // A new request starts without an acceptance, or the time of an earlier one could let it lapse
    // too soon.
    record.acceptedMs = -1;
    // The record's messageId is handed over along with the request; it marks the signing as
    // outstanding and links the answer, timeout or refusal to this use.
    m_proxy.Request(record.request, &record.messageId, false, 160, true, 1);
}

// No request went out for this CSR, so there is no record to end; a use that is still due is taken
// up again at a later check.
void CChargePointImpl::onCSRGenerationFailed()
{
    qCritical("[ChargePointImpl] CSR Generation Failed");
    m_csrInProgress = false;
    RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::FailedToGenerateCSR), true);
}

void CChargePointImpl::OnSignCertificateResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                                 const msg::SignCertificateResponse& response)
{
    for (int use : {Ocpp, V2GPub, V2GPe}) {
        PendingSignCertificate& record = m_signing[use];
        if (record.messageId.isEmpty() || record.messageId != msgId)
            continue;
        if (response.status == ocpp2_enum_decl::GenericStatusEnum::Rejected) {
            // No certificate follows a refusal: the next check may ask again.
            qWarning("[ChargePointImpl] %s CSR rejected by the CSMS", signingName(use));
            record.messageId.clear();
        } else {
            // Acceptance only starts the lapse clock. The id stays until the certificate arrives
            // or kSigningLapseMs has passed, and so keeps the next check waiting.
            record.acceptedMs = now();
        }
    }
}

void CChargePointImpl::CertificateRequestTimedOut(const QString& reqId)
{
    EndSigning(reqId, "signing timed out");
}

void CChargePointImpl::CertificateRequestRefused(const QString& reqId)
{
    // No certificate follows an error answer (a CSMS that knows no such certificate type): the
    // next check may ask again, as after a refusal.
    EndSigning(reqId, "refused by the CSMS with an error answer");
}

// An id that belongs to none of the records changes nothing, so the callers need not know whether
// the request was a signing. The csr is kept here too.
void CChargePointImpl::EndSigning(const QString& reqId, const char* how)
{
    for (int use : {V2GPe, V2GPub, Ocpp}) {
        PendingSignCertificate& record = m_signing[use];
        if (!record.messageId.isEmpty() && record.messageId == reqId) {
            qWarning("[ChargePointImpl] %s CSR %s", signingName(use), how);
            record.messageId.clear();
            record.acceptedMs = -1;
        }
    }
}

void CChargePointImpl::onStoreCertSuccess(QString certificatePrefix)
{
    if (certificatePrefix != QLatin1String("ocpp-") && certificatePrefix != QLatin1String("ocpp-20-"))
        return;
    SetReconnectPending();
    qInfo("[ChargePointImpl] ocpp charging station certificate successfully updated. Going to trigger web socket "
          "reconnect");
    ReconnectWhenIdle();
}

// Returns false, without an answer, when the trigger is not one for certificates, so that the
// caller can handle it. True means that msgId has been answered, with Accepted or Rejected.
bool CChargePointImpl::TriggerCertificateSigning(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                 const msg::TriggerMessageRequest& request)
{
    using T = ocpp2_enum_decl::MessageTriggerEnum;
    struct Row
    {
        T trigger;
        const char* accepted;
        const char* rejected;
        std::initializer_list<int> uses;
    };
    static const Row rows[] = {
        {T::SignChargingStationCertificate,
         "[ChargePointImpl] Trigger Ocpp-CSR Generation (certificate of charging station)",
         "[ChargePointImpl] Trigger Ocpp-CSR Generation (certificate of charging station) - rejected",
         {Ocpp}},
        {T::SignV2GCertificate, "[ChargePointImpl] Trigger V2G-PUB-CSR Generation (certificate for V2G-PUB)",
         "[ChargePointImpl] Trigger Ocpp-CSR Generation (certificate for V2G-PUB) - rejected", {V2GPub}},
        {T::SignTavoPECertificate, "[ChargePointImpl] Trigger V2G-PE-CSR Generation (certificate for V2G-PE)",
         "[ChargePointImpl] Trigger V2G-PE-CSR Generation (certificate for V2G-PE) - rejected", {V2GPe}},
        {T::SignCombinedCertificate, "[ChargePointImpl] Trigger CSR Generation for all V2G-PUB, V2G-PE and OCPP",
         "[ChargePointImpl] Trigger CSR Generation for all V2G-PUB, V2G-PE and OCPP - rejected",
         {Ocpp, V2GPub, V2GPe}},
    };
    const int requested = request.requestedMessage.number();
    const auto row = std::find_if(std::begin(rows), std::end(rows),
                                  [requested](const Row& r) { return int(r.trigger) == requested; });
    if (row == std::end(rows))
        return false;
    msg::TriggerMessageResponse response;
    if (m_csrInProgress || m_hub.IsUpdateOngoing()) {
        qInfo("%s", row->rejected);
        response.status = ocpp2_enum_decl::TriggerMessageStatusEnum::Rejected;
        proxy.Response(msgId, response, guaranteed());
        return true;
    }
    qInfo("%s", row->accepted);
    // Set before the jobs are queued; the slots for the CSR result reset it. The answer is handed
    // over before any CSR is made, so it precedes the SignCertificateRequest that follows from it.
    m_csrInProgress = true;
    response.status = ocpp2_enum_decl::TriggerMessageStatusEnum::Accepted;
    proxy.Response(msgId, response, guaranteed());
    for (int use : row->uses)
        GenerateCSR(use);
    return true;
}

// ---- installation -------------------------------------------------------------------------

void CChargePointImpl::OnCertificateSignedRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                  const msg::CertificateSignedRequest& request)
{
    int use = -1;
    if (request.certificateType) {
        // A type named by the CSMS decides alone; the comparison with the stored CSRs is done only
        // without one.
        use = request.certificateType->number();
    } else {
        // Matched by key and subject against the last CSR of each use, also while its
        // SignCertificateRequest still counts as outstanding.
        for (int candidate : {Ocpp, V2GPe, V2GPub}) {
            // A use that has made no CSR yet has an empty csr, which CertificateMatchesCsr turns
            // down, so use stays -1 when nothing fits.
            if (CCertificatesManager::CertificateMatchesCsr(m_signing[candidate].request.csr,
                                                            request.certificateChain)) {
                use = candidate;
                break;
            }
        }
    }
    struct Row
    {
        const char* signedLine;
        const char* expiredLine;
        QString prefix;
    };
    msg::CertificateSignedResponse response;
    // Rejected is the starting value, so each path that queues no storage answers with it and
    // raises the security event at the end.
    response.status = ocpp2_enum_decl::CertificateSignedStatusEnum::Rejected;
    if (use == Ocpp || use == V2GPub || use == V2GPe) {
        const Row row = use == Ocpp ? Row{"[ChargePointImpl] Ocpp-Certificate Signed. Begin certificate installation",
                                          "[CChargePointImpl] Can't install expired OCPP Certificate",
                                          OcppCertificatePrefix()}
                        : use == V2GPub
                            ? Row{"[ChargePointImpl] V2G-Certificate Signed. Begin certificate installation",
                                  "[CChargePointImpl] Can't install expired V2G Public Certificate",
                                  QStringLiteral("v2g-pub-")}
                            : Row{"[ChargePointImpl] V2G-Certificate Signed. Begin certificate installation",
                                  "[CChargePointImpl] Can't install expired V2G Private Certificate",
                                  QStringLiteral("v2g-")};
        qInfo("%s", row.signedLine);
        // Also refuses a certificate that would already be due for renewal: with an OCPP period of
        // 180 it takes at least 181 days.
        if (CCertificatesManager::IsValidForInstallation(m_timeProvider, use, request.certificateChain)) {
            // Accepted means that the storage is queued, not that it has finished. Only the OCPP
            // certificate asks for a reconnect, which then waits for the storage.
            StartStoreJob(request.certificateChain, row.prefix, use == Ocpp);
            response.status = ocpp2_enum_decl::CertificateSignedStatusEnum::Accepted;
        } else {
            qWarning("%s", row.expiredLine);
        }
        // The signing ends whether or not the certificate was fit, so that the renewal check is
        // free to ask again.
        m_signing[use].messageId.clear();
        m_signing[use].acceptedMs = -1;
    } else {
        // A certificate of the second OCPP set is never asked for and has no place to go.
        qCritical("[ChargePointImpl] Reject CertificateSignedRequest. Can't install unknown certificate %s",
                  use == Ocpp20 ? "ChargingStationCertificate20" : "<?>");
    }
    proxy.Response(msgId, response, guaranteed());
    if (response.status == ocpp2_enum_decl::CertificateSignedStatusEnum::Rejected)
        RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::InvalidChargingStationCertificate),
                           true);
}

// Waits for the daemon in the calling thread while a root is stored, unlike the station's own
// certificates, which go through the pool. The tests go from the bus to the text, the parsing and
// the expiry, and each way out answers exactly once.
void CChargePointImpl::OnInstallCertificateRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                   const msg::InstallCertificateRequest& request)
{
    msg::InstallCertificateResponse response;
    const auto answerThenLog = [&](InstallStatus status, const char* line) {
        response.status = status;
        proxy.Response(msgId, response, guaranteed());
        qWarning("%s", line);
    };
    iCanDbusInterface coprocessor(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"), m_bus);
    // Failed says that the station could not store, Rejected that the certificate or its type is
    // not acceptable. The bus is tested first, so with the interface down the certificate is not
    // looked at.
    if (!coprocessor.isValid() || !m_bus.isConnected())
        return answerThenLog(InstallStatus::Failed, "[CChargePointImpl_InstCertReq] Failed To Install Certificate "
                                                    "Since iCan Interface is down");
    if (request.certificate.isEmpty())
        return answerThenLog(InstallStatus::Rejected,
                             "[CChargePointImpl_InstCertReq] Can not install Empty Certificate");
    const CCertificatesManager::X509Ptr certificate = CCertificatesManager::ReadPemCertificate(request.certificate);
    if (!certificate)
        return answerThenLog(InstallStatus::Rejected,
                             "[CChargePointImpl_InstCertReq] Reject InstallCertificateRequest for Invalid certificate");
    const QDateTime expiry = CCertificatesManager::NotAfter(certificate.get());
    if (!expiry.isValid() || expiry < QDateTime::currentDateTimeUtc())
        return answerThenLog(InstallStatus::Rejected,
                             "[CChargePointImpl_InstCertReq] Reject InstallCertificateRequest for expired certificate");

    const int kind = request.certificateType.number();
    using U = ocpp2_enum_decl::InstallCertificateUseEnum;
    if (kind == int(U::MORootCertificate) || kind == int(U::V2GRootCertificate)) {
        const bool mo = kind == int(U::MORootCertificate);
        const char* name = mo ? "MORootCertificate" : "V2GRootCertificate";
        qInfo("[CChargePointImpl_InstCertReq] Handling %s", name);
        const QString store = devicemodel::GetSecretFilePath(mo ? 86u : 85u);
        // MO roots belong to the V2GPUB set and V2G roots to V2GPE, the same pairing by which
        // OnGetInstalledCertificateIdsRequest reads them back.
        if (storeRoot(coprocessor, mo ? QStringLiteral("v2g-pub-") : QStringLiteral("v2g-"), store,
                      request.certificate)) {
            qInfo("[CChargePointImpl_InstCertReq] Successfully Stored %s", name);
            response.status = InstallStatus::Accepted;
        } else {
            qWarning("[CChargePointImpl_InstCertReq] Failed To Store %s", name);
            response.status = InstallStatus::Failed;
        }
    } else if (kind == int(U::CSMSRootCertificate)) {
        qInfo("[CChargePointImpl_InstCertReq] Handling CSMSRootCertificate");
        response.status = InstallCsmsRootCertificate(request.certificate);
        // The answer goes out on the link it was asked on, before the reconnect closes it.
        proxy.Response(msgId, response, guaranteed());
        ReconnectWhenIdle();
        return;
    } else {
        response.status = InstallStatus::Rejected;
        proxy.Response(msgId, response, guaranteed());
        qWarning("[CChargePointImpl_InstCertReq] Reject InstallCertificateRequest for %s",
                 qPrintable(request.certificateType.toString()));
        return;
    }
    proxy.Response(msgId, response, guaranteed());
}

// Takes one of three ways: no store yet, a store with the additional check off, and a store with
// it on. Only the last verifies the new root against the installed ones, keeps a backup and starts
// the trial. The caller has to have parsed pem successfully before.
type::InstallCertificateStatusEnum CChargePointImpl::InstallCsmsRootCertificate(const QString& pem)
{
    const CCertificatesManager::X509Ptr certificate = CCertificatesManager::ReadPemCertificate(pem);
    const QDateTime expiry = CCertificatesManager::NotAfter(certificate.get());
    if (CCertificatesManager::DaysUntil(m_timeProvider.getCurrentTime(), expiry) < kMinimumRootDays) {
        qWarning("[CChargePointImpl_InstCertReq] Cannot Install Root Certificate With Days < 180");
        return InstallStatus::Rejected;
    }
    iCanDbusInterface coprocessor(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"), m_bus);
    const QString store = RootCaPath();
    const QString prefix = OcppCertificatePrefix();
    const auto stored = [&](bool trial) {
        qInfo("[CChargePointImpl_InstCertReq] Successfully Stored CSMSRootCertificate");
        if (trial)
            StartAdditionalRootCertificateCheck();
        SetReconnectPending();
        return type::InstallCertificateStatusEnum(InstallStatus::Accepted);
    };
    const auto failed = [&] {
        qWarning("[CChargePointImpl_InstCertReq] Failed To Store CSMSRootCertificate");
        RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::InvalidCsmsCertificate), true);
        return type::InstallCertificateStatusEnum(InstallStatus::Failed);
    };
    // With no store there is nothing to verify against or to back up, so the root is taken without
    // the chain check even when that check is switched on.
    if (!QFileInfo::exists(store)) {
        qInfo("[CChargePointImpl_InstCertReq] No Root Certificate present. Entering bootstrap mode for root "
              "certificate installation.");
        qInfo("[CChargePointImpl_InstCertReq] Accepting new root certificate via OCPP InstallCertificateRequest "
              "(bootstrap).");
        if (!storeRoot(coprocessor, prefix, store, pem)) {
            qWarning("[CChargePointImpl_InstCertReq] Bootstrap root certificate installation failed: "
                     "storeRootCertificate failed");
            return InstallStatus::Failed;
        }
        qInfo("[CChargePointImpl_InstCertReq] Successfully installed new root certificate in bootstrap mode.");
        SetReconnectPending();
        return InstallStatus::Accepted;
    }
    if (!m_model.SecurityCtrlr.AdditionalRootCertificateCheck.Value())
        return storeRoot(coprocessor, prefix, store, pem) ? stored(false) : failed();
    qInfo("[CChargePointImpl_InstCertReq] Root Certificate present. Enforcing standard trust chain verification.");
    qInfo("[CChargePointImpl_InstCertReq] Additional Root Certificate Check Enabled");
    // Stops before the store is touched, so the roots in use stay as they were. A self-signed root
    // that the store does not hold fails, as it does not chain to an installed one.
    if (!CCertificatesManager::VerifyAgainstRootStore(pem, m_hub.GetSecretId(QStringLiteral("Root_CAFile")))) {
        qWarning("[CChargePointImpl_InstCertReq] AdditionalRootCertificate Check (Chain Verification) Failed");
        return InstallStatus::Rejected;
    }
    const QString backup = secret(m_hub.GetActiveConfigurationSlot() == 1
                                      ? "/media/persistence/secrets/ocpp/rootcert/x509_ca_store_tmp.pem"
                                      : "/media/persistence/secrets/ocpp-20/rootcert/x509_ca_store_tmp.pem");
    // The copy has to be made before storeRoot, which replaces the store. A backup still there is
    // kept: with root A installed, adding B saves A, and adding C while that backup exists leaves
    // A as the saved state.
    if (!QFileInfo::exists(backup))
        QFile::copy(store, backup);
    return storeRoot(coprocessor, prefix, store, pem) ? stored(true) : failed();
}

void CChargePointImpl::OnGetInstalledCertificateIdsRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                           const msg::GetInstalledCertificateIdsRequest& request)
{
    using G = ocpp2_enum_decl::GetCertificateIdUseEnum;
    msg::GetInstalledCertificateIdsResponse response;
    response.status = ocpp2_enum_decl::GetInstalledCertificateStatusEnum::NotFound;
    const QString v2gRoots = secret("/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem");
    for (const type::GetCertificateIdUseEnum& kind : request.certificateType) {
        // A fresh list for each kind, since CollectStoreHashData appends; otherwise the roots of
        // one kind would be reported again under the next.
        std::vector<type::CertificateHashData> hashes;
        switch (G(kind.number())) {
        case G::V2GRootCertificate: CCertificatesManager::CollectStoreHashData(v2gRoots, hashes); break;
        case G::MORootCertificate:
            CCertificatesManager::CollectStoreHashData(
                secret("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem"), hashes);
            break;
        case G::CSMSRootCertificate: CCertificatesManager::CollectStoreHashData(RootCaPath(), hashes); break;
        case G::V2GCertificateChain:
            // Each station certificate found gives a chain of its own, completed from the V2G
            // roots for both files; a missing file adds nothing. hashes stays empty here, as the
            // chains go into the response directly.
            for (const char* file : {"/media/persistence/secrets/V2GPE/v2g_x509.encr",
                                     "/media/persistence/secrets/V2GPUB/v2g_x509.encr"}) {
                type::CertificateHashDataChain chain;
                if (CCertificatesManager::CollectChainHashData(secret(file), kind, chain, v2gRoots))
                    response.certificateHashDataChain.push_back(std::move(chain));
            }
            break;
        case G::ManufacturerRootCertificate: break;
        }
        devicemodel::AppendCertificateHashDataChains(response, hashes, kind);
    }
    // One chain of any kind is enough for Accepted; a kind without certificates goes unmentioned,
    // and NotFound remains only when the whole list is empty.
    if (!response.certificateHashDataChain.empty())
        response.status = ocpp2_enum_decl::GetInstalledCertificateStatusEnum::Accepted;
    proxy.Response(msgId, response, guaranteed());
}
