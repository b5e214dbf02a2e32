// ISO 15118-2 document and fragment dispatch. The message set itself is not carried yet:
// V2G_Message and the signed fragments are recognised and refused as unsupported.

#include "bitstream/Bits.h"
#include "norrow/ExiBitStream.h"
#include "norrow/ExiIso.h"

using namespace norrow::bits;

extern "C" {

void Exi_Encode_ISO_SchemaRoot(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (ws->RootElementId != EXI_ISO_V2G_MESSAGE_ID) {
        fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    writeBits(ws, EXI_ISO_V2G_MESSAGE_CODE, EXI_ISO_DOCUMENT_CODE_BITS);
    fail(ws, EXI_STATUS_UNSUPPORTED);
}

void Exi_Encode_ISO_SchemaFragment(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (ws->RootElementId > EXI_NO_ELEMENT) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, 105, EXI_E_INVALID_PARAM);
        return;
    }
    fail(ws, EXI_STATUS_UNSUPPORTED_FRAGMENT);
}

void Exi_Decode_SchemaSet_ISO(Exi_DecodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (ws->Storage.SchemaSetId >= EXI_SCHEMA_SET_NONE) {
        Exi_VBSDecodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, 105, EXI_E_INVALID_PARAM);
        return;
    }
    const uint32_t code = readN(ws, EXI_ISO_DOCUMENT_CODE_BITS);
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    fail(ws, code == EXI_ISO_V2G_MESSAGE_CODE ? EXI_STATUS_UNSUPPORTED : EXI_STATUS_UNEXPECTED_EVENT);
}

} // extern "C"
