/* ISO 15118-2:2013 message set (schema set 3): document and fragment dispatch. */
#ifndef NORROW_EXI_ISO_H
#define NORROW_EXI_ISO_H

#include "norrow/Exi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EXI_ISO_FIRST_GLOBAL_ID 57u
#define EXI_ISO_LAST_GLOBAL_ID 112u
#define EXI_ISO_DOCUMENT_CODE_BITS 7u
#define EXI_ISO_V2G_MESSAGE_CODE 76u
#define EXI_ISO_FRAGMENT_CODE_BITS 8u
#define EXI_ISO_FRAGMENT_END 244u

void Exi_Encode_ISO_SchemaRoot(Exi_EncodeWorkspaceType* ws);
void Exi_Encode_ISO_SchemaFragment(Exi_EncodeWorkspaceType* ws);
void Exi_Decode_SchemaSet_ISO(Exi_DecodeWorkspaceType* ws);

#ifdef __cplusplus
}
#endif

#endif
