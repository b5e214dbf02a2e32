/* Supported-application-protocol handshake (schema set 0): records and coders. */
#ifndef NORROW_EXI_SAP_H
#define NORROW_EXI_SAP_H

#include "norrow/Exi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Equals the upper end of Priority, so a full list of 20 protocols can still give each one a
   priority of its own. */
#define EXI_SAP_MAX_APP_PROTOCOLS 20u
#define EXI_SAP_PROTOCOL_NAMESPACE_MAX 100u

/* The values are the schema indices that go on the wire in 2 bits, so they must not be renumbered.
   The pattern 3 names no response. */
typedef enum {
    EXI_SAP_RESPONSE_OK_SUCCESSFUL_NEGOTIATION = 0,
    EXI_SAP_RESPONSE_OK_SUCCESSFUL_NEGOTIATION_WITH_MINOR_DEVIATION = 1,
    EXI_SAP_RESPONSE_FAILED_NO_NEGOTIATION = 2
} Exi_SAP_responseCodeType;

/* anyURI of at most 100 characters, UTF-8 */
typedef Exi_StringType Exi_SAP_protocolNamespaceType;

typedef struct Exi_SAP_AppProtocolType
{
    struct Exi_SAP_AppProtocolType* NextAppProtocolPtr;
    Exi_SAP_protocolNamespaceType* ProtocolNamespace;
    uint32_t VersionNumberMajor;
    uint32_t VersionNumberMinor;
    /* EXI writes the offset from 1 in 5 bits: 1 becomes 0 and 20 becomes 19. 0 is out of range. */
    uint8_t Priority; /* 1..20 */
    /* A number chosen by the requester; the response names the selected protocol by repeating it. */
    uint8_t SchemaID;
} Exi_SAP_AppProtocolType;

typedef struct Exi_SAP_supportedAppProtocolReqType
{
    Exi_SAP_AppProtocolType* AppProtocol; /* 1..20 items linked through NextAppProtocolPtr */
} Exi_SAP_supportedAppProtocolReqType;

typedef struct Exi_SAP_supportedAppProtocolResType
{
    /* Kept as uint32_t because the size of a C enum is up to the compiler, while the responseCode
       coders take a uint32_t pointer. */
    uint32_t ResponseCode; /* Exi_SAP_responseCodeType */
    uint8_t SchemaID;
    /* 0 is a usable SchemaID, so a reply without one is marked here. */
    uint8_t SchemaIDFlag;
} Exi_SAP_supportedAppProtocolResType;

void Exi_Encode_SAP_supportedAppProtocolReq(Exi_EncodeWorkspaceType* ws,
                                            const Exi_SAP_supportedAppProtocolReqType* record);
void Exi_Encode_SAP_AppProtocol(Exi_EncodeWorkspaceType* ws, const Exi_SAP_AppProtocolType* record);
void Exi_Encode_SAP_protocolNamespace(Exi_EncodeWorkspaceType* ws, const Exi_SAP_protocolNamespaceType* record);
void Exi_Encode_SAP_supportedAppProtocolRes(Exi_EncodeWorkspaceType* ws,
                                            const Exi_SAP_supportedAppProtocolResType* record);
void Exi_Encode_SAP_responseCode(Exi_EncodeWorkspaceType* ws, const uint32_t* responseCode);
/* Has no record parameter: the message to write must be set in the workspace before the call. */
void Exi_Encode_SAP_SchemaRoot(Exi_EncodeWorkspaceType* ws);

void Exi_Decode_SchemaSet_SAP(Exi_DecodeWorkspaceType* ws);
void Exi_Decode_SAP_supportedAppProtocolReq(Exi_DecodeWorkspaceType* ws,
                                            Exi_SAP_supportedAppProtocolReqType** target);
void Exi_Decode_SAP_supportedAppProtocolRes(Exi_DecodeWorkspaceType* ws,
                                            Exi_SAP_supportedAppProtocolResType** target);
void Exi_Decode_SAP_AppProtocol(Exi_DecodeWorkspaceType* ws, Exi_SAP_AppProtocolType** target);
void Exi_Decode_SAP_protocolNamespace(Exi_DecodeWorkspaceType* ws, Exi_SAP_protocolNamespaceType** target);
void Exi_Decode_SAP_responseCode(Exi_DecodeWorkspaceType* ws, uint32_t* responseCode);

#ifdef __cplusplus
}
#endif

#endif
