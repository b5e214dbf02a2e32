#include "v2g/certs/cEVCertInstaller.h"

#include "v2g/certs/PLACertVerifier.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "norrow/Exi.h"
#include "norrow/ExiIso.h"

#include <QDateTime>
#include <QDebug>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t kWorkBufferSize = 20000;
constexpr std::uint16_t kMaxStream = 0xFFFF - 8;

// A decoded V2G message whose body is one of the two certificate responses.
struct DecodedResponse
{
    std::vector<std::uint64_t> storage = std::vector<std::uint64_t>(kWorkBufferSize / 8);
    Exi_ISO_V2G_MessageType* message = nullptr;
    Exi_ISO_CertificateInstallationResType* installation = nullptr;
    Exi_ISO_CertificateUpdateResType* update = nullptr;

    bool decode(const QByteArray& bytes)
    {
        if (bytes.isEmpty() || bytes.size() > kMaxStream)
            return false;
        Exi_DecodeWorkspaceType ws{};
        if (Exi_InitDecodeWorkspace(&ws, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    reinterpret_cast<std::uint8_t*>(storage.data()), std::uint16_t(bytes.size()),
                                    kWorkBufferSize, 0)
            != EXI_STATUS_OK)
            return false;
        ws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
        if (Exi_Decode(&ws) != EXI_STATUS_OK || ws.Storage.RootElementId != EXI_ISO_V2G_MESSAGE_ID)
            return false;
        message = reinterpret_cast<Exi_ISO_V2G_MessageType*>(ws.Storage.StoragePtr);
        if (!message || !message->Header || !message->Body || !message->Body->BodyElementFlag
            || !message->Body->BodyElement)
            return false;
        // Anything but the two responses would be read as one of them.
        if (message->Body->BodyElementElementId == EXI_ISO_CERTIFICATE_INSTALLATION_RES_ID)
            installation = static_cast<Exi_ISO_CertificateInstallationResType*>(message->Body->BodyElement);
        else if (message->Body->BodyElementElementId == EXI_ISO_CERTIFICATE_UPDATE_RES_ID)
            update = static_cast<Exi_ISO_CertificateUpdateResType*>(message->Body->BodyElement);
        return installation || update;
    }
    Exi_ISO_responseCodeType& responseCode() { return installation ? installation->ResponseCode : update->ResponseCode; }
    Exi_ISO_EMAIDType* eMAID() { return installation ? installation->eMAID : update->eMAID; }
};

std::uint64_t sessionNumber(const Exi_ISO_sessionIDType* id)
{
    std::uint64_t value = 0;
    for (int i = 0; id && id->Buffer && i < id->Length && i < 8; ++i)
        value = (value << 8) | id->Buffer[i];
    return value;
}

QByteArray encodeMessage(const void* record, int capacity)
{
    QByteArray buffer(capacity, '\0');
    Exi_EncodeWorkspaceType ws{};
    if (Exi_InitEncodeWorkspace(&ws, record, reinterpret_cast<std::uint8_t*>(buffer.data()), std::uint16_t(capacity), 0)
        != EXI_STATUS_OK)
        return QByteArray();
    ws.RootElementId = EXI_ISO_V2G_MESSAGE_ID;
    if (Exi_Encode(&ws) != EXI_STATUS_OK || Exi_FinalizeExiStream(&ws) != EXI_STATUS_OK)
        return QByteArray();
    buffer.truncate(int(ws.EncodedLength));
    return buffer;
}

// Placeholder content of the built-in responses: sent only with a failing code.
QByteArray makeBuiltIn(bool isUpdate)
{
    static std::uint8_t der[64] = {0x30, 0x3E};
    static std::uint8_t key[48] = {};
    static std::uint8_t dh[65] = {0x04};
    static std::uint8_t emaid[] = "DEVLMC000000000";
    static std::uint8_t session[8] = {};
    static std::uint8_t ids[4][3] = {{'i', 'd', '1'}, {'i', 'd', '2'}, {'i', 'd', '3'}, {'i', 'd', '4'}};
    Exi_StringType id1{3, ids[0]}, id2{3, ids[1]}, id3{3, ids[2]}, id4{3, ids[3]};
    Exi_ISO_certificateType certificate{sizeof der, der, nullptr};
    Exi_ISO_CertificateChainType provisioning{nullptr, &certificate, nullptr, 0, 0};
    Exi_ISO_CertificateChainType contract{&id1, &certificate, nullptr, 1, 0};
    Exi_ISO_ContractSignatureEncryptedPrivateKeyType privateKey{&id2, sizeof key, key};
    Exi_ISO_DiffieHellmanPublickeyType publicKey{&id3, sizeof dh, dh};
    Exi_ISO_EMAIDType eMAID{&id4, 15, emaid};
    Exi_ISO_CertificateInstallationResType installation{4, &provisioning, &contract, &privateKey, &publicKey, &eMAID};
    Exi_ISO_CertificateUpdateResType update{4, &provisioning, &contract, &privateKey, &publicKey, &eMAID, -1, 1};
    Exi_ISO_sessionIDType sessionId{8, session};
    Exi_ISO_MessageHeaderType header{&sessionId, nullptr, nullptr, 0, 0};
    Exi_ISO_BodyType body{isUpdate ? static_cast<void*>(&update) : static_cast<void*>(&installation),
                          std::uint16_t(isUpdate ? EXI_ISO_CERTIFICATE_UPDATE_RES_ID : EXI_ISO_CERTIFICATE_INSTALLATION_RES_ID),
                          1};
    Exi_ISO_V2G_MessageType message{&header, &body};
    return encodeMessage(&message, 4096);
}

} // namespace

const QByteArray& cEVCertInstaller::builtInResponse(bool isUpdate)
{
    static const QByteArray installation = makeBuiltIn(false);
    static const QByteArray update = makeBuiltIn(true);
    return isUpdate ? update : installation;
}

cEVCertInstaller::cEVCertInstaller(QObject* parent) : QObject(parent) {}

cEVCertInstaller::~cEVCertInstaller()
{
    dropTimer();
}

bool cEVCertInstaller::init(iDatabase* store)
{
    m_store = store;
    connect(store, &iDatabase::sigUpdatedDatabaseData, this, &cEVCertInstaller::onDBChanged);
    reset();
    return true;
}

void cEVCertInstaller::dropTimer()
{
    if (m_responseTimer) {
        m_responseTimer->stop();
        m_responseTimer->deleteLater();
    }
    m_responseTimer = nullptr;
}

bool cEVCertInstaller::isWaitingForResponse() const
{
    return m_responseTimer && m_responseTimer->isActive();
}

void cEVCertInstaller::reset()
{
    dropTimer();
    setStatus(OCPP_IDLE);
    setResponse(QStringLiteral("INVALID"));
    if (m_store)
        m_store->setContractCertificateResFromOCPP(QStringLiteral("INVALID"));
    setRequestPcid(QString());
    setRequestSessionId(0);
    setRequestIsUpdate(false);
}

bool cEVCertInstaller::readPcid(const std::uint8_t* exi, std::uint16_t length, QString& pcid)
{
    std::vector<std::uint64_t> storage(kWorkBufferSize / 8);
    Exi_DecodeWorkspaceType ws{};
    if (!exi || length == 0
        || Exi_InitDecodeWorkspace(&ws, exi, reinterpret_cast<std::uint8_t*>(storage.data()), length, kWorkBufferSize, 0)
            != EXI_STATUS_OK)
        return false;
    ws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
    if (Exi_Decode(&ws) != EXI_STATUS_OK || ws.Storage.RootElementId != EXI_ISO_V2G_MESSAGE_ID)
        return false;
    const auto* message = reinterpret_cast<const Exi_ISO_V2G_MessageType*>(ws.Storage.StoragePtr);
    if (!message || !message->Body || !message->Body->BodyElement
        || message->Body->BodyElementElementId != EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID)
        return false;
    const auto* request = static_cast<const Exi_ISO_CertificateInstallationReqType*>(message->Body->BodyElement);
    const Exi_ISO_certificateType* der = request->OEMProvisioningCert;
    X509* certificate = nullptr;
    if (der && der->Buffer && der->Length > 0) {
        const unsigned char* p = der->Buffer;
        certificate = d2i_X509(nullptr, &p, der->Length);
    }
    std::string cn;
    X509_NAME* subject = certificate ? X509_get_subject_name(certificate) : nullptr;
    const int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    opensslhelpers::nameEntryText(subject, NID_commonName, cn);
    X509_free(certificate);
    ERR_clear_error();
    if (index < 0) {
        qWarning("[cEVCertInstaller] ERROR: No Common Name found in the certificate.");
        return false;
    }
    pcid = QString::fromStdString(cn);
    return true;
}

void cEVCertInstaller::sendRequest(std::uint64_t sessionId, const std::uint8_t* exi, std::uint16_t length,
                                   const QString& schemaVersion, const QString& pcid, bool isUpdate)
{
    const QString base64 = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(exi), length).toBase64());
    qInfo().noquote() << "[cEVCertInstaller] OCCP's Request for EV Certificate install/update received at"
                      << QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'"));
    if (m_store)
        m_store->EVContractCertificateRequest(isUpdate, schemaVersion, base64, sessionId);
    dropTimer();
    m_responseTimer = V2G::TimerFactory::instance()->create(QStringLiteral("EVCertResponseTimer"), this);
    m_responseTimer->setSingleShot(true);
    m_responseTimer->setInterval(kResponseTimeoutMs);
    connect(m_responseTimer, &libCommon::ITimer::timeout, this, &cEVCertInstaller::onTimeoutWaitingForOCPPResponse);
    m_responseTimer->start();
    setStatus(OCPP_ONGOING);
    setRequestPcid(pcid);
    setRequestSessionId(sessionId);
    setRequestIsUpdate(isUpdate);
}

void cEVCertInstaller::onDBChanged(int prop)
{
    if (prop != iDatabase::UPID_ContractCertificateResFromOCPP)
        return;
    const OCPPEVCertResStatus current = status();
    if (current == OCPP_ONGOING && isWaitingForResponse()) {
        qInfo("[cEVCertInstaller] UPID_ContractCertificateResFromOCPP event, OCPP_ONGOING");
        dropTimer();
        setResponse(m_store ? m_store->getContractCertificateResFromOCPP() : QString());
        setStatus(OCPP_DONE);
    } else if (current == OCPP_ONGOING || current == OCPP_DONE) {
        setStatus(OCPP_ERROR);
        qWarning("[cEVCertInstaller] ERROR: Delayed or unexpected OCPP's EV Contract Installation Response from "
                 "backend.");
    }
}

void cEVCertInstaller::onTimeoutWaitingForOCPPResponse()
{
    if (status() == OCPP_ONGOING) {
        setStatus(OCPP_ERROR);
        qWarning("[cEVCertInstaller] WARNING: Waiting for OCPP's EV Contract Installation Response timed out");
    }
}

OCPPEVCertResStatus cEVCertInstaller::checkResponseStatus(const QString& pcid, bool isUpdate)
{
    switch (status()) {
    case OCPP_IDLE:
        return OCPP_IDLE;
    case OCPP_ONGOING:
        if (isWaitingForResponse()) {
            qInfo("[cEVCertInstaller] Waiting for OCPP's EV Certificate Installation Response...");
            return OCPP_ONGOING;
        }
        qCritical("[cEVCertInstaller] ERROR: OCPP's EV Certificate Installation Response timed out");
        return OCPP_ERROR;
    case OCPP_DONE: {
        if (response().isEmpty()) {
            qCritical("[cEVCertInstaller] ERROR: No valid OCPP's EV Certificate Installation Response");
            return OCPP_ERROR;
        }
        const QString requested = requestPcid();
        if (pcid != requested) {
            qCritical().noquote() << "[cEVCertInstaller] ERROR: The current PCID (" << pcid
                                  << ") does not match with the one in OCPP's EV Contract Installation Request("
                                  << requested << ").";
            return OCPP_ERROR;
        }
        const bool requestedUpdate = requestIsUpdate();
        if (isUpdate != requestedUpdate) {
            qCritical().noquote() << "[cEVCertInstaller] ERROR: Previous request was an"
                                  << (requestedUpdate ? "update" : "install") << " and currently an"
                                  << (isUpdate ? "update" : "install") << " is requested.";
            return OCPP_ERROR;
        }
        qInfo().noquote() << "[cEVCertInstaller] OCPP's Certificate Installation Response available for EV with PCID:"
                          << pcid;
        return OCPP_DONE;
    }
    case OCPP_ERROR:
        qCritical("[cEVCertInstaller] ERROR: OCPP's EV Contract Installation response from backend failed");
        return OCPP_ERROR;
    }
    qCritical("[cEVCertInstaller] ERROR: OCPP's EV Contract Installation status unknown!");
    return OCPP_ERROR;
}

int cEVCertInstaller::buildResponse(std::uint64_t currentSessionId, bool isUpdate, QByteArray& exi,
                                    std::uint16_t& length, bool fromOcpp, int responseCode)
{
    const QByteArray source = fromOcpp ? QByteArray::fromBase64(response().toLatin1()) : builtInResponse(isUpdate);
    auto decoded = std::make_unique<DecodedResponse>();
    if (!decoded->decode(source))
        return responseCode;
    int result = responseCode;
    if (!fromOcpp) {
        decoded->responseCode() = Exi_ISO_responseCodeType(responseCode);
        if (decoded->update) {
            decoded->update->RetryCounter = -1;
            decoded->update->RetryCounterFlag = 1;
        }
    } else {
        result = int(decoded->responseCode());
    }
    std::uint8_t sessionBytes[8];
    Exi_ISO_sessionIDType newSession{8, sessionBytes};
    const std::uint64_t carried = sessionNumber(decoded->message->Header->SessionID);
    if (!fromOcpp || carried == requestSessionId()) {
        if (carried != currentSessionId) {
            for (int i = 0; i < 8; ++i)
                sessionBytes[i] = std::uint8_t(currentSessionId >> (56 - 8 * i));
            decoded->message->Header->SessionID = &newSession;
            qInfo() << "[cEVCertInstaller] Adjusted Session ID in Response to" << currentSessionId;
        }
    } else if (result == 0) {
        qWarning("[cEVCertInstaller] Session ID from the Request does not matches with the one of the Response");
        result = 7;
    }
    const Exi_ISO_EMAIDType* eMAID = decoded->eMAID();
    qInfo().noquote() << "[cEVCertInstaller] E-Mobility Account Identifier (eMAID):"
                      << (eMAID && eMAID->Buffer ? QString::fromUtf8(reinterpret_cast<const char*>(eMAID->Buffer),
                                                                     eMAID->Length)
                                                 : QString());
    logResponseCode(result, isUpdate);
    const QByteArray encoded = encodeMessage(decoded->message, source.size() + 8);
    if (!encoded.isEmpty()) {
        exi = encoded;
        length = std::uint16_t(encoded.size());
    }
    return result;
}

void cEVCertInstaller::logResponseCode(int code, bool isUpdate)
{
    const char* what = isUpdate ? "Update" : "Installation";
    switch (code) {
    case 0:
        if (isUpdate)
            qInfo("[cEVCertInstaller] 'OK' -> The processing of the Certificate Update Request was successful");
        else
            qInfo("[cEVCertInstaller] 'OK' -> Certificate Installation Request was successful");
        return;
    case 4:
        if (isUpdate)
            qCritical("[cEVCertInstaller] ERROR: 'FAILED' -> The processing of the Certificate Update Request was not "
                      "successful");
        else
            qCritical("[cEVCertInstaller] ERROR: 'FAILED' -> Certificate Installation Request was not successful");
        return;
    case 5:
        qCritical("[cEVCertInstaller] ERROR: 'FAILED_SequenceError' -> Unexpected Certificate %s Request message", what);
        return;
    case 7:
        qWarning("[cEVCertInstaller] WARNING: 'FAILED_UnknownSession' -> the SessionID of the Certificate %s Request "
                 "does not match with the one in the backend's Certificate %s Response",
                 what, what);
        return;
    case 10:
        if (isUpdate)
            qCritical("[cEVCertInstaller] ERROR: 'FAILED_CertificateExpired' -> The Contract Certificate contained in "
                      "the Certificate Update Request message is not valid");
        else
            qCritical("[cEVCertInstaller] ERROR: 'FAILED_CertificateExpired' -> The OEM Provisioning Certificate "
                      "contained in the Certificate Installation Request message is not valid");
        return;
    case 12:
        if (isUpdate)
            qCritical("[cEVCertInstaller] ERROR: 'FAILED_NoCertificateAvailable' -> No updated certificate available in "
                      "OCPP backend");
        else
            qCritical("[cEVCertInstaller] ERROR: 'FAILED_NoCertificateAvailable' -> No new certificate available in "
                      "OCPP backend");
        return;
    case 13:
        if (isUpdate) {
            qCritical("[cEVCertInstaller] ERROR: 'FAILED_CertChainError' The ContractSignatureCertChain contained in "
                      "the Certificate Update Request message is not valid");
            return;
        }
        break;
    case 15:
        if (isUpdate) {
            qCritical("[cEVCertInstaller] ERROR: 'FAILED_ContractCanceled' -> The EMAID provided by EVCC during "
                      "Certificate Update Request is not accepted by secondary actor");
            return;
        }
        break;
    default:
        break;
    }
    qCritical("[cEVCertInstaller] ERROR: Unknown/Unexpected Response Code received in Certificate %s Response!", what);
}
