/*
 * Holds the reading, writing and checking that model classes share, driven by a table instead of
 * code per class. A ModelDef lists the fields, and each FieldDef gives byte offsets into the model
 * for the value and its two flags, plus the operations for its type. Reading fills values and
 * flags; writing and isSet ask whether a field is present, while isValid looks at the valid flags
 * of required fields.
 */
#include "vantor/models/ModelEngine.h"

#include <QJsonDocument>

#include <cstring>

namespace OpenAPI {
namespace detail {

namespace {

// The offset must be that of a bool member in the very class that model points to; nothing here
// can check it.
inline bool& flagAt(void* model, std::uint16_t offset)
{
    return *reinterpret_cast<bool*>(static_cast<char*>(model) + offset);
}

inline bool flagAt(const void* model, std::uint16_t offset)
{
    return *reinterpret_cast<const bool*>(static_cast<const char*>(model) + offset);
}

inline bool present(const void* model, const FieldDef& f)
{
    // Some types answer for themselves from the value. The others rely on the set flag.
    if (f.ops->present)
        return f.ops->present(static_cast<const char*>(model) + f.value);
    return flagAt(model, f.set);
}

} // namespace

// Touches the flags alone; the values keep what they hold.
void clearFlags(void* model, const ModelDef& def)
{
    for (int i = 0; i < def.count; ++i) {
        flagAt(model, def.fields[i].set) = false;
        flagAt(model, def.fields[i].valid) = false;
    }
}

void read(void* model, const ModelDef& def, const QJsonObject& json)
{
    for (int i = 0; i < def.count; ++i) {
        const FieldDef& f = def.fields[i];
        // A missing key gives an undefined value, which the field's reader still gets to judge.
        const QJsonValue value = json.value(QLatin1String(f.key));
        const bool valid = f.ops->read(static_cast<char*>(model) + f.value, value);
        flagAt(model, f.valid) = valid;
        // Valid and set can differ: an enum reader accepts a missing key, so that field is valid
        // but not set.
        flagAt(model, f.set) = valid && !value.isNull() && !value.isUndefined();
    }
}

QJsonObject write(const void* model, const ModelDef& def)
{
    QJsonObject json;
    for (int i = 0; i < def.count; ++i) {
        const FieldDef& f = def.fields[i];
        if (present(model, f))
            json.insert(QLatin1String(f.key), f.ops->write(static_cast<const char*>(model) + f.value));
    }
    return json;
}

bool isSet(const void* model, const ModelDef& def)
{
    for (int i = 0; i < def.count; ++i)
        if (present(model, def.fields[i]))
            return true;
    return false;
}

bool isValid(const void* model, const ModelDef& def)
{
    // Optional fields are not looked at, so a bad optional value leaves the document valid.
    for (int i = 0; i < def.count; ++i)
        if (def.fields[i].required && !flagAt(model, def.fields[i].valid))
            return false;
    return true;
}

bool findFlags(const void* model, const ModelDef& def, QLatin1String flag, bool& set, bool& valid)
{
    for (int i = 0; i < def.count; ++i) {
        if (flag == QLatin1String(def.fields[i].flag)) {
            set = flagAt(model, def.fields[i].set);
            valid = flagAt(model, def.fields[i].valid);
            return true;
        }
    }
    // An unknown stem leaves set and valid untouched.
    return false;
}

QString indented(const QJsonObject& json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
}

QJsonObject parseObject(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The document ends at the first NUL, as a C string would.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Malformed text, or a document that is no object, gives an empty object, not an error.
    return QJsonDocument::fromJson(bytes).object();
}

// Returns the position counted from 1, keeping 0 for no match. Case is ignored, so "rfid" finds
// "RFID".
int matchEnum(const QString& text, const char* const* texts, int count)
{
    for (int i = 0; i < count; ++i)
        if (text.compare(QLatin1String(texts[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

QString enumText(int value, const char* const* texts, int count)
{
    // The inverse of matchEnum: 0 and anything past the end give a null text, and the rest is
    // shifted back by one to index the array.
    if (value < 1 || value > count)
        return QString();
    return QString::fromLatin1(texts[value - 1]);
}

} // namespace detail
} // namespace OpenAPI
