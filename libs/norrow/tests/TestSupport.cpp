#include "TestSupport.h"
#include "VectorsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

extern "C" Exi_ReturnType Det_ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId)
{
    norrowtest::detReports().push_back({moduleId, instanceId, apiId, errorId});
    return 0;
}

namespace norrowtest {

std::vector<DetReport>& detReports()
{
    static std::vector<DetReport> reports;
    return reports;
}

std::vector<uint8_t> fromBits(const std::string& bits)
{
    std::vector<uint8_t> out;
    size_t n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= uint8_t(0x80u >> (n % 8));
        ++n;
    }
    return out;
}

std::string toBits(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    std::string out;
    const size_t total = bytes.size() * 8;
    const size_t end = count == 0 ? total : std::min(total, from + count);
    for (size_t i = from; i < end; ++i)
        out.push_back((bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0');
    return out;
}

std::string bitsOf(uint32_t value, int width)
{
    std::string out;
    for (int i = width - 1; i >= 0; --i)
        out.push_back((value >> i) & 1 ? '1' : '0');
    return out;
}

std::string stringValue(const std::string& s)
{
    std::string out = bitsOf(uint32_t(s.size() + 2), 8);
    for (unsigned char c : s)
        out += bitsOf(c, 8);
    return out;
}

std::string utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

Encoder::Encoder(size_t size, uint16_t startPos) : buffer(size, 0xAA)
{
    Exi_VBSEncodeInitWorkspace(&ws, buffer.data(), uint16_t(size), startPos);
}

std::vector<uint8_t> Encoder::bytes() const
{
    const size_t end = ws.BytePos + (ws.BitPos != 0 ? 1 : 0);
    return std::vector<uint8_t>(buffer.begin() + ws.StartPos, buffer.begin() + end);
}

std::string Encoder::bits() const
{
    return toBits(bytes(), 0, (ws.BytePos - ws.StartPos) * 8u + ws.BitPos);
}

Decoder::Decoder(std::vector<uint8_t> input, size_t storageSize, uint8_t schemaSet)
    : stream(std::move(input)), storage(storageSize / 8 + 1)
{
    Exi_InitDecodeWorkspace(&ws, stream.data(), reinterpret_cast<uint8_t*>(storage.data()), uint16_t(stream.size()),
                            uint16_t(storageSize), 0);
    ws.Storage.SchemaSetId = schemaSet;
}

uint8_t encodeDocument(uint16_t rootId, const void* record, std::vector<uint8_t>* out, size_t capacity,
                       int fragmentSet)
{
    out->assign(capacity, 0);
    Exi_EncodeWorkspaceType ws;
    if (Exi_InitEncodeWorkspace(&ws, record, out->data(), uint16_t(capacity), 0) != EXI_STATUS_OK)
        return EXI_STATUS_FAILED;
    ws.RootElementId = rootId;
    uint8_t status = fragmentSet >= 0 ? Exi_EncodeFragment(&ws, uint8_t(fragmentSet)) : Exi_Encode(&ws);
    if (status == EXI_STATUS_OK)
        status = Exi_FinalizeExiStream(&ws);
    out->resize(status == EXI_STATUS_OK ? ws.EncodedLength : 0);
    return status;
}

const nlohmann::json& vectors()
{
    static const std::string path = vectorsFile();
    static const nlohmann::json data = [] {
        std::ifstream in(path);
        if (!in)
            return nlohmann::json();
        return nlohmann::json::parse(in, nullptr, false);
    }();
    if (!data.is_object())
        ADD_FAILURE() << vectorsMissing(path);
    return data;
}

Exi_StringType text(const std::string& value)
{
    static std::deque<std::string> keep;
    keep.push_back(value);
    return {uint16_t(keep.back().size()), reinterpret_cast<uint8_t*>(keep.back().data())};
}

Exi_BinaryType binary(const std::vector<uint8_t>& value)
{
    static std::deque<std::vector<uint8_t>> keep;
    keep.push_back(value);
    return {uint16_t(keep.back().size()), keep.back().data()};
}

} // namespace norrowtest
