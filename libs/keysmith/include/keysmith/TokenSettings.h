#pragma once
// The library's token: its label and the user PIN it was initialised with. The PIN is a
// deployment setting, never built in: a root-only file under the secrets directory.

#include <QByteArray>

namespace keysmith {

constexpr const char* kTokenLabel = "keysmith";
constexpr const char* kPinFile = "/media/persistence/secrets/pkcs11/user.pin";

// The user PIN (first line of the PIN file, trimmed); empty when the file is missing or
// does not hold six characters.
QByteArray UserPin();

} // namespace keysmith
