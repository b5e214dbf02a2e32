/*
 * Turns the first Base64 entry of a JSON hash list into a 20-byte digest and prints a shortened
 * form of it. A failed parse step returns the default object, so invalid hashes compare equal.
 */
#include "core/store/CertificateHash.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace V2G {

CertificateHash CertificateHash::fromHashesJson(const QString& text)
{
    CertificateHash hash;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray hashes = doc.object().value(QStringLiteral("hashes")).toArray();
    if (!doc.isObject() || hashes.isEmpty())
        return hash;
    const QByteArray bytes = QByteArray::fromBase64(hashes.at(0).toString().toLatin1());
    // Must precede the copy, which reads exactly Size bytes into the 5 * 4 = 20 bytes of m_words.
    if (bytes.size() != Size)
        return hash;
    std::memcpy(hash.m_words.data(), bytes.constData(), Size);
    hash.m_valid = true;
    return hash;
}

QString CertificateHash::toString() const
{
    if (!m_valid)
        return QStringLiteral("Not_Valid");
    // Each byte without a leading zero ("a", "3f"), as the digests are logged everywhere.
    static const char digits[] = "0123456789abcdef";
    QString text;
    for (int i = 0; i < 10; ++i) {
        if (data()[i] >= 16)
            text += QLatin1Char(digits[data()[i] >> 4]);
        text += QLatin1Char(digits[data()[i] & 15]);
    }
    return text + QStringLiteral("...");
}

} // namespace V2G
