/* EXI codec interface: workspaces, status codes, schema sets, element ids and the
 * exported entry points. Plain C linkage; no heap, no threads, no global mutable state. */
#ifndef NORROW_EXI_H
#define NORROW_EXI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t Exi_ReturnType;

/* Status codes: the first one set stays for the rest of a run. */
#define EXI_STATUS_OK 0u
#define EXI_STATUS_FAILED 1u
#define EXI_STATUS_INVALID_HEADER 16u
#define EXI_STATUS_END_OF_STREAM 17u
#define EXI_STATUS_VALUE_TOO_LARGE 18u
#define EXI_STATUS_LOCAL_VALUE_HIT 20u
#define EXI_STATUS_GLOBAL_VALUE_HIT 21u
#define EXI_STATUS_UNEXPECTED_EVENT 22u
#define EXI_STATUS_STORAGE_FULL 23u
#define EXI_STATUS_UNSUPPORTED 24u
#define EXI_STATUS_LIST_TOO_LONG 25u
#define EXI_STATUS_ENUM_OUT_OF_RANGE 26u
#define EXI_STATUS_CHOICE_INVALID 28u
#define EXI_STATUS_UNSUPPORTED_FRAGMENT 30u
#define EXI_STATUS_INVALID_ARGUMENT 31u

/* Schema sets (decode workspace SchemaSetId, Exi_EncodeFragment argument). */
#define EXI_SCHEMA_SET_SAP 0u
#define EXI_SCHEMA_SET_XMLSIG 1u
#define EXI_SCHEMA_SET_ISO 3u
#define EXI_SCHEMA_SET_NONE 5u
#define EXI_SCHEMA_SET_COUNT 5u

/* Element ids: 813 is "no element", 812 and 811 mark generic content. */
#define EXI_NO_ELEMENT 813u
#define EXI_GENERIC_NAME 812u
#define EXI_GENERIC_CHILD 811u
#define EXI_MAX_ELEMENT_ID 812u

#define EXI_ISO_V2G_MESSAGE_ID 110u
#define EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID 252u
#define EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID 253u
#define EXI_XMLSIG_CANONICALIZATION_METHOD_ID 254u
#define EXI_XMLSIG_DSA_KEY_VALUE_ID 255u
#define EXI_XMLSIG_DIGEST_METHOD_ID 256u
#define EXI_XMLSIG_DIGEST_VALUE_ID 257u
#define EXI_XMLSIG_KEY_INFO_ID 258u
#define EXI_XMLSIG_KEY_NAME_ID 259u
#define EXI_XMLSIG_KEY_VALUE_ID 260u
#define EXI_XMLSIG_MANIFEST_ID 261u
#define EXI_XMLSIG_MGMT_DATA_ID 262u
#define EXI_XMLSIG_OBJECT_ID 263u
#define EXI_XMLSIG_PGP_DATA_ID 264u
#define EXI_XMLSIG_RSA_KEY_VALUE_ID 265u
#define EXI_XMLSIG_REFERENCE_ID 266u
#define EXI_XMLSIG_RETRIEVAL_METHOD_ID 267u
#define EXI_XMLSIG_SPKI_DATA_ID 268u
#define EXI_XMLSIG_SIGNATURE_METHOD_ID 269u
#define EXI_XMLSIG_SIGNATURE_PROPERTIES_ID 270u
#define EXI_XMLSIG_SIGNATURE_PROPERTY_ID 271u
#define EXI_XMLSIG_SIGNATURE_ID 272u
#define EXI_XMLSIG_SIGNATURE_VALUE_ID 273u
#define EXI_XMLSIG_SIGNED_INFO_ID 274u
#define EXI_XMLSIG_TRANSFORM_ID 275u
#define EXI_XMLSIG_TRANSFORMS_ID 276u
#define EXI_XMLSIG_X509_DATA_ID 277u

/* Development-error reports: module, instances and service ids. */
#define EXI_MODULE_ID 255u
#define EXI_INSTANCE_INTERFACE 107u
#define EXI_INSTANCE_ENCODER 108u
#define EXI_INSTANCE_DECODER 109u
#define EXI_E_PARAM_POINTER 2u
#define EXI_E_INVALID_PARAM 3u
#define EXI_SID_INIT_DECODE_WORKSPACE 3u
#define EXI_SID_INIT_ENCODE_WORKSPACE 4u
#define EXI_SID_FINALIZE_OR_DECODE 5u
#define EXI_SID_ENCODE 6u
#define EXI_SID_BITSTREAM 9u
#define EXI_SID_ENCODE_FRAGMENT 10u

/* Modes of setting a status. */
#define EXI_STATUS_SET_STORE 0u
#define EXI_STATUS_SET_REPORT 1u
#define EXI_STATUS_SET_REPORT_FIRST 2u

/* A string value as UTF-8 (Length in bytes) or a byte sequence. Decoded values lie in the
 * decode storage at their actual length; for encoding Buffer points to the caller's bytes. */
typedef struct Exi_StringType
{
    uint16_t Length;
    uint8_t* Buffer;
} Exi_StringType;

typedef Exi_StringType Exi_BinaryType;

/* Big integer: significant byte count (1..20), sign (1 = negative) and the magnitude,
 * most significant first and right-aligned in Value (Value[19] is the least significant). */
#define EXI_BIGINT_BYTES 20u
typedef struct Exi_BigIntType
{
    uint16_t Length;
    uint8_t Sign;
    uint8_t Value[EXI_BIGINT_BYTES];
} Exi_BigIntType;

/* Record of an unexpected element read while skipping: referenced by no decoded record. */
typedef struct Exi_GenericElementType
{
    uint16_t Kind;        /* 813 nothing, 812 name read */
    uint16_t ContentKind; /* 813 nothing, 812 text, 811 child element */
    Exi_StringType* Name;
    void* Content; /* Exi_StringType (text) or Exi_GenericElementType (child) */
    struct Exi_GenericElementType* Next;
} Exi_GenericElementType;

/* Storage part of the decode workspace: decoded records are laid here. */
typedef struct Exi_DecodeStorageType
{
    uint8_t* StoragePtr;
    uint16_t StorageLength;
    uint16_t StorageUsed;
    uint16_t SchemaSetId;
    uint16_t RootElementId;
} Exi_DecodeStorageType;

typedef struct Exi_DecodeWorkspaceType
{
    const uint8_t* StreamPtr;
    uint16_t StreamLength;
    uint16_t BytePos;
    uint8_t BitPos;
    uint8_t StatusCode;
    uint8_t EERequired;
    uint8_t SkipDepth; /* nesting of skipped unexpected content */
    uint16_t StartPos;
    uint32_t DecodedLength;
    Exi_DecodeStorageType Storage;
} Exi_DecodeWorkspaceType;

typedef struct Exi_EncodeWorkspaceType
{
    uint8_t* StreamPtr;
    uint16_t StreamLength;
    uint16_t StartPos;
    uint16_t BytePos;
    uint8_t BitPos;
    uint8_t StatusCode;
    uint8_t EERequired;
    uint16_t RootElementId;
    uint32_t EncodedLength;
    const void* InputData;
} Exi_EncodeWorkspaceType;

typedef void (*Exi_DecoderFctType)(Exi_DecodeWorkspaceType* ws);

typedef struct Exi_ConfigType
{
    uint8_t Reserved;
} Exi_ConfigType;

extern const Exi_DecoderFctType Exi_DecoderFcts[EXI_SCHEMA_SET_COUNT];
extern const uint8_t Exi_UriPartitionSize[EXI_SCHEMA_SET_COUNT];
extern const Exi_ConfigType Exi_Config;

void Exi_InitMemory(void);
void Exi_Init(const Exi_ConfigType* config);
void Exi_MainFunction(void);

Exi_ReturnType Exi_InitEncodeWorkspace(Exi_EncodeWorkspaceType* ws, const void* rootRecord, uint8_t* buffer,
                                       uint16_t bufferLength, uint16_t startOffset);
Exi_ReturnType Exi_InitDecodeWorkspace(Exi_DecodeWorkspaceType* ws, const uint8_t* stream, uint8_t* storage,
                                       uint16_t streamLength, uint16_t storageSize, uint16_t startOffset);
Exi_ReturnType Exi_Encode(Exi_EncodeWorkspaceType* ws);
Exi_ReturnType Exi_EncodeFragment(Exi_EncodeWorkspaceType* ws, uint8_t schemaSet);
Exi_ReturnType Exi_FinalizeExiStream(Exi_EncodeWorkspaceType* ws);
Exi_ReturnType Exi_Decode(Exi_DecodeWorkspaceType* ws);

/* Development-error hook: does nothing; a build may interpose its own definition. */
Exi_ReturnType Det_ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId);

/* Document and fragment dispatch per schema set (called by Exi_Encode, Exi_EncodeFragment). */
void Exi_Encode_SchemaRoot(Exi_EncodeWorkspaceType* ws);
void Exi_Encode_SchemaFragment(Exi_EncodeWorkspaceType* ws, uint8_t schemaSet);

#ifdef __cplusplus
}
#endif

#endif
