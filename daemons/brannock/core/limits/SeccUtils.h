#pragma once
// Small helpers of the SECC daemon: the EVSE MAC file, short hex texts, the trusted CA keys of
// a TLS client hello and the power board's bus proxy.

#include <QDBusConnection>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class iCanDbusInterface;

// The file the station's powerline interface MAC is read from (under the runtime root).
QString evseMacAddressPath();
// The trimmed content of the file; a null text with a warning when it does not exist.
QString readEvseMac(const QString& path);
// Each byte as lower-case hex digits without leading zero or separator.
QString toHexString(const std::uint8_t* data, std::size_t count);
// Pointers to the 20-byte SHA-1 hashes of the extension body; never reads past length.
std::vector<const std::uint8_t*> parseTrustedCaKeys(const std::uint8_t* data, std::size_t length);
// A new proxy owned by the caller.
iCanDbusInterface* createICanInterface(const QString& service, const QString& path, const QDBusConnection& connection);
