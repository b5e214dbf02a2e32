// The codec's exported interface: workspace set-up, document and fragment dispatch, decoding
// by schema set and finalising a stream.

#include "bitstream/Bits.h"
#include "norrow/Exi.h"
#include "norrow/ExiBitStream.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"
#include "norrow/ExiXmlSig.h"

using namespace norrow::bits;

namespace {

uint8_t interfaceError(uint8_t sid, uint8_t error)
{
    Det_ReportError(EXI_MODULE_ID, EXI_INSTANCE_INTERFACE, sid, error);
    return EXI_STATUS_FAILED;
}

uint8_t checkEncodeWorkspace(const Exi_EncodeWorkspaceType* ws, uint8_t sid)
{
    if (ws == nullptr || ws->InputData == nullptr || ws->StreamPtr == nullptr)
        return interfaceError(sid, EXI_E_PARAM_POINTER);
    if (ws->StreamLength == 0 || ws->BytePos >= ws->StreamLength)
        return interfaceError(sid, EXI_E_INVALID_PARAM);
    return EXI_STATUS_OK;
}

// Closes an open partial byte (its unused low bits are already 0).
void closeByte(uint16_t& bytePos, uint8_t& bitPos)
{
    if (bitPos != 0) {
        bitPos = 0;
        ++bytePos;
    }
}

} // namespace

extern "C" {

const Exi_DecoderFctType Exi_DecoderFcts[EXI_SCHEMA_SET_COUNT] = {
    Exi_Decode_SchemaSet_SAP, Exi_Decode_SchemaSet_XMLSIG, nullptr, Exi_Decode_SchemaSet_ISO, nullptr,
};

const uint8_t Exi_UriPartitionSize[EXI_SCHEMA_SET_COUNT] = {5, 5, 0, 9, 0};

const Exi_ConfigType Exi_Config = {0};

void Exi_InitMemory(void) {}

void Exi_Init(const Exi_ConfigType* config)
{
    (void)config;
}

void Exi_MainFunction(void) {}

Exi_ReturnType Exi_InitEncodeWorkspace(Exi_EncodeWorkspaceType* ws, const void* rootRecord, uint8_t* buffer,
                                       uint16_t bufferLength, uint16_t startOffset)
{
    if (ws == nullptr || rootRecord == nullptr || buffer == nullptr)
        return interfaceError(EXI_SID_INIT_ENCODE_WORKSPACE, EXI_E_PARAM_POINTER);
    if (bufferLength <= startOffset)
        return interfaceError(EXI_SID_INIT_ENCODE_WORKSPACE, EXI_E_INVALID_PARAM);
    Exi_VBSEncodeInitWorkspace(ws, buffer, bufferLength, startOffset);
    ws->InputData = rootRecord;
    return EXI_STATUS_OK;
}

Exi_ReturnType Exi_InitDecodeWorkspace(Exi_DecodeWorkspaceType* ws, const uint8_t* stream, uint8_t* storage,
                                       uint16_t streamLength, uint16_t storageSize, uint16_t startOffset)
{
    if (ws == nullptr || stream == nullptr || storage == nullptr)
        return interfaceError(EXI_SID_INIT_DECODE_WORKSPACE, EXI_E_PARAM_POINTER);
    if (storageSize == 0 || streamLength <= startOffset)
        return interfaceError(EXI_SID_INIT_DECODE_WORKSPACE, EXI_E_INVALID_PARAM);
    Exi_VBSDecodeInitWorkspace(ws, stream, streamLength, startOffset);
    ws->Storage.StoragePtr = storage;
    ws->Storage.StorageLength = storageSize;
    ws->Storage.StorageUsed = 0;
    ws->Storage.SchemaSetId = EXI_SCHEMA_SET_NONE;
    ws->Storage.RootElementId = EXI_NO_ELEMENT;
    return EXI_STATUS_OK;
}

void Exi_Encode_SchemaRoot(Exi_EncodeWorkspaceType* ws)
{
    const uint16_t id = ws->RootElementId;
    if (id > EXI_XMLSIG_X509_DATA_ID) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, EXI_SID_FINALIZE_OR_DECODE,
                                   EXI_E_INVALID_PARAM);
    } else if (id >= EXI_ISO_FIRST_GLOBAL_ID && id <= EXI_ISO_LAST_GLOBAL_ID) {
        Exi_Encode_ISO_SchemaRoot(ws);
    } else if (id == EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID || id == EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID) {
        Exi_Encode_SAP_SchemaRoot(ws);
    } else if (id >= EXI_XMLSIG_CANONICALIZATION_METHOD_ID) {
        Exi_Encode_XMLSIG_SchemaRoot(ws);
    } else {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
    }
}

void Exi_Encode_SchemaFragment(Exi_EncodeWorkspaceType* ws, uint8_t schemaSet)
{
    if (schemaSet > EXI_SCHEMA_SET_NONE || ws->RootElementId > EXI_NO_ELEMENT) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT,
                                   EXI_SID_INIT_ENCODE_WORKSPACE, EXI_E_INVALID_PARAM);
    } else if (schemaSet == EXI_SCHEMA_SET_XMLSIG) {
        Exi_Encode_XMLSIG_SchemaFragment(ws);
    } else if (schemaSet == EXI_SCHEMA_SET_ISO) {
        Exi_Encode_ISO_SchemaFragment(ws);
    } else {
        fail(ws, EXI_STATUS_UNSUPPORTED);
    }
}

Exi_ReturnType Exi_Encode(Exi_EncodeWorkspaceType* ws)
{
    if (checkEncodeWorkspace(ws, EXI_SID_ENCODE) != EXI_STATUS_OK)
        return EXI_STATUS_FAILED;
    if (ws->RootElementId > EXI_MAX_ELEMENT_ID)
        return interfaceError(EXI_SID_ENCODE, EXI_E_INVALID_PARAM);
    Exi_VBSWriteHeader(ws);
    if (ws->StatusCode != EXI_STATUS_OK)
        return ws->StatusCode;
    Exi_Encode_SchemaRoot(ws);
    return ws->StatusCode;
}

Exi_ReturnType Exi_EncodeFragment(Exi_EncodeWorkspaceType* ws, uint8_t schemaSet)
{
    if (checkEncodeWorkspace(ws, EXI_SID_ENCODE_FRAGMENT) != EXI_STATUS_OK)
        return EXI_STATUS_FAILED;
    if (ws->RootElementId > EXI_MAX_ELEMENT_ID)
        return interfaceError(EXI_SID_ENCODE_FRAGMENT, EXI_E_INVALID_PARAM);
    Exi_VBSWriteHeader(ws);
    if (ws->StatusCode != EXI_STATUS_OK)
        return ws->StatusCode;
    Exi_Encode_SchemaFragment(ws, schemaSet);
    return ws->StatusCode;
}

Exi_ReturnType Exi_FinalizeExiStream(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->InputData == nullptr || ws->StreamPtr == nullptr)
        return interfaceError(EXI_SID_FINALIZE_OR_DECODE, EXI_E_PARAM_POINTER);
    // A stream that filled the buffer to its last bit is complete, not an error.
    if (ws->StreamLength == 0 || ws->BytePos > ws->StreamLength ||
        (ws->BytePos == ws->StreamLength && ws->BitPos != 0))
        return interfaceError(EXI_SID_FINALIZE_OR_DECODE, EXI_E_INVALID_PARAM);
    closeByte(ws->BytePos, ws->BitPos);
    ws->EncodedLength = uint32_t(ws->BytePos - ws->StartPos);
    return EXI_STATUS_OK;
}

Exi_ReturnType Exi_Decode(Exi_DecodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->Storage.StoragePtr == nullptr || ws->StreamPtr == nullptr)
        return interfaceError(EXI_SID_FINALIZE_OR_DECODE, EXI_E_PARAM_POINTER);
    if (ws->StreamLength == 0 || ws->BytePos >= ws->StreamLength || ws->Storage.StorageLength == 0 ||
        ws->Storage.StorageUsed >= ws->Storage.StorageLength || ws->Storage.SchemaSetId >= EXI_SCHEMA_SET_COUNT)
        return interfaceError(EXI_SID_FINALIZE_OR_DECODE, EXI_E_INVALID_PARAM);
    Exi_VBSReadHeader(ws);
    if (ws->StatusCode != EXI_STATUS_OK)
        return ws->StatusCode;
    const Exi_DecoderFctType decoder = Exi_DecoderFcts[ws->Storage.SchemaSetId];
    if (decoder == nullptr)
        return EXI_STATUS_FAILED;
    decoder(ws);
    if (ws->StatusCode != EXI_STATUS_OK)
        return ws->StatusCode;
    closeByte(ws->BytePos, ws->BitPos);
    ws->DecodedLength = uint32_t(ws->BytePos - ws->StartPos);
    return EXI_STATUS_OK;
}

} // extern "C"
