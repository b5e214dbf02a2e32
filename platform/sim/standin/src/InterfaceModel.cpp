/*
 * Turns D-Bus introspection XML into a model of one interface, and loosely typed values into the
 * exact Qt types that its signatures call for. Parsing fills the lists of methods, signals and
 * properties, which the lookups then search by name. The type strings kept there are the ones the
 * conversion and the default values take. An invalid QVariant is the common answer for a value
 * that does not fit or a type that is not handled, so callers must test for it.
 */
#include "InterfaceModel.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace standin {

namespace {

// The first match wins when a name occurs twice; null when there is none. The pointer leads into
// the list itself and holds only as long as the list is not changed.
template <class T>
const T* findByName(const QList<T>& list, const QString& name)
{
    for (const T& item : list) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// Strips nested D-Bus variants by recursion, then turns a JSON value into the plain Qt value it
// holds, so that the conversions below need to test plain types only.
QVariant unwrap(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return unwrap(value.value<QDBusVariant>().variant());
    if (value.userType() == QMetaType::QJsonValue)
        return value.toJsonValue().toVariant();
    return value;
}

// Writes out only on success. JSON numbers arrive as doubles, so 3.0 passes as a whole number
// while 3.5 and NaN fail the floor comparison. Both bounds are inclusive.
bool wholeNumberIn(const QVariant& value, double low, double high, double& out)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::floor(d) != d || d < low || d > high)
        return false;
    out = d;
    return true;
}

} // namespace

const MethodModel* InterfaceModel::method(const QString& member) const
{
    return findByName(methods, member);
}

const PropertyModel* InterfaceModel::property(const QString& member) const
{
    return findByName(properties, member);
}

const SignalModel* InterfaceModel::signal(const QString& member) const
{
    return findByName(signalList, member);
}

// Reads the first interface element and returns at its end tag; later ones are ignored. The model
// is cleared first, so after a failure it holds whatever was read up to that point and not its
// earlier content.
bool parseInterface(const QByteArray& description, InterfaceModel& model, QString* error)
{
    QXmlStreamReader xml(description);
    model = InterfaceModel();
    qint64 start = -1;
    // At most one of these two is set: the element that the next arg belongs to. Each points at
    // the last entry of its list and is replaced on the next append to that list, which could move
    // the entries.
    MethodModel* method = nullptr;
    SignalModel* signal = nullptr;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto attrs = xml.attributes();
            const QStringRef tag = xml.name();
            if (tag == QLatin1String("interface") && start < 0) {
                model.name = attrs.value(QLatin1String("name")).toString();
                // The reader already stands behind the start tag, so the search runs backwards to
                // where the tag opens. From here on a start of 0 or more also means "inside the
                // interface".
                start = description.lastIndexOf("<interface", int(xml.characterOffset()));
            } else if (start < 0) {
                continue;
            } else if (tag == QLatin1String("method")) {
                model.methods.append({attrs.value(QLatin1String("name")).toString(), {}, {}, {}, {}});
                method = &model.methods.last();
                signal = nullptr;
            } else if (tag == QLatin1String("signal")) {
                model.signalList.append({attrs.value(QLatin1String("name")).toString(), {}});
                signal = &model.signalList.last();
                method = nullptr;
            } else if (tag == QLatin1String("property")) {
                const QString access = attrs.value(QLatin1String("access")).toString();
                model.properties.append({attrs.value(QLatin1String("name")).toString(),
                                         attrs.value(QLatin1String("type")).toString(),
                                         access == QLatin1String("readwrite") || access == QLatin1String("write")});
            } else if (tag == QLatin1String("arg")) {
                const QString type = attrs.value(QLatin1String("type")).toString();
                // A method argument without a direction counts as an input, as D-Bus defines it.
                // For a signal the direction makes no difference.
                const bool out = attrs.value(QLatin1String("direction")) == QLatin1String("out");
                if (method && out) {
                    method->outTypes.append(type);
                } else if (method) {
                    method->inTypes.append(type);
                    method->inNames.append(attrs.value(QLatin1String("name")).toString());
                    method->inSignature += type;
                } else if (signal) {
                    signal->types.append(type);
                }
            }
        } else if (token == QXmlStreamReader::EndElement && start >= 0) {
            if (xml.name() == QLatin1String("interface")) {
                model.xml = QString::fromUtf8(description.mid(int(start), int(xml.characterOffset() - start)));
                return true;
            }
            // Without this reset, an arg outside a method or signal would be added to the one
            // before it.
            if (xml.name() == QLatin1String("method") || xml.name() == QLatin1String("signal")) {
                method = nullptr;
                signal = nullptr;
            }
        }
    }
    // A well-formed document can still lack an interface, and then the reader has no error text to
    // give.
    if (error)
        *error = xml.hasError() ? xml.errorString() : QStringLiteral("no interface element");
    return false;
}

// Converts strictly: a value of the wrong kind gives an invalid QVariant rather than a guess such
// as "5" becoming 5.
QVariant toWireType(const QVariant& raw, const QString& type)
{
    const QVariant value = unwrap(raw);
    if (!value.isValid())
        return {};
    double d = 0;
    if (type == QLatin1String("s")) {
        // Maps and lists become compact JSON text, so {"a": 1} is sent as the string {"a":1}.
        // Numbers and booleans are refused.
        if (value.userType() == QMetaType::QVariantMap || value.userType() == QMetaType::QVariantList) {
            const QJsonDocument doc = value.userType() == QMetaType::QVariantMap
                                          ? QJsonDocument(QJsonObject::fromVariantMap(value.toMap()))
                                          : QJsonDocument(QJsonArray::fromVariantList(value.toList()));
            return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
        }
        if (value.userType() == QMetaType::QString)
            return value;
        return {};
    }
    if (type == QLatin1String("b")) {
        if (value.userType() == QMetaType::Bool)
            return value;
        return {};
    }
    if (type == QLatin1String("i")) {
        if (value.userType() == QMetaType::Bool || value.userType() == QMetaType::QString)
            return {};
        // Every int is exact as a double, so the bounds are sharp: 2147483647 passes, 2147483648
        // does not.
        if (wholeNumberIn(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), d))
            return QVariant(int(d));
        return {};
    }
    if (type == QLatin1String("u")) {
        if (value.userType() == QMetaType::Bool || value.userType() == QMetaType::QString)
            return {};
        if (wholeNumberIn(value, 0, std::numeric_limits<uint>::max(), d))
            return QVariant(uint(d));
        return {};
    }
    if (type == QLatin1String("t")) {
        if (value.userType() == QMetaType::Bool || value.userType() == QMetaType::QString)
            return {};
        // Whole integers as they are: a double holds no more than 53 bits.
        if (value.userType() == QMetaType::ULongLong)
            return value;
        if (value.userType() == QMetaType::LongLong || value.userType() == QMetaType::Int
            || value.userType() == QMetaType::UInt) {
            const qlonglong whole = value.toLongLong();
            return whole < 0 ? QVariant() : QVariant(qulonglong(whole));
        }
        // As a double the upper bound rounds up to 2^64, so the range check alone would let 2^64
        // through, and its conversion would overflow. The second comparison shuts that value out.
        if (wholeNumberIn(value, 0, 18446744073709551615.0, d) && d < 18446744073709551616.0)
            return QVariant(qulonglong(d));
        return {};
    }
    if (type == QLatin1String("d")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Integers are welcome here, 3 becoming 3.0, but not booleans or numeric text.
        if (value.userType() == QMetaType::Bool || value.userType() == QMetaType::QString || !ok)
            return {};
        return QVariant(v);
    }
    if (type == QLatin1String("ay")) {
        if (value.userType() == QMetaType::QByteArray)
            return value;
        if (value.userType() == QMetaType::QString)
            return value.toString().toUtf8();
        return {};
    }
    if (type == QLatin1String("as")) {
        if (value.userType() == QMetaType::QStringList)
            return value;
        if (value.userType() != QMetaType::QVariantList)
            return {};
        QStringList texts;
        for (const QVariant& item : value.toList()) {
            // One item that is not a string fails the whole list; an empty list gives an empty
            // string list.
            if (item.userType() != QMetaType::QString)
                return {};
            texts.append(item.toString());
        }
        return texts;
    }
    return {};
}

// Covers the same types as toWireType; any other gives an invalid QVariant.
QVariant defaultOf(const QString& type)
{
    if (type == QLatin1String("s"))
        return QString();
    if (type == QLatin1String("b"))
        return false;
    if (type == QLatin1String("i"))
        return 0;
    // The unsigned literal matters: a plain 0 would make the variant an int, which goes out as "i"
    // and not "u".
    if (type == QLatin1String("u"))
        return 0u;
    if (type == QLatin1String("t"))
        return qulonglong(0);
    if (type == QLatin1String("d"))
        return 0.0;
    if (type == QLatin1String("ay"))
        return QByteArray();
    if (type == QLatin1String("as"))
        return QStringList();
    return {};
}

// Gives the D-Bus signature of the value's current Qt type, or an empty string when QtDBus has
// none for it.
QString signatureOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return QStringLiteral("v");
    const char* sig = QDBusMetaType::typeToSignature(value.userType());
    return sig ? QString::fromLatin1(sig) : QString();
}

} // namespace standin
