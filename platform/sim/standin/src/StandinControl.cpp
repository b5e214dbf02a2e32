/*
 * Turns requests that arrive over D-Bus into calls on the Standin engine, and the engine's
 * refusals into D-Bus error replies. Slots that change an interface look it up by name, hand the
 * work to the ServedInterface they find, and end in fail() with the reason when the lookup or the
 * work is refused. Recorded calls, service names and scenarios go straight to the engine. Nothing
 * but the reference to that engine is kept here, so values, scripts and records live there and not
 * in this object. In the other direction, the engine's report of a received call is passed on as a
 * signal.
 */
#include "StandinControl.h"

#include "Standin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace standin {

namespace {

// Takes dotted names of two or more parts and at most 255 characters, in which no part is empty or
// starts with a digit. "org.freedesktop.DBus.Error.AccessDenied" passes; "Failed" has no dot, and
// "a.1b" has a part that starts with a digit.
bool validErrorName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$"));
    return name.size() <= 255 && form.match(name).hasMatch();
}

} // namespace

// The engine is the QObject parent and deletes this object along with itself, so an instance has
// to come from new unless it is destroyed before the engine.
StandinControl::StandinControl(Standin& standin)
    : QObject(&standin), m_standin(standin)
{
    connect(&standin, &Standin::sigCallReceived, this, &StandinControl::CallReceived);
}

// Within a D-Bus call, sendErrorReply takes the place of the slot's own reply, so its return value
// is dropped. fail() does not leave the slot: a caller with work still ahead has to return by
// itself. A direct C++ call has no message to answer, hence the check.
void StandinControl::fail(const QString& reason)
{
    qWarning("[Standin] control: %s", qPrintable(reason));
    if (calledFromDBus())
        sendErrorReply(QStringLiteral("station.sim.Standin.Error.Failed"), reason);
}

void StandinControl::SetProperty(const QString& interface, const QString& property, const QDBusVariant& value)
{
    ServedInterface* served = m_standin.find(interface);
    // Preset for the case in which setValue is not reached: with a null served the || stops there.
    // When the interface exists, setValue gets the pointer and can put its own reason in place.
    QString why = QStringLiteral("no interface %1").arg(interface);
    if (!served || !served->setValue(property, value.variant(), true, &why))
        fail(why);
}

void StandinControl::StoreProperty(const QString& interface, const QString& property, const QDBusVariant& value)
{
    ServedInterface* served = m_standin.find(interface);
    QString why = QStringLiteral("no interface %1").arg(interface);
    if (!served || !served->setValue(property, value.variant(), false, &why))
        fail(why);
}

QDBusVariant StandinControl::GetProperty(const QString& interface, const QString& property)
{
    ServedInterface* served = m_standin.find(interface);
    if (!served || !served->model().property(property)) {
        fail(QStringLiteral("no property %1 in %2").arg(property, interface));
        // Only fills the return type, since fail() has already answered. It holds a text because
        // D-Bus cannot carry a variant with nothing in it.
        return QDBusVariant(QString());
    }
    return QDBusVariant(served->value(property));
}

void StandinControl::EmitSignal(const QString& interface, const QString& signal, const QVariantList& args)
{
    ServedInterface* served = m_standin.find(interface);
    QString why = QStringLiteral("no interface %1").arg(interface);
    if (!served || !served->emitSignal(signal, args, &why))
        fail(why);
}

void StandinControl::ReplyWith(const QString& interface, const QString& method, const QVariantList& values)
{
    ServedInterface* served = m_standin.find(interface);
    QString why = QStringLiteral("no interface %1").arg(interface);
    ScriptedReply reply;
    reply.kind = ScriptedReply::Kind::Values;
    reply.values = values;
    // The values have to fit the method's outputs: for outputs b and u, {true, 3} is taken, while
    // {true, -1} or a lone true is refused.
    if (!served || !served->setReply(method, reply, &why))
        fail(why);
}

void StandinControl::ReplyWithError(const QString& interface, const QString& method, const QString& errorName,
                                    const QString& text)
{
    // Checked before the script is stored, so a malformed name is reported to whoever scripts it
    // and not when the method is called later.
    if (!validErrorName(errorName)) {
        fail(QStringLiteral("not an error name: %1").arg(errorName));
        return;
    }
    ServedInterface* served = m_standin.find(interface);
    QString why = QStringLiteral("no interface %1").arg(interface);
    ScriptedReply reply;
    reply.kind = ScriptedReply::Kind::Error;
    reply.errorName = errorName;
    reply.errorText = text;
    if (!served || !served->setReply(method, reply, &why))
        fail(why);
}

void StandinControl::FailPropertyRead(const QString& interface, const QString& property, const QString& errorName,
                                      const QString& text)
{
    ServedInterface* served = m_standin.find(interface);
    if (!served || !served->model().property(property)) {
        fail(QStringLiteral("no property %1 in %2").arg(property, interface));
        return;
    }
    m_standin.failPropertyRead(interface, property, errorName, text);
}

void StandinControl::HoldPropertyRead(const QString& interface, const QString& property, bool hold)
{
    ServedInterface* served = m_standin.find(interface);
    if (!served || !served->model().property(property)) {
        fail(QStringLiteral("no property %1 in %2").arg(property, interface));
        return;
    }
    m_standin.holdPropertyRead(interface, property, hold);
}

uint StandinControl::HeldPropertyReads(const QString& interface, const QString& property)
{
    // The names are not checked here, so unlike HoldPropertyRead an unknown one brings no error
    // reply.
    return uint(m_standin.heldPropertyReads(interface, property));
}

void StandinControl::ReplyNever(const QString& interface, const QString& method)
{
    ServedInterface* served = m_standin.find(interface);
    QString why = QStringLiteral("no interface %1").arg(interface);
    ScriptedReply reply;
    reply.kind = ScriptedReply::Kind::Never;
    if (!served || !served->setReply(method, reply, &why))
        fail(why);
}

void StandinControl::ReplyDefault(const QString& interface, const QString& method)
{
    ServedInterface* served = m_standin.find(interface);
    QString why = QStringLiteral("no interface %1").arg(interface);
    // A default-constructed reply has Kind::Default and replaces whatever was scripted before.
    if (!served || !served->setReply(method, ScriptedReply(), &why))
        fail(why);
}

QString StandinControl::Calls(const QString& interface, const QString& member)
{
    QJsonArray array;
    for (const RecordedCall& call : m_standin.calls(interface, member)) {
        // The arguments come as JSON text and are parsed again, so that they nest as an array and
        // not as a quoted string: requestReboot with 3 gives "signature":"u" and "args":[3].
        array.append(QJsonObject{{QStringLiteral("sender"), call.sender},
                                 {QStringLiteral("path"), call.path},
                                 {QStringLiteral("interface"), call.interface},
                                 {QStringLiteral("member"), call.member},
                                 {QStringLiteral("signature"), call.signature},
                                 {QStringLiteral("args"), QJsonDocument::fromJson(argumentsToJson(call.arguments).toUtf8()).array()}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

uint StandinControl::CallCount(const QString& interface, const QString& member)
{
    return uint(m_standin.calls(interface, member).size());
}

void StandinControl::ClearCalls()
{
    m_standin.clearCalls();
}

void StandinControl::SetServiceRegistered(const QString& service, bool registered)
{
    QString why;
    if (!m_standin.setServiceRegistered(service, registered, &why))
        fail(why);
}

QStringList StandinControl::Services()
{
    return m_standin.services();
}

void StandinControl::LoadScenario(const QString& path)
{
    QString why;
    if (!m_standin.applyScenarioFile(path, &why))
        fail(why);
}

} // namespace standin
