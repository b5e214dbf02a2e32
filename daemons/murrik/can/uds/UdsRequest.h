#pragma once
// One UDS request as the power board forwards it over ISO-TP: the service byte, the 16-bit
// identifier behind it and the request kind the application dispatches on. No I/O here.

#include <QByteArray>
#include <QString>

#include <cstdint>

// Request kinds carry the numbers of the co-processor's UDS indications.
enum eUdsKind : uint8_t {
    UDS_KIND_READ = 58,
    UDS_KIND_WRITE = 60,
    UDS_KIND_IOC = 62,
    UDS_KIND_ROUTINE = 66,
    UDS_KIND_OTHER = 77,
};

// The item argument of entries that carry no EEPROM item.
constexpr int kUdsNoItem = 54;

struct UdsRequest
{
    uint8_t service = 0;
    uint16_t identifier = 0;
    uint8_t kind = UDS_KIND_OTHER;
    QByteArray data;
};

// The entry of the UDS application, called once per request.
class IUdsEntry
{
public:
    virtual ~IUdsEntry() = default;
    virtual void iCanUdsApplication(uint8_t service, uint16_t identifier, uint8_t kind, QByteArray data,
                                    int item) = 0;
};

// Service and identifier from bytes 0-2 (missing bytes read as 0). A request too short for its
// service goes on as kind 77, so it is refused instead of acting on identifier bytes never sent.
UdsRequest parseUdsRequest(const QByteArray& bytes);

// Passwords, the PUK and the WPA3 key travel under these identifiers: never logged by value.
bool isSecretUdsIdentifier(uint16_t identifier);

// The request or answer for the log: hexadecimal, or identifier and length for a secret one.
QString udsLogText(const QByteArray& bytes, uint16_t identifier);
