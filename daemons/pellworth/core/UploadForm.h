#pragma once
// The form the upload front end posts after it has stored an update bundle: text fields in a
// multipart body, parsed the way the station's web front end writes them (the disposition
// line directly after the boundary line, fields named "file.*"). The bundle itself is never
// opened here; only where it lies and what it is called are checked.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace pellworth::upload {

struct sForm
{
    enum eOutcome {
        PARSED,        // the fields below are what the body held
        NO_HEADER,     // no "content-type" nor "Content-Type" field
        BAD_HEADER,    // the value does not split at ";" into exactly two pieces
        WRONG_MEDIA,   // not "multipart/form-data"
    };
    eOutcome outcome = PARSED;
    QString name;
    QString contentType;
    QString path;
    QString size;
    QString md5;
    QString sha1;
};

// The request's header fields (names as sent) and its body.
sForm parse(const QMap<QString, QString>& headers, const QByteArray& body);

// A file directly in the upload folder whose client name ends in exactly ".raucb", with no
// run of dots and no "/" in its names.
bool accepted(const sForm& form, const QString& uploadFolder);

} // namespace pellworth::upload
