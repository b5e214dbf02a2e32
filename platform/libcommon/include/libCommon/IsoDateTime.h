#pragma once
// ISO 8601 text read as QDateTime::fromString(text, Qt::ISODate) reads it. The usual form of a
// CSMS and of the station's own records, "yyyy-MM-ddTHH:mm:ssZ" with no fraction or one of three
// digits, a valid date and a time within the day, is read here: Qt's own reading of a fraction
// computes a power of ten in libm, whose code and tables then stay resident in the idle daemon
// (0.2 MiB). Every other text is Qt's to read.

#include <QDateTime>
#include <QString>

namespace libCommon {

QDateTime fromIsoDateTime(const QString& text);

} // namespace libCommon
