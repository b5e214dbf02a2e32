// Supported-application-protocol schema (urn:iso:15118:2:2010:AppProtocol) and its coders.

#include "bitstream/Bits.h"
#include "grammar/Describe.h"
#include "grammar/Engine.h"
#include "norrow/ExiBitStream.h"
#include "norrow/ExiSap.h"
#include "norrow/ExiSchemas.h"

namespace norrow::sap {

using namespace describe;

// Identifies the element in status reports and in the type descriptions. Values count up from 20
// to 25, so an entry inserted in the middle renumbers those after it.
enum Sid : uint8_t {
    kSidRequest = 20,
    kSidAppProtocol,
    kSidNamespace,
    kSidResponse,
    kSidResponseCode,
    kSidRoot,
};

// Table order is the order of the members in the schema, and the steps of kAppProtocol are derived
// from it. Priority runs from 1 to 20, and its 20 values need 5 bits because 4 hold only 16;
// SchemaID fills its 8 bits with 0 to 255.
constexpr Particle kAppProtocolParticles[] = {
    leaf("ProtocolNamespace", Kind::String, offsetof(Exi_SAP_AppProtocolType, ProtocolNamespace), kNoField,
         EXI_SAP_PROTOCOL_NAMESPACE_MAX),
    value("VersionNumberMajor", Kind::UInt32, offsetof(Exi_SAP_AppProtocolType, VersionNumberMajor)),
    value("VersionNumberMinor", Kind::UInt32, offsetof(Exi_SAP_AppProtocolType, VersionNumberMinor)),
    bounded("SchemaID", offsetof(Exi_SAP_AppProtocolType, SchemaID), kNoField, 8, 0, 255),
    bounded("Priority", offsetof(Exi_SAP_AppProtocolType, Priority), kNoField, 5, 1, 20),
};
// Has a next field because its records are chained in a request, and no element id because it is
// not one of the global elements in kRoots.
const Type kAppProtocol{"AppProtocol",
                        kAppProtocolParticles,
                        countOf(kAppProtocolParticles),
                        0,
                        sizeof(Exi_SAP_AppProtocolType),
                        offsetof(Exi_SAP_AppProtocolType, NextAppProtocolPtr),
                        EXI_NO_ELEMENT,
                        kSidAppProtocol,
                        steps<kAppProtocolParticles>()};

// The AppProtocol field holds the head of a chain that continues through NextAppProtocolPtr.
constexpr Particle kRequestParticles[] = {
    list("AppProtocol", &kAppProtocol, offsetof(Exi_SAP_supportedAppProtocolReqType, AppProtocol), 1,
         EXI_SAP_MAX_APP_PROTOCOLS, EXI_SAP_MAX_APP_PROTOCOLS),
};
const Type kRequest{"supportedAppProtocolReq",
                    kRequestParticles,
                    countOf(kRequestParticles),
                    0,
                    sizeof(Exi_SAP_supportedAppProtocolReqType),
                    kNoField,
                    EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID,
                    kSidRequest,
                    steps<kRequestParticles>()};

// Three response codes take 2 bits, which leaves one bit pattern without a meaning. SchemaID is
// optional here and so names a presence flag, while the SchemaID of AppProtocol passes kNoField.
constexpr Particle kResponseParticles[] = {
    enumeration("ResponseCode", offsetof(Exi_SAP_supportedAppProtocolResType, ResponseCode), kNoField, 2, 3),
    bounded("SchemaID", offsetof(Exi_SAP_supportedAppProtocolResType, SchemaID),
            offsetof(Exi_SAP_supportedAppProtocolResType, SchemaIDFlag), 8, 0, 255),
};
const Type kResponse{"supportedAppProtocolRes",
                     kResponseParticles,
                     countOf(kResponseParticles),
                     0,
                     sizeof(Exi_SAP_supportedAppProtocolResType),
                     kNoField,
                     EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID,
                     kSidResponse,
                     steps<kResponseParticles>()};

// Document grammar: the two global elements in name order.
const RootElement kRoots[] = {
    {"supportedAppProtocolReq", EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, 0, &kRequest},
    {"supportedAppProtocolRes", EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, 1, &kResponse},
};

} // namespace norrow::sap

namespace norrow {
// There is no fragment table, so a fragment lookup by name in this set finds no root.
const SchemaSet kSapSchema{"SAP", 2, sap::kRoots, 2, 0, 0, nullptr, 0};
}

using namespace norrow;

extern "C" {

// Encodes the element from its description alone. No root code is passed along, unlike in
// Exi_Encode_SAP_SchemaRoot, which starts a whole document.
void Exi_Encode_SAP_supportedAppProtocolReq(Exi_EncodeWorkspaceType* ws, const Exi_SAP_supportedAppProtocolReqType* record)
{
    encodeElement(ws, sap::kRequest, record);
}

void Exi_Encode_SAP_AppProtocol(Exi_EncodeWorkspaceType* ws, const Exi_SAP_AppProtocolType* record)
{
    encodeElement(ws, sap::kAppProtocol, record);
}

void Exi_Encode_SAP_protocolNamespace(Exi_EncodeWorkspaceType* ws, const Exi_SAP_protocolNamespaceType* record)
{
    // An earlier failure stays in StatusCode and turns this call into a no-op, so a caller can
    // chain encoders and check the status once at the end.
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (record == nullptr) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, sap::kSidNamespace,
                                   EXI_E_PARAM_POINTER);
        return;
    }
    // A one-bit event code of 0 announces the characters and has to precede the string.
    bits::writeBits(ws, 0, 1);
    encodeString(ws, record, EXI_SAP_PROTOCOL_NAMESPACE_MAX, sap::kSidNamespace);
}

void Exi_Encode_SAP_supportedAppProtocolRes(Exi_EncodeWorkspaceType* ws, const Exi_SAP_supportedAppProtocolResType* record)
{
    encodeElement(ws, sap::kResponse, record);
}

void Exi_Encode_SAP_responseCode(Exi_EncodeWorkspaceType* ws, const uint32_t* responseCode)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (responseCode == nullptr) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, sap::kSidResponseCode,
                                   EXI_E_PARAM_POINTER);
        return;
    }
    bits::writeBits(ws, 0, 1);
    // The range test comes before the two value bits, as 3 would fit them without being a valid
    // code. The event bit is already written by then, so the output is unusable after this
    // failure.
    if (*responseCode > EXI_SAP_RESPONSE_FAILED_NO_NEGOTIATION) {
        bits::fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
        return;
    }
    bits::writeBits(ws, *responseCode, 2);
}

// Picks the description by RootElementId and reads InputData as a record of that type, so the
// caller must set both to match. An id above the response's is reported as an invalid parameter; a
// lower one that is not in kRoots ends as an unexpected event.
void Exi_Encode_SAP_SchemaRoot(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (ws->RootElementId > EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, sap::kSidRoot,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    const RootElement* root = findRoot(kSapSchema, ws->RootElementId, false);
    if (root == nullptr) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    // The code goes out in documentBits bits, 0 for the request and 1 for the response, the same
    // width the decoder reads.
    encodeRooted(ws, *root->type, ws->InputData, root->code, kSapSchema.documentBits);
}

void Exi_Decode_SchemaSet_SAP(Exi_DecodeWorkspaceType* ws)
{
    // checkSchemaSet stands last so that it is not reached with a null or already failed
    // workspace.
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK || !checkSchemaSet(ws, sap::kSidRoot))
        return;
    const uint32_t code = bits::readN(ws, kSapSchema.documentBits);
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    // The code indexes kRoots directly, so entries must stay at the position equal to their code,
    // and a new root needs this bound raised. The field is wide enough for larger codes, which are
    // refused here.
    if (code >= 2) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    decodeRoot(ws, *sap::kRoots[code].type, sap::kRoots[code].elementId);
}

// The cast lets the generic decoder store the record's address through an untyped pointer.
void Exi_Decode_SAP_supportedAppProtocolReq(Exi_DecodeWorkspaceType* ws, Exi_SAP_supportedAppProtocolReqType** target)
{
    decodeElement(ws, sap::kRequest, reinterpret_cast<void**>(target));
}

void Exi_Decode_SAP_supportedAppProtocolRes(Exi_DecodeWorkspaceType* ws, Exi_SAP_supportedAppProtocolResType** target)
{
    decodeElement(ws, sap::kResponse, reinterpret_cast<void**>(target));
}

void Exi_Decode_SAP_AppProtocol(Exi_DecodeWorkspaceType* ws, Exi_SAP_AppProtocolType** target)
{
    decodeElement(ws, sap::kAppProtocol, reinterpret_cast<void**>(target));
}

// Reads the characters event before allocating, so a wrong event takes no storage. *target is
// written only once the string has been decoded; on failure it keeps its earlier value.
void Exi_Decode_SAP_protocolNamespace(Exi_DecodeWorkspaceType* ws, Exi_SAP_protocolNamespaceType** target)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (target == nullptr) {
        Exi_VBSDecodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, sap::kSidNamespace,
                                   EXI_E_PARAM_POINTER);
        return;
    }
    if (!decodeCharacters(ws, false))
        return;
    auto* value = static_cast<Exi_StringType*>(Exi_VBSDecodeCheckAndAllocateBuffer(ws, sizeof(Exi_StringType), 1));
    if (value != nullptr && decodeString(ws, value, EXI_SAP_PROTOCOL_NAMESPACE_MAX) != nullptr)
        *target = value;
}

void Exi_Decode_SAP_responseCode(Exi_DecodeWorkspaceType* ws, uint32_t* responseCode)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (responseCode == nullptr) {
        Exi_VBSDecodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, sap::kSidResponseCode,
                                   EXI_E_PARAM_POINTER);
        return;
    }
    // Counterpart of the single 0 bit the encoder writes before the value.
    if (bits::readN(ws, 1) != 0) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    const uint32_t code = bits::readN(ws, 2);
    // The status is tested before code is judged, since a failed read gives no usable value.
    // *responseCode is assigned only after both checks pass.
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    if (code > EXI_SAP_RESPONSE_FAILED_NO_NEGOTIATION) {
        bits::fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
        return;
    }
    *responseCode = code;
}

} // extern "C"
