#pragma once
// A reference to one object on the library's token. Its compact JSON is what a key file
// holds in place of a PEM key; its RFC 7512 URI is what the PKCS#11 engine loads.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class CByteArray;

namespace keysmith {

class CPkcs11Key
{
public:
    CPkcs11Key();

    void ToJSON(QJsonObject& out) const;
    // Compact JSON text of ToJSON.
    QByteArray ToCompactJSON() const;
    bool SetJSON(const QJsonObject& json);
    static bool LoadFromJSON(const CByteArray& text, CPkcs11Key& out);
    // Carries the user PIN for private and secret keys: never log the result.
    void ToURI_RFC7512(QByteArray& out) const;

    QString token;
    unsigned long slot;
    unsigned long objectclass = 0;
    QByteArray id;
    QByteArray label;
};

} // namespace keysmith
