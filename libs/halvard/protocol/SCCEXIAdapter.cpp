#include "halvard/SCCExi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kNamespaceIso[] = "urn:iso:15118:2:2013:MsgDef";
const char kNamespaceCustom[] = "custom:namespace:2014";
const char kUnknownException[] = "Unknown - maybe a non-optional element is missing?";

} // namespace

const V2GVersion V2GVersion::ISO{V2GVersion::Iso, 2, 0};
const V2GVersion V2GVersion::CUSTOM{V2GVersion::Custom, 1, 0};
const V2GVersion V2GVersion::NONE{V2GVersion::None, 0, 0};

int V2GVersion::Compare(const V2GVersion& other) const
{
    if (kind != other.kind || major != other.major)
        return 2;
    if (minor == other.minor)
        return 0;
    return other.minor > minor ? 1 : 2;
}

bool V2GVersion::IsUsable() const
{
    return ISO.Compare(*this) <= 1 || CUSTOM.Compare(*this) <= 1;
}

uint32_t V2GVersion::KindOfNamespace(const char* text, size_t length)
{
    const auto is = [&](const char* name, size_t nameLength) {
        return text != nullptr && length == nameLength && std::memcmp(text, name, length) == 0;
    };
    if (is(kNamespaceIso, sizeof(kNamespaceIso) - 1))
        return Iso;
    if (is(kNamespaceCustom, sizeof(kNamespaceCustom) - 1))
        return Custom;
    return None;
}

const char* ParserErrorToString(EXIParserError error)
{
    switch (error) {
    case EXI_PARSER_CONVERSION:
        return "Type conversion error";
    case EXI_PARSER_ENCODING:
        return "Error during message encoding";
    case EXI_PARSER_DECODING:
        return "Error during message decoding";
    case EXI_PARSER_FINALIZATION:
        return "Error during stream finalization";
    case EXI_PARSER_UNKNOWN_ROOT:
        return "Unknown root element ID in workspace";
    case EXI_PARSER_WORKSPACE:
        return "Error while initializing workspace";
    case EXI_PARSER_NO_SCHEMA:
        return "Error schema is unknown or not set";
    default:
        return "";
    }
}

std::vector<void*> EXITempObjectManager::tempObjects;

void EXITempObjectManager::Clear()
{
    for (void* object : tempObjects)
        std::free(object);
    tempObjects.clear();
}

void SCCEXIAdapter::ClearError()
{
    m_error = EXI_PARSER_NO_ERROR;
    m_message[0] = '\0';
}

void SCCEXIAdapter::SetError(EXIParserError error, const char* message)
{
    m_error = error;
    std::snprintf(m_message, sizeof(m_message), "%s", message != nullptr ? message : "");
}

bool SCCEXIAdapter::ParseMessage(SCCExiElement& out, Exi_DecodeWorkspaceType& workspace, uint8_t* bytes,
                                 uint16_t length, V2GVersion version, uint8_t* storage, uint16_t storageSize)
{
    const auto fill = [&]() {
        out.rootElementId = workspace.Storage.RootElementId;
        out.record = workspace.Storage.StoragePtr;
        out.storageUsed = workspace.Storage.StorageUsed;
    };
    // The handshake decodes whatever version was negotiated.
    if (Exi_InitDecodeWorkspace(&workspace, bytes, storage, length, storageSize, 0) == EXI_STATUS_OK) {
        workspace.Storage.SchemaSetId = EXI_SCHEMA_SET_SAP;
        if (Exi_Decode(&workspace) == EXI_STATUS_OK) {
            const uint16_t root = workspace.Storage.RootElementId;
            if (root == EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID || root == EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID) {
                fill();
                return true;
            }
            SetError(EXI_PARSER_DECODING);
            return false;
        }
    }
    if (Exi_InitDecodeWorkspace(&workspace, bytes, storage, length, storageSize, 0) != EXI_STATUS_OK) {
        SetError(EXI_PARSER_WORKSPACE);
        return false;
    }
    if (!version.IsUsable()) {
        SetError(EXI_PARSER_NO_SCHEMA);
        return false;
    }
    workspace.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
    if (Exi_Decode(&workspace) != EXI_STATUS_OK || workspace.Storage.RootElementId != EXI_ISO_V2G_MESSAGE_ID) {
        SetError(EXI_PARSER_DECODING);
        return false;
    }
    fill();
    return true;
}

bool SCCEXIAdapter::WriteEXI(SCCExiElement& element, Exi_EncodeWorkspaceType& workspace, uint8_t* buffer,
                             uint16_t size, V2GVersion /*version*/)
{
    EXIParserError error = EXI_PARSER_NO_ERROR;
    if (Exi_InitEncodeWorkspace(&workspace, element.record, buffer, size, 0) != EXI_STATUS_OK) {
        error = EXI_PARSER_ENCODING;
    } else {
        workspace.RootElementId = element.rootElementId;
        if (Exi_Encode(&workspace) != EXI_STATUS_OK)
            error = EXI_PARSER_ENCODING;
        else if (Exi_FinalizeExiStream(&workspace) != EXI_STATUS_OK)
            error = EXI_PARSER_FINALIZATION;
    }
    EXITempObjectManager::Clear();
    if (error != EXI_PARSER_NO_ERROR)
        SetError(error);
    return error == EXI_PARSER_NO_ERROR;
}

SCCEXIReader::SCCEXIReader()
{
    Exi_InitMemory();
    Exi_Init(&Exi_Config);
}

bool SCCEXIReader::Read(SCCExiElement& out, uint8_t* bytes, uint16_t length, V2GVersion version)
{
    try {
        return ParseMessage(out, m_workspace, bytes, length, version, m_storage, kStorageSize);
    } catch (const BadConversion& e) {
        SetError(EXI_PARSER_CONVERSION, e.what());
    } catch (...) {
        SetError(EXI_PARSER_DECODING, kUnknownException);
    }
    EXITempObjectManager::Clear();
    return false;
}

SCCEXIWriter::SCCEXIWriter()
{
    Exi_InitMemory();
    Exi_Init(&Exi_Config);
}

bool SCCEXIWriter::Write(SCCExiElement& element, uint8_t* buffer, uint16_t size, uint16_t& written,
                         V2GVersion version)
{
    try {
        const bool ok = WriteEXI(element, m_workspace, buffer, size, version);
        written = m_workspace.BytePos;
        return ok;
    } catch (const BadConversion& e) {
        SetError(EXI_PARSER_CONVERSION, e.what());
        written = 0;
    } catch (const std::out_of_range& e) {
        SetError(EXI_PARSER_RANGE, e.what());
        written = 0;
    } catch (...) {
        SetError(EXI_PARSER_DECODING, kUnknownException);
    }
    EXITempObjectManager::Clear();
    return false;
}
