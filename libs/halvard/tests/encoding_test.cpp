// Base64 and the BER lookup, against coreutils base64 and openssl asn1parse.

#include "HalvardTest.h"

#include "halvard/IpBase.h"
#include "halvard/Random.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace halvardtest;

namespace {

struct Base64Result
{
    uint8_t result;
    std::string text;
};

Base64Result encode(const Bytes& source, uint32_t capacity)
{
    std::string target(capacity, '\0');
    uint32_t length = capacity;
    const uint8_t result = IpBase_Encode(IPBASE_CODE_BASE64, target.data(), source.data(), &length, uint32_t(source.size()));
    target.resize(result == 0 ? length : 0);
    return {result, target};
}

struct DecodeResult
{
    uint8_t result;
    uint32_t length;
    Bytes bytes;
};

DecodeResult decode(const std::string& source, uint32_t capacity)
{
    Bytes target(capacity, 0xEE);
    uint32_t length = capacity;
    const uint8_t result = IpBase_Decode(IPBASE_CODE_BASE64, target.data(), source.data(), &length, uint32_t(source.size()));
    target.resize(std::min(length, capacity));
    return {result, length, target};
}

TEST(HalvardBase64, EncodeTable)
{
    struct Case
    {
        const char* name;
        std::string source;
        uint32_t capacity;
        uint8_t result;
        std::string text;
    };
    const Case cases[] = {
        {"foobar", "foobar", 8, 0, "Zm9vYmFy"},
        {"one byte", "f", 4, 0, "Zg=="},
        {"two bytes", "fo", 16, 0, "Zm8="},
        {"empty", "", 0, 0, ""},
        {"capacity one short", "foobar", 7, 1, ""},
    };
    for (const Case& c : cases) {
        const auto out = encode(bytesOf(c.source), c.capacity);
        EXPECT_EQ(out.result, c.result) << c.name;
        EXPECT_EQ(out.text, c.text) << c.name;
    }
    uint32_t length = 8;
    char target[8];
    EXPECT_EQ(IpBase_Encode(2, target, reinterpret_cast<const uint8_t*>("f"), &length, 1), 1) << "code other than 1";
}

TEST(HalvardBase64, DecodeTable)
{
    struct Case
    {
        const char* name;
        std::string source;
        uint32_t capacity;
        uint8_t result;
        std::string bytes;
    };
    const Case cases[] = {
        {"padded", "Zm9vYg==", 16, 0, "foob"},
        {"line break between groups", "Zm9v\r\nYg==", 16, 0, "foob"},
        {"line end after the last group", "Zm9vYg==\n", 16, 1, ""},
        {"cut at a group boundary", "Zm9vYmFy", 4, 0, "foo"},
        {"not Base64", "Zm9v*mFy", 16, 1, ""},
        {"incomplete group", "Zm9vYmF", 16, 1, ""},
        {"empty", "", 16, 0, ""},
        {"pad in third place ends the group", "Zg=A", 16, 0, "f"},
    };
    for (const Case& c : cases) {
        const auto out = decode(c.source, c.capacity);
        EXPECT_EQ(out.result, c.result) << c.name;
        EXPECT_EQ(out.length, c.bytes.size()) << c.name;
        EXPECT_EQ(out.bytes, bytesOf(c.bytes)) << c.name;
    }
    uint32_t length = 5;
    uint8_t target[5] = {};
    EXPECT_EQ(IpBase_Decode(0, target, "Zg==", &length, 4), 1);
    EXPECT_EQ(length, 5u) << "a wrong code touches nothing";
}

// coreutils base64 wraps at 76 characters, a whole number of groups.
TEST(HalvardBase64, AgreesWithCoreutils)
{
    TempDir dir;
    for (size_t size : {1u, 2u, 3u, 57u, 200u, 1000u}) {
        Bytes data(size);
        halvard::RandomBytes(data.data(), data.size());
        writeFile(dir.file("data"), data);
        std::string wrapped = run("base64 " + dir.file("data"));
        ASSERT_FALSE(wrapped.empty());
        wrapped.pop_back(); // the last line end
        std::string flat = wrapped;
        flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());

        EXPECT_EQ(encode(data, uint32_t(flat.size())).text, flat) << size;
        const auto back = decode(wrapped, uint32_t(size));
        EXPECT_EQ(back.result, 0) << size;
        EXPECT_EQ(back.bytes, data) << size;

        writeFile(dir.file("text"), bytesOf(encode(data, uint32_t(flat.size())).text));
        EXPECT_EQ(readFile(dir.file("data")), bytesOf(run("base64 -d " + dir.file("text")))) << size;
    }
}

struct BerResult
{
    uint8_t result;
    IpBase_BerElementType element;
};

BerResult lookup(const Bytes& data, const Bytes& path, uint8_t depth = 4)
{
    IpBase_BerStackElementType stack[8];
    IpBase_BerWorkspaceType workspace;
    IpBase_BerInitWorkspace(&workspace, stack, depth);
    BerResult out{};
    out.result = IpBase_BerGetElement(&workspace, &out.element, path.data(), uint8_t(path.size()), data.data(),
                                      uint32_t(data.size()));
    return out;
}

TEST(HalvardBer, LookupTable)
{
    const Bytes sequence = fromHex("3007020101" "0402ABCD");
    struct Case
    {
        const char* name;
        Bytes data;
        Bytes path;
        uint8_t depth;
        uint8_t result;
        uint32_t contentStart, contentEnd, elementStart;
        uint8_t tag;
    };
    const Case cases[] = {
        {"octet string in a sequence", sequence, {1, 2}, 4, 0, 7, 9, 5, 0x04},
        {"the sequence itself", sequence, {1}, 4, 0, 2, 9, 0, 0x30},
        {"no third element", sequence, {1, 3}, 4, 0x81, 0, 0, 0, 0},
        {"an integer is not constructed", sequence, {1, 1, 1}, 4, 0x81, 0, 0, 0, 0},
        {"element number 0", sequence, {1, 0}, 4, 0x81, 0, 0, 0, 0},
        {"empty path", sequence, {}, 4, 0x81, 0, 0, 0, 0},
        {"outer length too long", fromHex("3009020101" "0402ABCD"), {1, 2}, 4, 0x84, 0, 0, 0, 0},
        {"inner element beyond its parent", fromHex("3006020101" "0402ABCD"), {1, 2}, 4, 0x84, 0, 0, 0, 0},
        {"long form of one byte", fromHex("308107020101" "0402ABCD"), {1, 2}, 4, 0, 8, 10, 6, 0x04},
        {"long form of four bytes", fromHex("308400000007020101" "0402ABCD"), {1, 2}, 4, 0, 11, 13, 9, 0x04},
        {"length field of five bytes", fromHex("30850000000007020101" "0402ABCD"), {1, 2}, 4, 0x84, 0, 0, 0, 0},
        {"indefinite length", fromHex("3080020101" "0402ABCD0000"), {1, 2}, 4, 0x84, 0, 0, 0, 0},
        {"length bytes past the data", fromHex("3084000000"), {1}, 4, 0x84, 0, 0, 0, 0},
        {"a lone tag byte", fromHex("30"), {1}, 4, 0x84, 0, 0, 0, 0},
        {"no data", {}, {1}, 4, 0x81, 0, 0, 0, 0},
        {"huge length", fromHex("3084FFFFFFFF00"), {1}, 4, 0x84, 0, 0, 0, 0},
        {"workspace depth 0", sequence, {1}, 0, 0x83, 0, 0, 0, 0},
        {"path deeper than the workspace", sequence, {1, 2}, 1, 0x83, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto out = lookup(c.data, c.path, c.depth);
        EXPECT_EQ(out.result, c.result) << c.name;
        if (c.result == 0 && out.result == 0) {
            EXPECT_EQ(out.element.ContentStart, c.contentStart) << c.name;
            EXPECT_EQ(out.element.ContentEnd, c.contentEnd) << c.name;
            EXPECT_EQ(out.element.ElementStart, c.elementStart) << c.name;
            EXPECT_EQ(out.element.Tag, c.tag) << c.name;
        }
    }
}

// Every element on the way to the public key lies where openssl asn1parse puts it.
TEST(HalvardBer, OffsetsAgreeWithOpenssl)
{
    TempDir dir;
    const TestKey key = makeKey(dir, "ber");
    writeFile(dir.file("c.der"), key.certificateDer);
    const std::string listing = run("openssl asn1parse -inform DER -in " + dir.file("c.der"));
    // offset:d=depth hl=header l=length
    const std::regex line(R"(\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+))");
    struct Row
    {
        uint32_t offset, depth, header, length;
    };
    std::vector<Row> rows;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            rows.push_back({uint32_t(std::stoul(m[1])), uint32_t(std::stoul(m[2])), uint32_t(std::stoul(m[3])),
                            uint32_t(std::stoul(m[4]))});
    }
    ASSERT_GT(rows.size(), 10u);
    // The path walks children in order: find the n-th child at each depth below the last.
    const auto nth = [&](size_t parent, uint32_t depth, int n) -> size_t {
        for (size_t i = parent + 1; i < rows.size() && rows[i].depth >= depth; ++i)
            if (rows[i].depth == depth && --n == 0)
                return i;
        return rows.size();
    };
    size_t index = 0; // the certificate
    for (const int n : {1, 7, 2}) {
        index = nth(index, rows[index].depth + 1, n);
        ASSERT_LT(index, rows.size());
    }
    const Row& bitString = rows[index];
    const auto out = lookup(key.certificateDer, {1, 1, 7, 2});
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.element.ElementStart, bitString.offset);
    EXPECT_EQ(out.element.ContentStart, bitString.offset + bitString.header);
    EXPECT_EQ(out.element.ContentEnd, bitString.offset + bitString.header + bitString.length);
    EXPECT_EQ(out.element.Tag, 0x03);
}

TEST(HalvardBer, VersionInfo)
{
    IpBase_VersionInfoType info{};
    info.InstanceId = 0x5A;
    IpBase_GetVersionInfo(&info);
    EXPECT_EQ(info.VendorId, 30);
    EXPECT_EQ(info.ModuleId, 255);
    EXPECT_EQ(info.InstanceId, 0x5A);
    EXPECT_EQ(info.MajorVersion, 1);
    EXPECT_EQ(info.MinorVersion, 2);
    EXPECT_EQ(info.PatchVersion, 36);
}

} // namespace
