#include "uds/UdsRequest.h"

namespace {

int byteAt(const QByteArray& bytes, int index)
{
    return index < bytes.size() ? int(uint8_t(bytes.at(index))) : 0;
}

// Service byte, identifier and at least one byte behind it where the service needs one.
int minimumLength(uint8_t service)
{
    switch (service) {
    case 0x22:
        return 3;
    case 0x2E:
    case 0x2F:
    case 0x31:
        return 4;
    default:
        return 1;
    }
}

} // namespace

UdsRequest parseUdsRequest(const QByteArray& bytes)
{
    UdsRequest request;
    request.service = uint8_t(byteAt(bytes, 0));
    request.identifier = uint16_t(byteAt(bytes, 1) * 256 + byteAt(bytes, 2));
    if (bytes.size() < minimumLength(request.service)) {
        request.kind = UDS_KIND_OTHER;
        return request;
    }
    switch (request.service) {
    case 0x22:
        request.kind = UDS_KIND_READ;
        break;
    case 0x2E:
        request.kind = UDS_KIND_WRITE;
        request.data = bytes.mid(3);
        break;
    case 0x2F:
        request.kind = UDS_KIND_IOC;
        request.data = bytes.mid(3);
        break;
    case 0x31:
        // Sub-function and the routine identifier's high byte; the routine reads the whole request.
        request.kind = UDS_KIND_ROUTINE;
        request.data = bytes;
        break;
    default:
        request.kind = UDS_KIND_OTHER;
        break;
    }
    return request;
}

bool isSecretUdsIdentifier(uint16_t identifier)
{
    return (identifier >= 0x2080 && identifier <= 0x208C) || identifier == 0x1180 || identifier == 0x1185;
}

QString udsLogText(const QByteArray& bytes, uint16_t identifier)
{
    if (isSecretUdsIdentifier(identifier))
        return QStringLiteral("identifier 0x%1, %2 bytes").arg(identifier, 4, 16, QLatin1Char('0')).arg(bytes.size());
    return QString::fromLatin1(bytes.toHex(' '));
}
