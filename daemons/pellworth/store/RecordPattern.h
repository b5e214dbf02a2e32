#pragma once
// What every store record shares: change-detecting assignment, enum key texts, and stored JSON
// texts turned into their shared record's normalised form. Records never lock, emit or log
// beyond their own warnings; the store calls them under its mutex.

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QString>
#include <QtGlobal>

#include <vantor/models/Conversions.h>

namespace storerecord {

// Info lines of the records go to the default category, built only when its info is on:
// qCInfo(storerecord::defaultLog) << ...
inline const QLoggingCategory& defaultLog() { return *QLoggingCategory::defaultCategory(); }

// ISO 8601 with the offset from UTC always written: a local time without it names no instant.
inline QString dateTimeText(const QDateTime& at)
{
    if (!at.isValid())
        return QString();
    const bool fixedOffset = at.timeSpec() == Qt::UTC || at.timeSpec() == Qt::OffsetFromUTC;
    return OpenAPI::isoDateTimeText(fixedOffset ? at : at.toOffsetFromUtc(at.offsetFromUtc()));
}

// Stores a differing value; true when it did.
template <typename T>
bool changeTo(T& stored, const T& value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}

// Doubles within Qt's fuzzy tolerance count as equal (two zeros too; zero and any other differ).
inline bool changeTo(double& stored, double value)
{
    if (qFuzzyCompare(stored, value))
        return false;
    stored = value;
    return true;
}

// The key text of a code of a Q_ENUM; empty for a code that is no key.
template <typename E>
QString keyText(int code)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(code));
}

// Sets the first enum value whose key equals the text (exact); false when the text already
// names the stored value or names none.
template <typename E>
bool changeToKey(E& stored, const QString& text)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    if (text == keyText<E>(stored))
        return false;
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (text == QLatin1String(meta.key(i))) {
            stored = static_cast<E>(meta.value(i));
            return true;
        }
    }
    return false;
}

// The three warnings of a stored JSON text: unparsable, wrong top-level kind, refused.
struct sJsonWarnings
{
    const char* invalid;
    const char* wrongKind;
    const char* refused;
};

// The stored text through the shared record: {} (or []) and one warning when the text is
// empty, unparsable, of the wrong kind or refused; otherwise the record's own JSON form.
// `prepare` may rewrite the parsed value before the record reads it.
template <typename Record, typename Json, typename Prepare>
Json throughRecord(const QString& text, const sJsonWarnings& warnings, Prepare&& prepare)
{
    constexpr bool wantArray = std::is_same<Json, QJsonArray>::value;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        qWarning() << warnings.invalid;
        return Json();
    }
    if (wantArray ? !document.isArray() : !document.isObject()) {
        qWarning() << warnings.wrongKind;
        return Json();
    }
    Json value;
    if constexpr (wantArray)
        value = document.array();
    else
        value = document.object();
    prepare(value);
    Record record;
    if (!record.Deserialize(value)) {
        qWarning() << warnings.refused;
        return Json();
    }
    return static_cast<Json>(record);
}

template <typename Record, typename Json>
Json throughRecord(const QString& text, const sJsonWarnings& warnings)
{
    return throughRecord<Record, Json>(text, warnings, [](Json&) {});
}

// The top-level object of a JSON text; {} for an empty, unparsable or non-object text.
inline QJsonObject objectOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
// The top-level array of a JSON text; [] for an empty, unparsable or non-array text.
inline QJsonArray arrayOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

} // namespace storerecord
