#pragma once
// A file that an operation carries whole. The element names a file on the station, never
// holds its contents: every read and write opens the file anew.

#include <QByteArray>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

namespace OpenAPI {

class OAIHttpFileElement
{
public:
    void setVariableName(const QString& name);
    void setFileName(const QString& name);
    void setRequestFileName(const QString& name);
    void setMimeType(const QString& mime);

    // The file name or the request file name is given.
    bool isSet() const;

    // The contents as text, up to the first zero byte; empty when there is no file.
    QString asJson() const;
    // The contents as a binary JSON document's object; an empty object when that fails.
    QJsonValue asJsonValue() const;
    QByteArray asByteArray() const;
    QByteArray loadFromFile(const QString& variableName, const QString& fileName, const QString& requestFileName,
                            const QString& mime);

    // Each replaces the contents whole and is true only when every byte reached the file;
    // a failed write leaves the old file as it was.
    bool fromStringValue(const QString& text);
    bool fromJsonValue(const QJsonValue& value);
    bool fromByteArray(const QByteArray& bytes);
    bool saveToFile(const QString& variableName, const QString& fileName, const QString& requestFileName,
                    const QString& mime, const QByteArray& bytes);

private:
    QString m_variableName;
    QString m_fileName;
    QString m_requestFileName;
    QString m_mime;
};

} // namespace OpenAPI

Q_DECLARE_METATYPE(OpenAPI::OAIHttpFileElement)
