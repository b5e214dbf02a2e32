/*
 * Holds the property values and scripted replies of one interface model and broadcasts its
 * signals. Incoming values pass through toWireType before they are stored or sent, so they have
 * the declared D-Bus type. setValue finds a property's signal through changeSignalOf and hands it
 * to emitSignal, which sends one message for each place added with addExport. Before the first
 * addExport values are stored, but nothing goes out.
 */
#include "ServedInterface.h"

#include <QDBusMessage>

namespace standin {

namespace {

// Change signals whose names do not follow the property's name.
struct Pairing
{
    const char* interface;
    const char* property;
    const char* signal;
};

// Matched on interface and property together, so a property of the same name in another interface
// still goes by the naming patterns in changeSignalOf.
const Pairing kPairings[] = {
    {"de.Velmora.sysCtrl.PowerController", "currentDeviceState", "deviceStateChanged"},
    {"de.Velmora.sysCtrl.PowerController", "isRelaysEnabled", "sigRelaysSwitchEnabled"},
    {"de.Velmora.sysCtrl.CCemController", "cemStartSettings", "sigCemSettingsChanged"},
    {"de.Velmora.sysCtrl.FieldBridgeController", "FieldBridgeStatus", "sigFieldBridgeEnabledChanged"},
    {"de.Velmora.sysCtrl.LEDController", "isAutomaticBrightnessActive", "automaticBrightnessChanged"},
    {"de.Velmora.sysCtrl.LanguageController", "timeZoneId", "currentTimeZoneIdChanged"},
    {"de.velmorakro.emm", "ocmfFiscalReading", "ocmfFiscalChanged"},
    {"de.velmorakro.nfc", "isNfcTagDetectionEnabled", "sigNfcTagDetectionEnableChanged"},
};

QString capitalised(const QString& name)
{
    return name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1);
}

} // namespace

ServedInterface::ServedInterface(InterfaceModel model)
    : m_model(std::move(model))
{
    // The parameter has been moved from by now, so the loop reads the member. A property read
    // before its first setValue gives its type's empty value.
    for (const PropertyModel& p : m_model.properties)
        m_values.insert(p.name, defaultOf(p.type));
}

void ServedInterface::addExport(const QDBusConnection& connection, const QString& path)
{
    m_exports.append({connection, path});
}

QVariant ServedInterface::value(const QString& property) const
{
    return m_values.value(property);
}

const SignalModel* ServedInterface::changeSignalOf(const QString& property) const
{
    const PropertyModel* p = m_model.property(property);
    if (!p)
        return nullptr;
    for (const Pairing& pairing : kPairings) {
        // A pairing settles the matter: if the model lacks the paired signal the result is null,
        // and the patterns below are not tried.
        if (m_model.name == QLatin1String(pairing.interface) && property == QLatin1String(pairing.property))
            return m_model.signal(QLatin1String(pairing.signal));
    }
    const QString cap = capitalised(property);
    // For currentLimit this tries currentLimitChanged, sigCurrentLimitChanged and
    // onCurrentLimitChanged, in that order. A candidate whose arguments do not fit is passed over
    // for the next.
    for (const QString& candidate : {property + QStringLiteral("Changed"), QStringLiteral("sig") + cap + QStringLiteral("Changed"),
                                     QStringLiteral("on") + cap + QStringLiteral("Changed")}) {
        const SignalModel* s = m_model.signal(candidate);
        // A change signal carries the new value, or nothing (the receiver reads again).
        if (s && (s->types.isEmpty() || s->types == QStringList{p->type}))
            return s;
    }
    return nullptr;
}

bool ServedInterface::setValue(const QString& property, const QVariant& value, bool notify, QString* error)
{
    const PropertyModel* p = m_model.property(property);
    if (!p) {
        if (error)
            *error = QStringLiteral("no property %1 in %2").arg(property, m_model.name);
        return false;
    }
    // Converted before the store, so a value that does not fit leaves the old one in place and
    // sends no signal.
    const QVariant typed = toWireType(value, p->type);
    if (!typed.isValid()) {
        if (error)
            *error = QStringLiteral("value for %1 is not of type %2").arg(property, p->type);
        return false;
    }
    m_values.insert(property, typed);
    // The value is already stored, so a receiver that reads again on the signal gets the new one.
    // The outcome of the emission does not change the result: the store has succeeded.
    if (notify) {
        if (const SignalModel* s = changeSignalOf(property))
            emitSignal(s->name, s->types.isEmpty() ? QVariantList() : QVariantList{typed}, nullptr);
    }
    return true;
}

bool ServedInterface::emitSignal(const QString& member, const QVariantList& args, QString* error)
{
    const SignalModel* s = m_model.signal(member);
    if (!s || s->types.size() != args.size()) {
        if (error)
            *error = s ? QStringLiteral("signal %1 takes %2 arguments").arg(member).arg(s->types.size())
                       : QStringLiteral("no signal %1 in %2").arg(member, m_model.name);
        return false;
    }
    QVariantList typed;
    // All arguments are converted before the first send, so a bad one keeps the signal back from
    // every export.
    for (int i = 0; i < args.size(); ++i) {
        typed.append(toWireType(args.at(i), s->types.at(i)));
        if (!typed.last().isValid()) {
            if (error)
                *error = QStringLiteral("argument %1 of %2 is not of type %3").arg(i + 1).arg(member, s->types.at(i));
            return false;
        }
    }
    for (const auto& where : m_exports) {
        QDBusMessage message = QDBusMessage::createSignal(where.second, m_model.name, member);
        message.setArguments(typed);
        QDBusConnection(where.first).send(message);
    }
    return true;
}

bool ServedInterface::setReply(const QString& method, const ScriptedReply& reply, QString* error)
{
    const MethodModel* m = m_model.method(method);
    if (!m) {
        if (error)
            *error = QStringLiteral("no method %1 in %2").arg(method, m_model.name);
        return false;
    }
    // Conversion works on a copy, so a failure leaves the method's previous script in force.
    ScriptedReply stored = reply;
    if (reply.kind == ScriptedReply::Kind::Values) {
        if (reply.values.size() != m->outTypes.size()) {
            if (error)
                *error = QStringLiteral("%1 answers %2 values").arg(method).arg(m->outTypes.size());
            return false;
        }
        stored.values.clear();
        for (int i = 0; i < reply.values.size(); ++i) {
            stored.values.append(toWireType(reply.values.at(i), m->outTypes.at(i)));
            if (!stored.values.last().isValid()) {
                if (error)
                    *error = QStringLiteral("reply value %1 of %2 is not of type %3").arg(i + 1).arg(method, m->outTypes.at(i));
                return false;
            }
        }
    } else if (reply.kind == ScriptedReply::Kind::Error && reply.errorName.isEmpty()) {
        if (error)
            *error = QStringLiteral("an error reply needs an error name");
        return false;
    }
    // Default is kept as the absence of an entry: reply() then returns a default-constructed
    // ScriptedReply, whose kind is Default.
    if (reply.kind == ScriptedReply::Kind::Default)
        m_replies.remove(method);
    else
        m_replies.insert(method, stored);
    return true;
}

ScriptedReply ServedInterface::reply(const QString& method) const
{
    return m_replies.value(method);
}

} // namespace standin
