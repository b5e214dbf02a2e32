#include "core/UploadForm.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace pellworth::upload {

namespace {

QString headerValue(const QMap<QString, QString>& headers, bool& found)
{
    // Exact names only: the front end sends one of these two spellings.
    for (const char* name : {"content-type", "Content-Type"}) {
        const auto it = headers.constFind(QLatin1String(name));
        if (it != headers.constEnd()) {
            found = true;
            return it.value();
        }
    }
    found = false;
    return {};
}

QString* fieldOf(sForm& form, const QString& head)
{
    struct Field
    {
        const char* name;
        QString sForm::*member;
    };
    static const Field fields[] = {
        {"file.name", &sForm::name}, {"file.content_type", &sForm::contentType}, {"file.path", &sForm::path},
        {"file.size", &sForm::size}, {"file.md5", &sForm::md5},                  {"file.sha1", &sForm::sha1},
    };
    for (const Field& field : fields) {
        const QString marker = QStringLiteral("\r\nContent-Disposition: form-data; name=\"%1\"").arg(QLatin1String(field.name));
        if (head.contains(marker))
            return &(form.*field.member);
    }
    return nullptr;
}

bool hasDotRunOrSlash(const QString& text)
{
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    return text.contains(dots) || text.contains(QLatin1Char('/'));
}

} // namespace

sForm parse(const QMap<QString, QString>& headers, const QByteArray& body)
{
    sForm form;
    bool found = false;
    const QString value = headerValue(headers, found);
    if (!found) {
        form.outcome = sForm::NO_HEADER;
        return form;
    }
    const QStringList pieces = value.split(QLatin1Char(';'));
    if (pieces.size() != 2) {
        form.outcome = sForm::BAD_HEADER;
        return form;
    }
    if (pieces.at(0) != QLatin1String("multipart/form-data")) {
        form.outcome = sForm::WRONG_MEDIA;
        return form;
    }
    static const QRegularExpression lead(QStringLiteral("^ *boundary="));
    const QString boundary = QString(pieces.at(1)).remove(lead);
    // Splitting at an empty boundary would cut between every character and find no field.
    if (boundary.isEmpty())
        return form;

    const int nul = body.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    static const QString separator = QStringLiteral("\r\n\r\n");
    static const QString tail = QStringLiteral("\r\n--");
    for (const QString& part : text.split(boundary, Qt::SkipEmptyParts)) {
        const QStringList headAndValue = part.split(separator);
        if (headAndValue.size() != 2)
            continue;
        if (QString* field = fieldOf(form, headAndValue.at(0)))
            *field = QString(headAndValue.at(1)).remove(tail);
    }
    return form;
}

bool accepted(const sForm& form, const QString& uploadFolder)
{
    const QFileInfo path(form.path);
    if (path.fileName().isEmpty())
        return false;
    if (QDir::cleanPath(path.absolutePath()) != QDir::cleanPath(uploadFolder))
        return false;
    if (hasDotRunOrSlash(path.baseName()))
        return false;
    const int dot = form.name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return !hasDotRunOrSlash(form.name.left(dot)) && form.name.mid(dot + 1) == QLatin1String("raucb");
}

} // namespace pellworth::upload
