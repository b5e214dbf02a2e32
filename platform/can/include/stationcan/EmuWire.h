#pragma once
// Messages between the CAN seam and the user-space bus (AF_UNIX SOCK_SEQPACKET).
// A CAN socket is two connections: the data connection the caller polls and reads (records
// from the bus, each behind a DataHeader) and a control connection that carries every call
// and write as a Request answered by a Reply, so errors come back synchronously.

#include <cstdint>

namespace stationcan::wire {

enum Op : uint32_t {
    Open = 1,   // a = kind; becomes the data connection; reply value = socket id
    Attach,     // a = socket id; becomes that socket's control connection
    IfIndex,    // name
    IfFlags,    // name
    Bind,       // a = ifindex, c = rx id, d = tx id
    Connect,    // a = ifindex
    SetOpt,     // a = level, b = option; payload = value
    Write,      // payload = record
    Control,    // payload = text command of canbusctl; reply payload = text
};

struct Request
{
    uint32_t op = 0;
    int32_t a = 0;
    int32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    char name[16] = {};
};

struct Reply
{
    int32_t value = -1;
    int32_t error = 0;
};

enum RecordType : uint8_t { Data = 0, Error = 1 };

struct DataHeader
{
    uint8_t type = Data;
    uint8_t pad[3] = {};
    int32_t error = 0;
};

constexpr unsigned kMaxMessage = 65536;

} // namespace stationcan::wire
