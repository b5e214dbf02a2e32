#include "devicemodel/ProtectedText.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CSecurityModule.h"
#include "station/runtime.h"

#include <QDir>
#include <QFile>
#include <QMessageLogger>
#include <QCryptographicHash>
#include <QTemporaryFile>

#include <string>

namespace devicemodel {

namespace {

// Marks a stored copy enciphered with the hardware-bound key (base64 after the mark).
const QString kMark = QStringLiteral("hwkey1:");

std::string keyBlobPath()
{
    return station::path("/media/persistence/secrets/caam_key_blob.bin");
}

void logProtectionFailure(const char* what)
{
    // Never the value: only which step failed.
    QMessageLogger(nullptr, 0, nullptr).critical("[DeviceModel] Stored password could not be %s", what);
}

} // namespace

CProtectedText::CProtectedText(ocpp2::cmodel::IComponent* owner, const QString& name,
                               const ocpp2::type::VariableCharacteristics& characteristics)
    : IVariable(owner, characteristics), m_name(name)
{
}

QString CProtectedText::Protect(const QString& value)
{
    if (value.isEmpty())
        return QString();
    const std::string blob = keyBlobPath();
    CSecurityModule module(blob.c_str());
    // The module writes whole files; a private scratch file carries the cipher text only.
    QTemporaryFile file(QString::fromStdString(station::path("/tmp")) + QStringLiteral("/dmsecret-XXXXXX"));
    if (!file.open()) {
        logProtectionFailure("written");
        return QString();
    }
    file.close();
    // The digest ahead of the text lets a damaged cipher text be told from a deciphered one.
    const QByteArray text = value.toUtf8();
    const QByteArray plain = QCryptographicHash::hash(text, QCryptographicHash::Sha256) + text;
    const QByteArray path = QFile::encodeName(file.fileName());
    if (!module.Encrypt(plain.constData(), static_cast<unsigned int>(plain.size()), path.constData())) {
        logProtectionFailure("enciphered");
        return QString();
    }
    QFile cipher(file.fileName());
    if (!cipher.open(QIODevice::ReadOnly)) {
        logProtectionFailure("read back");
        return QString();
    }
    return kMark + QString::fromLatin1(cipher.readAll().toBase64());
}

bool CProtectedText::IsProtected(const QString& stored)
{
    return stored.startsWith(kMark);
}

bool CProtectedText::Unprotect(const QString& stored, QString& value)
{
    if (!IsProtected(stored)) {
        value = stored;
        return true;
    }
    const QByteArray cipher = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (cipher.isEmpty())
        return false;
    const std::string blob = keyBlobPath();
    CSecurityModule module(blob.c_str());
    CByteArray plain(true);
    if (!module.Decrypt(cipher.constData(), static_cast<unsigned int>(cipher.size()), plain)) {
        logProtectionFailure("deciphered");
        return false;
    }
    // The cipher carries no check of its own: damaged text can decipher to garbage with valid
    // padding, which the digest ahead of the text tells apart.
    const QByteArray bytes(reinterpret_cast<const char*>(plain.Data()), static_cast<int>(plain.Length()));
    const int digestSize = QCryptographicHash::hashLength(QCryptographicHash::Sha256);
    const QByteArray text = bytes.mid(digestSize);
    if (bytes.size() < digestSize || bytes.left(digestSize) != QCryptographicHash::hash(text, QCryptographicHash::Sha256)) {
        logProtectionFailure("deciphered");
        return false;
    }
    value = QString::fromUtf8(text);
    return true;
}

bool CProtectedText::Acceptable(const QString& value) const
{
    const auto& c = m_characteristics;
    if (c.minLimit && value.size() < *c.minLimit)
        return false;
    if (c.maxLimit && value.size() > *c.maxLimit)
        return false;
    return c.valuesList.isEmpty() || c.valuesList.split(QLatin1Char(',')).contains(value);
}

void CProtectedText::Store(const QString& value, bool persist, bool notify)
{
    m_value = value;
    if (persist)
        m_stored = Protect(value);
    if (persist && (value.isEmpty() || !m_stored.isEmpty()))
        Persist();
    if (notify)
        NotifyOwnChange();
}

bool CProtectedText::SetValueFromString(const QString& text, bool force)
{
    if (force) {
        QString value;
        if (!Unprotect(text, value))
            return false;
        m_value = value;
        // An older plain copy is replaced by a protected one at the next write.
        m_stored = IsProtected(text) ? text : Protect(value);
        NotifyOwnChange();
        return true;
    }
    if (!Acceptable(text))
        return false;
    Store(text, true, true);
    return true;
}

void CProtectedText::SetValue(const QString& value, bool notify)
{
    if (!Acceptable(value) || value == m_value)
        return;
    Store(value, true, notify);
}

void CProtectedText::WriteValue(const QString& value)
{
    if (value == m_value)
        return;
    Store(value, true, true);
}

} // namespace devicemodel
