// Base64 (RFC 4648 with padding) and the lookup of one element in DER data by a path of
// 1-based element numbers. Plain functions: 0 is success.
#pragma once

#include <cstdint>

#define IPBASE_CODE_BASE64 1u

#define IPBASE_BER_E_OK 0x00u
#define IPBASE_BER_E_NOT_FOUND 0x81u
#define IPBASE_BER_E_DEPTH 0x83u
#define IPBASE_BER_E_INCONSISTENT 0x84u

// One level of a lookup: positions are offsets into the data.
struct IpBase_BerStackElementType
{
    uint32_t CurrentPos;
    uint32_t RangeStart;
    uint32_t RangeEnd;
    uint32_t ContentStart;
    uint32_t ElementEnd;
    uint32_t ElementStart;
    uint8_t Tag;
    uint8_t Count;
};

struct IpBase_BerWorkspaceType
{
    uint32_t DataLength;
    const uint8_t* Data;
    IpBase_BerStackElementType* Stack;
    uint8_t CurrentLevel;
    uint8_t MaxDepth;
};

struct IpBase_BerElementType
{
    uint32_t ContentStart;
    uint32_t ContentEnd; // exclusive
    uint32_t ElementStart; // position of the tag
    uint8_t Tag;
};

struct IpBase_VersionInfoType
{
    uint16_t VendorId;
    uint16_t ModuleId;
    uint8_t InstanceId; // not written
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    uint8_t PatchVersion;
};

extern "C" {

// targetLength: capacity on entry, characters written on success. No terminating zero.
uint8_t IpBase_Encode(uint8_t code, char* target, const uint8_t* source, uint32_t* targetLength,
                      uint32_t sourceLength);
// targetLength: capacity on entry, bytes written on return (0 on failure). Output that does
// not fit ends the decoding at a group boundary, with success.
uint8_t IpBase_Decode(uint8_t code, uint8_t* target, const char* source, uint32_t* targetLength,
                      uint32_t sourceLength);

// levelStack holds maxDepth records.
void IpBase_BerInitWorkspace(IpBase_BerWorkspaceType* workspace, IpBase_BerStackElementType* levelStack,
                             uint8_t maxDepth);
uint8_t IpBase_BerGetElement(IpBase_BerWorkspaceType* workspace, IpBase_BerElementType* element,
                             const uint8_t* path, uint8_t pathLength, const uint8_t* data, uint32_t dataLength);

void IpBase_GetVersionInfo(IpBase_VersionInfoType* versionInfo);
}
