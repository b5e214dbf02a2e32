/*
 * Ties a field's value to a file on disk, so the contents are read or written at each call and not
 * kept in the object. The setters store names and the MIME type; every read goes through
 * asByteArray and every write through fromByteArray, both using the file name. That name has to be
 * set first, since without it reads give nothing and writes fail. As text the file is UTF-8, as
 * JSON it is Qt's binary form.
 */
#include "vantor/models/OAIHttpFileElement.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace OpenAPI {

void OAIHttpFileElement::setVariableName(const QString& name)
{
    m_variableName = name;
}

void OAIHttpFileElement::setFileName(const QString& name)
{
    m_fileName = name;
}

void OAIHttpFileElement::setRequestFileName(const QString& name)
{
    m_requestFileName = name;
}

void OAIHttpFileElement::setMimeType(const QString& mime)
{
    m_mime = mime;
}

bool OAIHttpFileElement::isSet() const
{
    // One of the two names is enough; whether the file exists is not asked.
    return !m_fileName.isEmpty() || !m_requestFileName.isEmpty();
}

QByteArray OAIHttpFileElement::asByteArray() const
{
    // No file, or one that cannot be read (a directory, say), is empty contents; nothing is
    // created.
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName))
        return QByteArray();
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString OAIHttpFileElement::asJson() const
{
    const QByteArray bytes = asByteArray();
    // The text ends at the first NUL, while asByteArray returns all bytes.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// Bytes that fail the validation give a null document, and so an empty object.
QJsonValue OAIHttpFileElement::asJsonValue() const
{
    // Qt 5's binary JSON is what these files hold; it is deprecated in 5.15 but still the format.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QJsonDocument document = QJsonDocument::fromBinaryData(asByteArray(), QJsonDocument::Validate);
    QT_WARNING_POP
    return QJsonValue(document.object());
}

QByteArray OAIHttpFileElement::loadFromFile(const QString& variableName, const QString& fileName,
                                            const QString& requestFileName, const QString& mime)
{
    setVariableName(variableName);
    // Must come before the read below, which opens the file by this name.
    setFileName(fileName);
    setRequestFileName(requestFileName);
    setMimeType(mime);
    return asByteArray();
}

bool OAIHttpFileElement::fromStringValue(const QString& text)
{
    return fromByteArray(text.toUtf8());
}

// A value that is no object counts as an empty one, so the file is still written.
bool OAIHttpFileElement::fromJsonValue(const QJsonValue& value)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QByteArray bytes = QJsonDocument(value.toObject()).toBinaryData();
    QT_WARNING_POP
    return fromByteArray(bytes);
}

bool OAIHttpFileElement::fromByteArray(const QByteArray& bytes)
{
    // Written beside and renamed into place: a failed or short write leaves the old file whole.
    if (m_fileName.isEmpty())
        return false;
    QSaveFile file(m_fileName);
    // Opens a temporary file; the target is replaced only when commit succeeds.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        // After cancelWriting, commit discards the temporary file instead of renaming it.
        file.commit();
        return false;
    }
    return file.commit();
}

bool OAIHttpFileElement::saveToFile(const QString& variableName, const QString& fileName,
                                    const QString& requestFileName, const QString& mime, const QByteArray& bytes)
{
    // The names are stored before the write and stay stored if it fails.
    setVariableName(variableName);
    setFileName(fileName);
    setRequestFileName(requestFileName);
    setMimeType(mime);
    return fromByteArray(bytes);
}

} // namespace OpenAPI
