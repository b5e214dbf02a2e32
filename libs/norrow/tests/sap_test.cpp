// Supported-application-protocol handshake: bit layouts, bounds and refusals.

#include "TestSupport.h"

#include "norrow/ExiSap.h"

#include <gtest/gtest.h>

using namespace norrowtest;

namespace {

const std::string kIsoNamespace = "urn:iso:15118:2:2013:MsgDef";

// Builds a linked request whose pointers lead into its own vectors: each item points at its string
// in names and at the next element of items. A copied object would still point into the source's
// vectors, so the tests build one in place and keep it alive while encoding.
struct Protocols
{
    // Both vectors get their final size before an element address is taken; growing them
    // afterwards would leave the stored pointers dangling. A count of 0 gives a null list head.
    explicit Protocols(size_t count, const std::string& ns = kIsoNamespace)
        : names(count, text(ns)), items(count)
    {
        for (size_t i = 0; i < count; ++i) {
            items[i].ProtocolNamespace = &names[i];
            items[i].VersionNumberMajor = 2;
            items[i].VersionNumberMinor = 0;
            // Numbered from 1 in list order, which lets a decoding test prove that order was kept.
            items[i].SchemaID = uint8_t(i + 1);
            // Wraps so that the value stays within 1 to 20. The 21st item gets priority 1 again,
            // which leaves the length of the list as the one thing wrong with an oversized
            // request.
            items[i].Priority = uint8_t(i % 20 + 1);
            items[i].NextAppProtocolPtr = i + 1 < count ? &items[i + 1] : nullptr;
        }
        request.AppProtocol = count > 0 ? items.data() : nullptr;
    }
    std::vector<Exi_StringType> names;
    std::vector<Exi_SAP_AppProtocolType> items;
    Exi_SAP_supportedAppProtocolReqType request{};
};

TEST(NorrowSap, RequestWithOneProtocolBitLayout)
{
    Protocols p(1);
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &p.request, &out), 0);
    // Header octet, root code 0 in 2 bits, then the item's start. Each field is a start bit, a
    // characters bit, the value and an end bit. Priority travels as its value minus 1 in 5 bits,
    // so 1 becomes 00000. The last row closes the item and then ends the list with 01.
    const std::string expected = "10000000" "00" "0"
                                 "0" "0" + stringValue(kIsoNamespace) + "0"
                                 "0" "0" "00000010" "0"
                                 "0" "0" "00000000" "0"
                                 "0" "0" "00000001" "0"
                                 "0" "0" "00000" "0"
                                 "0" "01";
    // The layout has 282 bits and the output is whole octets, 36 here, so the comparison stops
    // before the 6 padding bits and the size is checked separately.
    EXPECT_EQ(toBits(out).substr(0, expected.size()), expected);
    EXPECT_EQ(out.size(), (expected.size() + 7) / 8);
}

TEST(NorrowSap, ListEndCodes)
{
    // Below twenty protocols the request ends with 1 in 2 bits; after twenty nothing but the
    // request's own end element (1 bit).
    for (size_t count : {size_t(1), size_t(2), size_t(19), size_t(20)}) {
        Protocols p(count);
        std::vector<uint8_t> out;
        ASSERT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &p.request, &out), 0) << count;
        Decoder d(out, 8192, EXI_SCHEMA_SET_SAP);
        ASSERT_EQ(Exi_Decode(&d.ws), 0) << count;
        EXPECT_EQ(d.ws.Storage.RootElementId, EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID);
        size_t n = 0;
        for (auto* item = d.root<Exi_SAP_supportedAppProtocolReqType>()->AppProtocol; item != nullptr;
             item = item->NextAppProtocolPtr) {
            EXPECT_EQ(item->SchemaID, n + 1);
            ++n;
        }
        EXPECT_EQ(n, count);
        // Every protocol costs the same bits; the end costs 3 bits below twenty and 1 at twenty.
        const size_t perItem = 1 + 3 + 8 * (kIsoNamespace.size() + 1) + 11 + 11 + 11 + 8 + 1;
        // The first item's start code is 1 bit and is part of perItem; each later one takes 2
        // bits, hence count - 1 extra. One item gives 10 + 270 + 0 + 2 = 282 bits, or 36 bytes;
        // twenty give 10 + 5400 + 19 + 1 = 5430 bits, or 679 bytes.
        const size_t bits = 8 + 2 + count * perItem + (count - 1) + (count < 20 ? 2 : 1);
        EXPECT_EQ(d.ws.DecodedLength, (bits + 7) / 8) << count;
    }
    Protocols tooMany(21);
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &tooMany.request, &out), EXI_STATUS_LIST_TOO_LONG);
}

TEST(NorrowSap, ResponseSchemaIdOptional)
{
    Exi_SAP_supportedAppProtocolResType res{};
    res.ResponseCode = EXI_SAP_RESPONSE_OK_SUCCESSFUL_NEGOTIATION_WITH_MINOR_DEVIATION;
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, &res, &out), 0);
    // Without SchemaID the response closes with code 1 in 2 bits, the position where code 0 would
    // start SchemaID.
    const std::string without = "10000000" "01" "0" "0" "01" "0" "01";
    EXPECT_EQ(toBits(out).substr(0, without.size()), without);
    // The flag decides whether SchemaID is written; the value alone does not.
    res.SchemaIDFlag = 1;
    res.SchemaID = 7;
    ASSERT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, &res, &out), 0);
    // Once SchemaID has been written only the end can follow, so the final code shrinks to a
    // single 0 bit.
    const std::string with = "10000000" "01" "0" "0" "01" "0" "00" "0" "00000111" "0" "0";
    EXPECT_EQ(toBits(out).substr(0, with.size()), with);
    Decoder d(out, 256, EXI_SCHEMA_SET_SAP);
    ASSERT_EQ(Exi_Decode(&d.ws), 0);
    EXPECT_EQ(d.root<Exi_SAP_supportedAppProtocolResType>()->SchemaIDFlag, 1);
    EXPECT_EQ(d.root<Exi_SAP_supportedAppProtocolResType>()->SchemaID, 7);
}

TEST(NorrowSap, Refusals)
{
    // Values on both sides of each limit: priority 0 and 21 fail while 20 passes, and 100
    // characters pass while 101 fail.
    const struct
    {
        uint8_t priority;
        size_t namespaceLength;
        uint8_t status;
    } cases[] = {
        {0, 10, EXI_STATUS_INVALID_ARGUMENT},
        {21, 10, EXI_STATUS_INVALID_ARGUMENT},
        {20, 100, 0},
        {1, 101, EXI_STATUS_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        Protocols p(1, std::string(c.namespaceLength, 'n'));
        p.items[0].Priority = c.priority;
        std::vector<uint8_t> out;
        Encoder e(512);
        // Called directly on one item, so the status and write position belong to this element
        // alone, with no header or root code before it.
        Exi_Encode_SAP_AppProtocol(&e.ws, &p.items[0]);
        EXPECT_EQ(e.ws.StatusCode, c.status) << int(c.priority) << " " << c.namespaceLength;
        if (c.status != 0) {
            EXPECT_EQ(e.ws.BytePos, 0) << "nothing written before the check";
        }
    }
    Exi_SAP_supportedAppProtocolResType res{};
    // The value 3 would fit the 2-bit field, so the refusal has to come from a range check and not
    // from the field width.
    res.ResponseCode = 3;
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, &res, &out), EXI_STATUS_ENUM_OUT_OF_RANGE);
    Encoder e(8);
    Exi_Encode_SAP_supportedAppProtocolReq(&e.ws, nullptr);
    EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_INVALID_ARGUMENT);
}

TEST(NorrowSap, DecodeRefusals)
{
    const struct
    {
        std::string bits;
        uint8_t status;
    } cases[] = {
        {"10000000" "10", EXI_STATUS_UNEXPECTED_EVENT},              // root code 2
        {"10000000" "11", EXI_STATUS_UNEXPECTED_EVENT},              // root code 3
        {"10000000" "01" "0" "0" "11" "0" "01", EXI_STATUS_ENUM_OUT_OF_RANGE}, // ResponseCode 3
        {"10000000" "01" "0" "1", EXI_STATUS_UNEXPECTED_EVENT},      // characters code 1 of an enumeration
        {"10000000" "01" "0" "0" "00" "0" "10", EXI_STATUS_UNEXPECTED_EVENT}, // code 2 after ResponseCode
        {"10000000" "00" "0" "0" "0" "01100111" + std::string(101 * 8, '0'), EXI_STATUS_VALUE_TOO_LARGE}, // 101 characters
    };
    for (const auto& c : cases) {
        // The 16 extra zero bits keep input available past the faulty code, so the expected status
        // is not masked by running out of data. They also supply the second-level bit after an
        // escape code.
        Decoder d(fromBits(c.bits + std::string(16, '0')), 512, EXI_SCHEMA_SET_SAP);
        EXPECT_EQ(Exi_Decode(&d.ws), c.status) << c.bits.substr(0, 40);
    }
    // A priority above twenty is taken as received (five bits reach 32).
    Protocols p(1);
    p.items[0].Priority = 20;
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &p.request, &out), 0);
    std::string bits = toBits(out);
    // Skips header, root code, item start, the namespace with its length octet and 3 event bits,
    // three 11-bit fields, and the start and characters bits of Priority: 8 + 2 + 1 + 3 + 224 + 33
    // + 2 = 273.
    const size_t priorityAt = 8 + 2 + 1 + 3 + 8 * (kIsoNamespace.size() + 1) + 3 * 11 + 2;
    // Priority 20 is stored as 19. Checking this first proves the offset before the bits are
    // overwritten; 11111 then decodes as 31 + 1 = 32, a value the encoder would refuse.
    ASSERT_EQ(bits.substr(priorityAt, 5), "10011");
    bits.replace(priorityAt, 5, "11111");
    Decoder d(fromBits(bits), 512, EXI_SCHEMA_SET_SAP);
    ASSERT_EQ(Exi_Decode(&d.ws), 0);
    EXPECT_EQ(d.root<Exi_SAP_supportedAppProtocolReqType>()->AppProtocol->Priority, 32);
}

TEST(NorrowSap, UnexpectedContentIsSkipped)
{
    // Before ResponseCode: escape 1, second level SE(*) (5 in 3 bits), an element "x" in URI 1
    // with no content, then ResponseCode as usual.
    const std::string bits = "10000000" "01"
                             "1" "101" "001" "00000010" "01111000" "0"
                             "0" "0" "00" "0" "01";
    Decoder d(fromBits(bits), 256, EXI_SCHEMA_SET_SAP);
    ASSERT_EQ(Exi_Decode(&d.ws), 0);
    // The skipped element leaves the grammar where it was, so ResponseCode is still read with its
    // usual 1-bit start code.
    EXPECT_EQ(d.root<Exi_SAP_supportedAppProtocolResType>()->ResponseCode, 0u);
    // After ResponseCode, where SchemaID and the end are 0 and 1 in 2 bits: escape 2, second
    // level CH (1 in 1 bit), a text "x", then the end.
    Decoder afterCode(fromBits("10000000" "01" "0" "0" "00" "0" "10" "1" "00000011" "01111000" "01" "0"), 256,
                      EXI_SCHEMA_SET_SAP);
    ASSERT_EQ(Exi_Decode(&afterCode.ws), 0);
    // The skipped text must not be taken for a SchemaID.
    EXPECT_EQ(afterCode.root<Exi_SAP_supportedAppProtocolResType>()->SchemaIDFlag, 0u);
    // The same spot with xsi:type (1 in 3 bits) is refused.
    Decoder refused(fromBits("10000000" "01" "1" "001" + std::string(16, '0')), 256, EXI_SCHEMA_SET_SAP);
    // These bits take the escape before ResponseCode, as in the first case, but with second-level
    // code 1 in place of 5.
    EXPECT_EQ(Exi_Decode(&refused.ws), EXI_STATUS_UNEXPECTED_EVENT);
}

} // namespace

namespace {

TEST(NorrowSap, SchemaMaximalPairRoundTrips)
{
    // The last character takes two bytes in UTF-8, so the string is 101 bytes long yet accepted:
    // the limit counts characters, not bytes.
    Protocols p(20, std::string(99, 'u') + "\xC3\xBC"); // 100 characters, one beyond ASCII
    for (auto& item : p.items) {
        item.VersionNumberMajor = 0xFFFFFFFFu;
        item.VersionNumberMinor = 0xFFFFFFFFu;
        item.SchemaID = 255;
    }
    // Initialised by position, so 255 and 1 reach SchemaID and its flag through the declaration
    // order of the struct.
    Exi_SAP_supportedAppProtocolResType res{EXI_SAP_RESPONSE_FAILED_NO_NEGOTIATION, 255, 1};
    const std::pair<uint16_t, const void*> documents[] = {{EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &p.request},
                                                          {EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, &res}};
    for (const auto& [id, record] : documents) {
        std::vector<uint8_t> first;
        ASSERT_EQ(encodeDocument(id, record, &first, 8192), 0);
        Decoder d(first, 16384, EXI_SCHEMA_SET_SAP);
        ASSERT_EQ(Exi_Decode(&d.ws), 0);
        std::vector<uint8_t> second;
        // Encodes straight from the decoder's storage, so d has to outlive this call. Comparing
        // the two byte streams covers every encoded field without walking the linked records.
        ASSERT_EQ(encodeDocument(id, d.ws.Storage.StoragePtr, &second, 8192), 0);
        EXPECT_EQ(second, first);
    }
}

} // namespace

namespace {

TEST(NorrowSap, SchemaRootRefusesIdsOutsideTheSet)
{
    // Above the response's id the argument is refused; below the request's no root matches.
    const struct
    {
        uint16_t rootId;
        uint8_t status;
        uint8_t detError; // 0: nothing reported
    } cases[] = {
        {EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID + 1, EXI_STATUS_INVALID_ARGUMENT, EXI_E_INVALID_PARAM},
        {0xFFFF, EXI_STATUS_INVALID_ARGUMENT, EXI_E_INVALID_PARAM},
        {EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID - 1, EXI_STATUS_UNEXPECTED_EVENT, 0},
        {0, EXI_STATUS_UNEXPECTED_EVENT, 0},
    };
    Exi_SAP_supportedAppProtocolResType res{};
    for (const auto& c : cases) {
        // The report list outlives a single case, so it is emptied to make the size check count
        // this case's reports alone.
        detReports().clear();
        Encoder e(64);
        e.ws.RootElementId = c.rootId;
        // A real record is supplied so that the root id is the only invalid input.
        e.ws.InputData = &res;
        Exi_Encode_SAP_SchemaRoot(&e.ws);
        EXPECT_EQ(e.ws.StatusCode, c.status) << c.rootId;
        if (c.detError != 0) {
            ASSERT_EQ(detReports().size(), 1u) << c.rootId;
            EXPECT_EQ(detReports()[0].error, c.detError);
        }
    }
    // A decode workspace without a schema set is refused before any bit is read.
    detReports().clear();
    // The stream starts at the root code because the schema set decoder is called directly, past
    // the header. Code 00 is a valid request root, so the refusal comes from the missing schema
    // set.
    Decoder d(fromBits("00" + std::string(16, '0')), 256, EXI_SCHEMA_SET_NONE);
    Exi_Decode_SchemaSet_SAP(&d.ws);
    EXPECT_EQ(d.ws.StatusCode, EXI_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(detReports().size(), 1u);
    EXPECT_EQ(detReports()[0].error, EXI_E_INVALID_PARAM);
}

} // namespace
