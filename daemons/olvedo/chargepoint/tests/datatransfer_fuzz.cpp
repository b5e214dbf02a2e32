// CSMS DataTransfer requests of outside bytes ("vendorId\nmessageId\ndata", the extension in
// the first byte's low bits) through the charge point's routing and the readers of the dialect
// each reaches: nothing may crash, a routed payload is always an object, and a network profile
// read is one of slot 2 or 3 with a URL.

#include "requests/CertificateRules.h"
#include "requests/VendorConfigRules.h"

#include "messages/Iso15118Ext.h"
#include "types/ocpp/ChargingCurrentLimit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A broken rule ends in std::abort, which the fuzzer records as a crash together with the input
// that caused it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    namespace ext = ocpp::type::iso15118ext;
    namespace vxb = ocpp::type::vxbiso15118ext;
    // Without a first byte there is no extension to read, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    // The remainder keeps every byte usable: the character '1' is 49, and 49 % 4 gives extension
    // 1.
    const int extension = bytes[0] % 4;
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char*>(bytes + 1), int(size - 1))
                                  .split(QLatin1Char('\n'));
    ocpp::DataTransfer_Req req;
    // value() gives an empty string for a missing part, so input without any newline still makes a
    // request.
    req.vendorId = parts.value(0);
    req.messageId = parts.value(1);
    // Only the first two newlines separate fields; "v\nm\na\nb" keeps "a\nb" as its data.
    req.data = parts.mid(2).join(QLatin1Char('\n'));
    const cp16::RoutedDataTransfer routed = cp16::RouteDataTransfer(req, extension);
    const QJsonObject& payload = routed.payload;
    switch (routed.route) {
    case cp16::DataTransferRoute::Oca: {
        // Checked in both directions: a known id must have a text, and the unknown id must have
        // none.
        if (cp16::OcaMessageIdText(routed.ocaId).isEmpty() != (routed.ocaId == cp16::OcaUnknown))
            std::abort();
        // Every reader gets the same payload whatever the message id was, and the results are
        // ignored: they only have to survive foreign fields.
        ext::InstallCertificate_Req install;
        ext::InstallCertificate_Req::Deserialize(payload, install);
        ext::Get15118EVCertificate_Conf ev;
        ext::Get15118EVCertificate_Conf::Deserialize(payload, ev);
        ext::GetCertificateStatus_Conf ocsp;
        ext::GetCertificateStatus_Conf::Deserialize(payload, ocsp);
        ocpp::type::CertificateHashData hash;
        ocpp::type::CertificateHashData::Deserialize(payload.value(QStringLiteral("certificateHashData")), hash);
        int use = -1;
        ext::readInstallCertificateUse(payload.value(QStringLiteral("certificateType")), use);
        break;
    }
    case cp16::DataTransferRoute::Operator: {
        // This route may be taken for extension 1 alone.
        if (extension != 1)
            std::abort();
        vxb::TriggerMessage_Req trigger;
        vxb::TriggerMessage_Req::Deserialize(payload, trigger);
        vxb::CertificateSigned_Req signedReq;
        vxb::CertificateSigned_Req::Deserialize(payload, signedReq);
        vxb::InstallCertificate_Req install;
        vxb::InstallCertificate_Req::Deserialize(payload, install);
        break;
    }
    case cp16::DataTransferRoute::VendorConfig: {
        if (req.data.isEmpty() && !payload.isEmpty())
            std::abort();
        const int id = cp16::VendorMessageIdOf(req.messageId);
        // A recognised id must turn back into exactly the text received, so a loose match would be
        // caught.
        if (id != cp16::VendorUnknown && cp16::VendorMessageIdText(id) != req.messageId)
            std::abort();
        ocpp::type::NetworkConnectionProfileType profile;
        // The profile's fields are bound by the rule only when the reader reports success.
        if (cp16::ReadNetworkProfile(payload, profile)
            && (profile.ocppCsmsUrl.isEmpty() || (profile.configurationSlot != 2 && profile.configurationSlot != 3)))
            std::abort();
        ocpp::data::CChargingCurrentLimit limit;
        limit.DeserializeFromJsonObject(payload);
        break;
    }
    // Any other route must not hand on a payload.
    default:
        if (!payload.isEmpty())
            std::abort();
        break;
    }
    return 0;
}
