/*
 * Converts a reference to a token object into compact JSON and back, and into a PKCS#11 URI.
 * GenerateKeypair hands out the JSON and LoadFromJSON reads it again; it holds no key material,
 * only what is needed to find the object. The URI for a private or secret key carries the user
 * pin, so its buffer must be treated as a secret.
 */
#include "keysmith/CPkcs11Key.h"

#include "keysmith/CByteArray.h"
#include "keysmith/TokenSettings.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtGlobal>

namespace keysmith {

namespace {
const QString kToken = QStringLiteral("token");
const QString kSlot = QStringLiteral("slot");
const QString kObjectClass = QStringLiteral("objectclass");
const QString kId = QStringLiteral("id");
const QString kLabel = QStringLiteral("label");

QString utf8UpToZero(const QByteArray& bytes)
{
    // Bytes "ab", zero, "cd" give "ab"; without a zero the whole array is taken.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Byte 2F gives "%2F". It has to be unsigned, since a negative char would index outside the
// digits.
void appendPercent(QByteArray& out, unsigned char byte, const char* digits)
{
    out.append('%');
    out.append(digits[byte >> 4]);
    out.append(digits[byte & 0xF]);
}

} // namespace

// The slot starts as "unknown": ToJSON writes it as -1, which SetJSON refuses, so set a real slot
// before storing a key.
CPkcs11Key::CPkcs11Key() : token(QString::fromLatin1(kTokenLabel)), slot(~0UL) {}

void CPkcs11Key::ToJSON(QJsonObject& out) const
{
    out.insert(kToken, utf8UpToZero(token.toUtf8()));
    out.insert(kSlot, qint32(slot));
    out.insert(kObjectClass, qint32(objectclass));
    out.insert(kId, QString::fromLatin1(id.toHex()));
    out.insert(kLabel, utf8UpToZero(label));
}

QByteArray CPkcs11Key::ToCompactJSON() const
{
    QJsonObject json;
    ToJSON(json);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

bool CPkcs11Key::SetJSON(const QJsonObject& json)
{
    // A missing entry yields an undefined value, which the type tests below reject too.
    const QJsonValue tokenValue = json.value(kToken);
    const QJsonValue slotValue = json.value(kSlot);
    const QJsonValue classValue = json.value(kObjectClass);
    const QJsonValue idValue = json.value(kId);
    const QJsonValue labelValue = json.value(kLabel);
    if (!tokenValue.isString() || !idValue.isString() || !labelValue.isString() || !slotValue.isDouble()
        || !classValue.isDouble())
        return false;
    // The default -1 also comes back for a fraction such as 1.5, so that is refused as well.
    const int slotNumber = slotValue.toInt(-1);
    const int classNumber = classValue.toInt(-1);
    if (slotNumber < 0 || classNumber < 0)
        return false;
    // Assignment starts here, before the id is known to be usable; after a false result the object
    // may be partly changed.
    token = tokenValue.toString();
    slot = static_cast<unsigned long>(slotNumber);
    objectclass = static_cast<unsigned long>(classNumber);
    label = labelValue.toString().toLatin1();
    // Characters that are not hexadecimal digits are skipped.
    id = QByteArray::fromHex(idValue.toString().toLatin1());
    return !id.isEmpty();
}

bool CPkcs11Key::LoadFromJSON(const CByteArray& text, CPkcs11Key& out)
{
    QJsonDocument document;
    // The raw data is not copied, so the text must stay in place while it is parsed. An empty text
    // leaves a null document for the check below.
    if (text.Length() && text.Data())
        document = QJsonDocument::fromJson(QByteArray::fromRawData(text.Chars(), int(text.Length())));
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        qCritical("[Pkcs11Key] Failed to load private key, expected json content");
        return false;
    }
    if (!out.SetJSON(document.object())) {
        qWarning("[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key");
        return false;
    }
    return true;
}

void CPkcs11Key::ToURI_RFC7512(QByteArray& out) const
{
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    out = "pkcs11:token=";
    for (char c : token.toUtf8()) {
        if (unreserved(c))
            out.append(c);
        else
            appendPercent(out, static_cast<unsigned char>(c), kUpper);
    }
    out.append(";id=");
    // Id bytes are escaped without exception, even printable ones: "A" becomes "%41".
    for (char c : id)
        appendPercent(out, static_cast<unsigned char>(c), kLower);
    switch (objectclass) {
    case 1:
        out.append(";type=cert");
        break;
    case 2:
        out.append(";type=public");
        break;
    case 3:
        out.append(";type=private;pin-value=").append(UserPin());
        break;
    case 4:
        out.append(";type=secret-key;pin-value=").append(UserPin());
        break;
    // Other classes get neither type nor pin.
    default:
        break;
    }
}

} // namespace keysmith
