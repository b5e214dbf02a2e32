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
    const QByteArray bytes(reinterpret_cast<const char*>(m_words.data()), 10);
    return QString::fromLatin1(bytes.toHex()) + QStringLiteral("...");
}

} // namespace V2G
