// libFuzzer entry: any bytes a local process sends to the relay's port. The record read
// from them has NUL-terminated ids of at most four characters and a text that fits.

#include "Datagram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    logferry::Datagram datagram;
    logferry::readDatagram(reinterpret_cast<const char*>(data), size, datagram);
    if (std::strlen(datagram.appId) >= logferry::kIdSize || std::strlen(datagram.contextId) >= logferry::kIdSize
        || std::strlen(datagram.text) > logferry::kMaxDatagram)
        std::abort();
    return 0;
}
