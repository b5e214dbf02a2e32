// The codec's interface: argument checks and their reports, dispatch by root element id and
// schema set, finalising a stream.

#include "TestSupport.h"

#include "norrow/ExiSap.h"
#include "norrow/ExiXmlSig.h"

#include <gtest/gtest.h>

using namespace norrowtest;

namespace {

Exi_SAP_supportedAppProtocolResType response()
{
    // This is about the smallest record that encodes: a code, and an optional id that takes part
    // because its flag is set. The tests below rely on its stream being 28 bits long.
    Exi_SAP_supportedAppProtocolResType res{};
    res.ResponseCode = 0;
    res.SchemaID = 1;
    res.SchemaIDFlag = 1;
    return res;
}

TEST(NorrowInterface, Tables)
{
    EXPECT_EQ(Exi_Config.Reserved, 0);
    // The two tables are indexed by schema set. The reserved sets 2 and 4 have size 0 and a null
    // decoder. The sizes decide how wide a URI code is: 5 needs 3 bits and 9 needs 4.
    const uint8_t uris[] = {5, 5, 0, 9, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Exi_UriPartitionSize[i], uris[i]);
    EXPECT_EQ(Exi_DecoderFcts[0], &Exi_Decode_SchemaSet_SAP);
    EXPECT_EQ(Exi_DecoderFcts[1], &Exi_Decode_SchemaSet_XMLSIG);
    EXPECT_EQ(Exi_DecoderFcts[2], nullptr);
    EXPECT_EQ(Exi_DecoderFcts[4], nullptr);
    Exi_InitMemory();
    Exi_Init(&Exi_Config);
    Exi_MainFunction();
}

TEST(NorrowInterface, WorkspaceArgumentChecks)
{
    uint8_t buffer[16];
    uint8_t storage[16];
    int record = 0;
    Exi_EncodeWorkspaceType ews{};
    // An offset equal to the length leaves no byte to write, so 8 of 8 is refused, while 8 of 9
    // leaves one byte and is accepted.
    const struct
    {
        uint8_t* buffer;
        const void* record;
        uint16_t length;
        uint16_t offset;
        uint8_t result;
        uint8_t error;
    } encodeCases[] = {
        {buffer, &record, 8, 8, 1, EXI_E_INVALID_PARAM},
        {buffer, &record, 9, 8, 0, 0},
        {nullptr, &record, 9, 0, 1, EXI_E_PARAM_POINTER},
        {buffer, nullptr, 9, 0, 1, EXI_E_PARAM_POINTER},
    };
    for (const auto& c : encodeCases) {
        detReports().clear();
        // The odd status survives a refused init and is reset by an accepted one, so it tells the
        // two apart. It is set again for each row because the workspace is shared by them.
        ews.StatusCode = 99;
        EXPECT_EQ(Exi_InitEncodeWorkspace(&ews, c.record, c.buffer, c.length, c.offset), c.result);
        if (c.result == 0) {
            EXPECT_EQ(ews.BytePos, c.offset);
            EXPECT_EQ(ews.StatusCode, 0);
            EXPECT_EQ(ews.EERequired, 1);
            continue;
        }
        EXPECT_EQ(ews.StatusCode, 99) << "workspace untouched";
        ASSERT_EQ(detReports().size(), 1u);
        EXPECT_EQ(detReports()[0].module, 255);
        EXPECT_EQ(detReports()[0].instance, EXI_INSTANCE_INTERFACE);
        EXPECT_EQ(detReports()[0].api, EXI_SID_INIT_ENCODE_WORKSPACE);
        EXPECT_EQ(detReports()[0].error, c.error);
    }
    Exi_DecodeWorkspaceType dws{};
    detReports().clear();
    // The three refusals are a storage of length 0, an offset that equals the input length, and a
    // null storage pointer. Their reports are collected together and checked by position
    // afterwards.
    EXPECT_EQ(Exi_InitDecodeWorkspace(&dws, buffer, storage, 4, 0, 0), 1);
    EXPECT_EQ(Exi_InitDecodeWorkspace(&dws, buffer, storage, 4, 16, 4), 1);
    EXPECT_EQ(Exi_InitDecodeWorkspace(&dws, buffer, nullptr, 4, 16, 0), 1);
    ASSERT_EQ(detReports().size(), 3u);
    EXPECT_EQ(detReports()[0].api, EXI_SID_INIT_DECODE_WORKSPACE);
    EXPECT_EQ(detReports()[2].error, EXI_E_PARAM_POINTER);
    ASSERT_EQ(Exi_InitDecodeWorkspace(&dws, buffer, storage, 4, 16, 0), 0);
    EXPECT_EQ(dws.Storage.SchemaSetId, EXI_SCHEMA_SET_NONE);
    EXPECT_EQ(dws.Storage.RootElementId, EXI_NO_ELEMENT);
    // A schema set never written is refused.
    EXPECT_EQ(Exi_Decode(&dws), 1);
    // Reserved sets have no decoder: 1 without a report.
    for (uint16_t set : {2, 4}) {
        Exi_InitDecodeWorkspace(&dws, buffer, storage, 4, 16, 0);
        // A valid header byte rules out the header as the cause of the failure. The status stays 0
        // in this case, so a caller has to look at the return value of Exi_Decode and not just at
        // StatusCode.
        buffer[0] = 0x80;
        dws.Storage.SchemaSetId = set;
        detReports().clear();
        EXPECT_EQ(Exi_Decode(&dws), 1);
        EXPECT_TRUE(detReports().empty());
        EXPECT_EQ(dws.StatusCode, 0);
    }
}

TEST(NorrowInterface, DocumentRootDispatch)
{
    auto res = response();
    // The record passed belongs to the last row. The other ids have to be turned away by the id
    // alone, since reading this record as another type would misread memory.
    const struct
    {
        uint16_t id;
        uint8_t result;
    } cases[] = {
        {812, EXI_STATUS_INVALID_ARGUMENT},   // above every schema set's globals
        {278, EXI_STATUS_INVALID_ARGUMENT},
        {200, EXI_STATUS_UNEXPECTED_EVENT},   // reserved range
        {10, EXI_STATUS_UNEXPECTED_EVENT},
        {57, EXI_STATUS_UNEXPECTED_EVENT},    // an ISO global other than V2G_Message
        {813, EXI_STATUS_FAILED},             // argument check
        {EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(encodeDocument(c.id, &res, &out), c.result) << c.id;
    }
}

TEST(NorrowInterface, FinalizeAtTheBufferEnd)
{
    auto res = response();
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, &res, &out), 0);
    ASSERT_EQ(out.size(), 4u); // 28 bits: ends inside the last byte
    // The 28 bits need 4 bytes. With 3 the encoder itself runs out, before finalising; 4 is the
    // exact fit and 5 leaves a spare byte that must not count towards EncodedLength.
    for (size_t capacity : {size_t(3), size_t(4), size_t(5)}) {
        std::vector<uint8_t> buffer(capacity);
        Exi_EncodeWorkspaceType ws;
        Exi_InitEncodeWorkspace(&ws, &res, buffer.data(), uint16_t(capacity), 0);
        ws.RootElementId = EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID;
        const uint8_t status = Exi_Encode(&ws);
        if (capacity < 4) {
            EXPECT_EQ(status, EXI_STATUS_END_OF_STREAM);
            continue;
        }
        ASSERT_EQ(status, 0);
        ASSERT_EQ(Exi_FinalizeExiStream(&ws), 0);
        EXPECT_EQ(ws.EncodedLength, 4u);
        EXPECT_EQ(buffer[3] & 0x0F, 0) << "padding bits are 0";
    }
    // A stream that fills the buffer to its last bit is complete.
    Exi_EncodeWorkspaceType ws;
    uint8_t two[2];
    Exi_InitEncodeWorkspace(&ws, &res, two, 2, 0);
    // Sixteen bits end exactly on the byte border, so there is nothing to pad. Finalising must not
    // ask for a further byte here.
    Exi_VBSWriteBits(&ws, 0xFFFF, 16);
    EXPECT_EQ(Exi_FinalizeExiStream(&ws), 0);
    EXPECT_EQ(ws.EncodedLength, 2u);
    // With a start offset the length counts from there.
    std::vector<uint8_t> framed(12);
    // Twelve bytes minus the offset of 8 leave exactly the 4 the stream needs. The decoder below
    // gets the same pair, total length 12 and offset 8, and counts DecodedLength from the offset
    // as well.
    Exi_InitEncodeWorkspace(&ws, &res, framed.data(), 12, 8);
    ws.RootElementId = EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID;
    ASSERT_EQ(Exi_Encode(&ws), 0);
    ASSERT_EQ(Exi_FinalizeExiStream(&ws), 0);
    EXPECT_EQ(ws.EncodedLength, 4u);
    EXPECT_EQ(std::vector<uint8_t>(framed.begin() + 8, framed.end()), out);
    Exi_DecodeWorkspaceType dws;
    // Using 64-bit elements gives the records 512 bytes of storage aligned to 8.
    std::vector<uint64_t> storage(64);
    ASSERT_EQ(Exi_InitDecodeWorkspace(&dws, framed.data(), reinterpret_cast<uint8_t*>(storage.data()), 12, 512, 8), 0);
    dws.Storage.SchemaSetId = EXI_SCHEMA_SET_SAP;
    ASSERT_EQ(Exi_Decode(&dws), 0);
    EXPECT_EQ(dws.DecodedLength, 4u);
    EXPECT_EQ(dws.Storage.RootElementId, EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID);
}

TEST(NorrowInterface, FragmentDispatch)
{
    auto res = response();
    // Here the last argument of encodeDocument asks for a fragment of that schema set. Sets 0 and
    // 2 offer none, 6 is no schema set, and 300 is no fragment of set 1. The number 813 fails the
    // argument check, as it does for documents.
    const struct
    {
        int set;
        uint16_t id;
        uint8_t result;
    } cases[] = {
        {0, EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, EXI_STATUS_UNSUPPORTED},
        {2, EXI_XMLSIG_SIGNED_INFO_ID, EXI_STATUS_UNSUPPORTED},
        {6, EXI_XMLSIG_SIGNED_INFO_ID, EXI_STATUS_INVALID_ARGUMENT},
        {1, 813, EXI_STATUS_FAILED},
        {1, 300, EXI_STATUS_UNSUPPORTED_FRAGMENT},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(encodeDocument(c.id, &res, &out, 64, c.set), c.result) << c.set << " " << c.id;
    }
}

TEST(NorrowInterface, DecodeHeaderAndRootId)
{
    // The root id is stored only once its code has been read, so a bad header and a stream that
    // ends right after the header both leave it at EXI_NO_ELEMENT.
    const struct
    {
        std::vector<uint8_t> stream;
        uint8_t result;
        uint16_t root;
    } cases[] = {
        {{0x81, 0x00}, EXI_STATUS_INVALID_HEADER, EXI_NO_ELEMENT},
        {{0x80}, EXI_STATUS_END_OF_STREAM, EXI_NO_ELEMENT},
        {{0x80, 0x40, 0x00, 0x40}, 0, EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID},
    };
    for (const auto& c : cases) {
        Decoder d(c.stream, 256, EXI_SCHEMA_SET_SAP);
        EXPECT_EQ(Exi_Decode(&d.ws), c.result);
        EXPECT_EQ(d.ws.Storage.RootElementId, c.root);
    }
}

} // namespace
