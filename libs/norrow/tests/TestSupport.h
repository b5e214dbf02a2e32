// Helpers of the codec's tests: bit strings, workspaces over owned buffers, development-error
// reports and the reference vectors.
#pragma once

#include "norrow/ExiBitStream.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace norrowtest {

struct DetReport
{
    uint16_t module;
    uint8_t instance;
    uint8_t api;
    uint8_t error;
};

// Reports seen by Det_ReportError since the last clear (this binary interposes the hook).
std::vector<DetReport>& detReports();

// "1000 0000 01" -> bytes, zero-padded; spaces are ignored.
std::vector<uint8_t> fromBits(const std::string& bits);

// The bits of bytes, from bit offset `from` for `count` bits (all when count is 0).
std::string toBits(const std::vector<uint8_t>& bytes, size_t from = 0, size_t count = 0);

std::string utf8(const std::u32string& text);

// value in width bits; a string value (length + 2, then 8-bit ASCII characters) as bits.
std::string bitsOf(uint32_t value, int width);
std::string stringValue(const std::string& s);

struct Encoder
{
    explicit Encoder(size_t size = 4096, uint16_t startPos = 0);
    std::vector<uint8_t> buffer;
    Exi_EncodeWorkspaceType ws{};
    std::vector<uint8_t> bytes() const; // from the start position up to the last (partly) written byte
    std::string bits() const;           // every bit written so far
};

struct Decoder
{
    explicit Decoder(std::vector<uint8_t> stream, size_t storage = 8192, uint8_t schemaSet = EXI_SCHEMA_SET_NONE);
    std::vector<uint8_t> stream;
    std::vector<uint64_t> storage;
    Exi_DecodeWorkspaceType ws{};
    template <class T> T* root() const { return reinterpret_cast<T*>(ws.Storage.StoragePtr); }
};

// Encodes a document (or a fragment) of the record; returns the status, bytes in *out.
uint8_t encodeDocument(uint16_t rootId, const void* record, std::vector<uint8_t>* out, size_t capacity = 4096,
                       int fragmentSet = -1);

// The reference vectors beside the checkout; fails the calling test when missing.
const nlohmann::json& vectors();

Exi_StringType text(const std::string& value);
Exi_BinaryType binary(const std::vector<uint8_t>& value);

} // namespace norrowtest
