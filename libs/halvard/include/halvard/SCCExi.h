// The EXI adapter: a received V2GTP payload becomes codec records, a response's records
// become bytes. Reader and writer own fixed buffers and never throw.
#pragma once

#include "norrow/Exi.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// One message as records.
struct SCCExiElement
{
    uint16_t rootElementId = EXI_NO_ELEMENT; // 110 V2G_Message, 252/253 the handshake
    void* record = nullptr;
    uint32_t storageUsed = 0; // decode storage the records take; 0 for a message to send
};

struct V2GVersion
{
    enum Kind : uint32_t { Iso = 0, Custom = 1, None = 2 };

    uint32_t kind = None;
    uint32_t major = 0;
    uint32_t minor = 0;

    static const V2GVersion ISO;
    static const V2GVersion CUSTOM;
    static const V2GVersion NONE;

    // 0 equal; 1 same kind and major with a higher minor in other; 2 otherwise.
    int Compare(const V2GVersion& other) const;
    // The ISO or the custom version, at least their minor.
    bool IsUsable() const;
    static uint32_t KindOfNamespace(const char* text, size_t length);
};

enum EXIParserError : uint32_t {
    EXI_PARSER_NO_ERROR = 0,
    EXI_PARSER_CONVERSION = 1,
    EXI_PARSER_RANGE = 2,
    EXI_PARSER_ENCODING = 3,
    EXI_PARSER_DECODING = 4,
    EXI_PARSER_FINALIZATION = 5,
    EXI_PARSER_UNKNOWN_ROOT = 6,
    EXI_PARSER_WORKSPACE = 7,
    EXI_PARSER_NO_SCHEMA = 8,
};

const char* ParserErrorToString(EXIParserError error);

// Raised by conversion code that cannot represent a value.
class BadConversion : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Allocations that conversion code needs for the length of one encoding; freed after every
// write and after every caught exception.
struct EXITempObjectManager
{
    static std::vector<void*> tempObjects;
    static void Clear();
};

class SCCEXIAdapter
{
public:
    static constexpr uint16_t kStorageSize = 15360;

    bool ParseMessage(SCCExiElement& out, Exi_DecodeWorkspaceType& workspace, uint8_t* bytes, uint16_t length,
                      V2GVersion version, uint8_t* storage, uint16_t storageSize);
    bool WriteEXI(SCCExiElement& element, Exi_EncodeWorkspaceType& workspace, uint8_t* buffer, uint16_t size,
                  V2GVersion version);

    EXIParserError GetLastError() const { return m_error; }
    const char* GetErrorText() const { return ParserErrorToString(m_error); }
    const char* GetMessageText() const { return m_message; }
    void ClearError();

protected:
    void SetError(EXIParserError error, const char* message = "");

private:
    EXIParserError m_error = EXI_PARSER_NO_ERROR;
    char m_message[160] = {};
};

class SCCEXIReader : public SCCEXIAdapter
{
public:
    SCCEXIReader();
    // The records stay valid in the reader's storage until the next Read.
    bool Read(SCCExiElement& out, uint8_t* bytes, uint16_t length, V2GVersion version);

private:
    alignas(std::max_align_t) uint8_t m_storage[kStorageSize];
    Exi_DecodeWorkspaceType m_workspace{};
};

class SCCEXIWriter : public SCCEXIAdapter
{
public:
    SCCEXIWriter();
    // written: the stream's length.
    bool Write(SCCExiElement& element, uint8_t* buffer, uint16_t size, uint16_t& written, V2GVersion version);
    uint8_t* Area() { return m_area; }

private:
    alignas(std::max_align_t) uint8_t m_area[kStorageSize];
    Exi_EncodeWorkspaceType m_workspace{};
};
