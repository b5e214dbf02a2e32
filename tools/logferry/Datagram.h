#pragma once
// The relay's datagram format: "APPID;CTXID;LEVEL;text" with exactly three semicolons.
// Pure parsing, no I/O.

#include <cstddef>

namespace logferry {

constexpr std::size_t kMaxDatagram = 1024;
// Receive buffer: a datagram plus its terminating NUL.
constexpr std::size_t kBufferSize = kMaxDatagram + 1;
// An application or context id: four characters plus NUL.
constexpr std::size_t kIdSize = 5;

// One received datagram, read.
struct Datagram
{
    char appId[kIdSize];
    char contextId[kIdSize];
    int level;
    char text[kBufferSize];
};

// Reads the bytes of one datagram as received: at most kMaxDatagram of them are taken and a
// NUL among them ends the datagram; then as parseRecvMessage below.
void readDatagram(const char* bytes, std::size_t length, Datagram& out);

} // namespace logferry

// Maps a level word ("FATAL", "ERROR", "WARN", "DEBUG", "VERBOSE"; case-sensitive) to its DLT
// level; any other word is info.
void setVerbosity(const char* word, int* level);

// Parses the NUL-terminated datagram in `message` (a buffer of logferry::kBufferSize bytes);
// afterwards it holds only the text. appId and contextId take logferry::kIdSize bytes each.
// Missing or over-long fields fall back to "UDPA", "UDPC", "INFO" and
// "UDP Adaptor empty message"; any other number of semicolons than three gives an error
// line under UDPA/UDPC.
void parseRecvMessage(char* message, char* appId, char* contextId, int* level);
