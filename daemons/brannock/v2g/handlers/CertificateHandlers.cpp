// Certificate requests: the stack hands over the request's bytes and the handler sends the
// whole response itself.

#include "v2g/handlers/MessageHandlers.h"

#include "v2g/certs/cEVCertInstaller.h"

#include "halvard/VV2GTPEntity.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

namespace V2G {

namespace {
constexpr int kFailed = 4;
constexpr int kFailedSequenceError = 5;
constexpr int kBackendWaits = 5;
constexpr int kBackendWaitMs = 900;
} // namespace

bool MessageHandlers::sendCertificateResponse(VV2GTPEntity& e, std::uint64_t sid, bool isUpdate, bool fromOcpp,
                                              int code, int& carried)
{
    QByteArray bytes;
    std::uint16_t length = 0;
    carried = h.installer().buildResponse(sid, isUpdate, bytes, length, fromOcpp, code);
    if (length == 0 || bytes.isEmpty()) {
        // Nothing could be built: the vehicle still gets a FAILED answer instead of silence.
        bytes = cEVCertInstaller::builtInResponse(isUpdate);
        length = std::uint16_t(bytes.size());
        carried = kFailed;
    }
    return e.SendCertificateResMsg(reinterpret_cast<std::uint8_t*>(bytes.data()), length);
}

void MessageHandlers::certificateInstallation(VV2GTPEntity& e, std::uint64_t sid, const std::uint8_t* exi,
                                              int length)
{
    cEVCertInstaller& installer = h.installer();
    const std::uint16_t size = std::uint16_t(std::max(0, std::min(length, 0xFFFF)));
    QString pcid;
    installer.readPcid(exi, size, pcid);
    qInfo().noquote() << "Provisioning Certificate ID:" << pcid;
    // The reason follows the prefix as it stands, without the stream's own separator.
    auto failure = [this](const char* reason) {
        qCritical().nospace() << "[SCC] ERROR: " << reason;
        h.setProtocolFinished();
    };

    OCPPEVCertResStatus status = installer.checkResponseStatus(pcid, false);
    if (status == OCPP_IDLE) {
        installer.sendRequest(sid, exi, size, QString::fromStdString(e.GetSchemaNamespace()), pcid, false);
        status = installer.checkResponseStatus(pcid, false);
    }
    int carried = 0;
    if (status == OCPP_ONGOING) {
        for (int wait = 0; wait < kBackendWaits && status == OCPP_ONGOING; ++wait) {
            qInfo() << "[SCC] Waiting for OCPP's response to EV's Contract Certificate Installation Request...";
            h.sleepMs(kBackendWaitMs);
            h.processEvents();
            status = installer.checkResponseStatus(pcid, false);
        }
        if (status == OCPP_ONGOING) {
            sendCertificateResponse(e, sid, false, false, kFailed, carried);
            failure("ISO15118-2 Certificate Installation Response timeout reached out");
            // A later answer stays with the installer for the vehicle's next request.
            h.checkSessionId(sid, true);
            return;
        }
    }
    if (status == OCPP_DONE) {
        sendCertificateResponse(e, sid, false, true, kFailedSequenceError, carried);
        if (carried != 0)
            failure("Install Certificate Response unsucessful");
    } else {
        sendCertificateResponse(e, sid, false, false, kFailed, carried);
        failure("Install Certificate Response was not received from Backend");
    }
    installer.reset();
    h.checkSessionId(sid, true);
}

void MessageHandlers::certificateUpdate(VV2GTPEntity& e, std::uint64_t sid)
{
    qCWarning(svc) << "[SCC] ERROR: CertificateupdateReq not supported!!";
    int carried = 0;
    if (!sendCertificateResponse(e, sid, true, false, kFailedSequenceError, carried))
        e.SCC_SetResponseCode(sid, "FAILED", true);
    h.raiseSessionError(sid, 15);
    h.checkSessionId(sid, true);
}

} // namespace V2G
