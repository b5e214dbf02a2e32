#pragma once
// Operations on the library's token: each call opens its own session, logs in as the user
// and closes the session before it returns.

#include <QByteArray>
#include <QList>

class CByteArray;

namespace keysmith {

class CPkcs11Key;

class CPkcs11Helper
{
public:
    static bool GetAllKeyObjects(QList<CPkcs11Key>& out);
    // Success shows as the key reference's compact JSON appended to keyJson.
    static void GenerateKeypair(CByteArray& keyJson, CByteArray* publicKeyPem, const char* labelPrefix);
    static bool DeleteObjects(const QByteArray& match, bool matchId);
    static bool ExportPublicKey(const CPkcs11Key& key, CByteArray& out);
    static bool SaveECPublicKey(const QByteArray& derPoint, int curve, CByteArray& out);
};

} // namespace keysmith
