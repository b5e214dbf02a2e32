/*
 * Serves described D-Bus interfaces, one connection per service, and lets scenarios script their
 * behaviour. load must come before start, since it builds the states and places that start
 * exports. Calls then arrive through StandinObject at handle, which sends property and
 * introspection requests to their own handlers, records the other accepted calls, applies their
 * side effects and answers from the served state. Scenario steps, delayed replies and signed
 * readings run from event loop timers. They work on the same ServedInterface objects as the calls,
 * so a change made on one path is seen on the others.
 */
#include "Standin.h"

#include "StandinControl.h"
#include "UpdatePlayer.h"

#include "station/runtime.h"

#include <QDBusVariant>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace standin {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
// Bounds the memory of a long run: record drops the oldest call once this many are kept.
const int kMaxRecordedCalls = 5000;

// Appended to the answer in handleIntrospect. The virtual objects take the raw Introspect calls
// themselves, so QtDBus does not add these descriptions.
const char kStandardInterfaces[] =
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"values\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// Arguments never written to the log: passwords, keys, the PIN and the PUK, and the Wi-Fi
// and hotspot settings, which hold passwords.
bool isSecret(const QString& argumentName)
{
    // The anchored parts match whole names, the others match anywhere, and case is ignored: PIN
    // and oldPassword are secret, pinCount is not.
    static const QRegularExpression secret(QStringLiteral("pass|pwd|puk|^pin$|^key$|profileconfig|hotspotinfo|wlanconfig"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(argumentName).hasMatch();
}

// Methods whose argument the system controller keeps as a property value.
struct Effect
{
    const char* interface;
    const char* method;
    const char* property;
};

// applyEffects stores the method's first argument as the property's value. This happens whatever
// reply is scripted, so a call answered with an error changes the property too.
const Effect kEffects[] = {
    {"de.Velmora.sysCtrl.PowerController", "methSetSelectedPhaseType", "propGetSelectedPhaseType"},
    {"de.Velmora.sysCtrl.PowerController", "methSetSelectedMaxCurrent", "propGetSelectedMaxCurrent"},
    {"de.Velmora.sysCtrl.PowerController", "setFactoryResetSignalMethod", "factoryResetMethod"},
    {"de.Velmora.sysCtrl.PowerController", "setDeviceBrand", "currentlyBrandId"},
    {"de.velmorakro.emm", "writeCableResistance", "cableResistance"},
    {"de.velmorakro.nfc", "nfcTagWrite", "nfcTagData"},
};

// A variant may hold another variant, hence the recursion. Byte arrays become hex text: the bytes
// 0x01 0xAB give "01ab".
QJsonValue toJson(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return toJson(value.value<QDBusVariant>().variant());
    if (value.userType() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex());
    return QJsonValue::fromVariant(value);
}

// The text includes the signature because handle also refuses a known method this way when its
// arguments have other types than declared.
QDBusMessage unknownMethod(const QDBusMessage& message)
{
    return message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("No such method '%1' in interface '%2' at object path '%3' (signature '%4')")
            .arg(message.member(), message.interface(), message.path(), message.signature()));
}

} // namespace

QString argumentsToJson(const QVariantList& arguments)
{
    QJsonArray array;
    for (const QVariant& v : arguments)
        array.append(toJson(v));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// One object path on one service's connection.
class StandinObject : public QDBusVirtualObject
{
public:
    StandinObject(Standin& owner, QList<ServedInterface*> interfaces)
        : m_interfaces(std::move(interfaces)), m_owner(owner) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning true claims the message, so QtDBus does not answer it as well. handle
        // therefore has to send the reply itself, or leave the call open on purpose, as a Never
        // script does.
        m_owner.handle(message, connection, m_interfaces);
        return true;
    }

    // Gives the served interfaces without the enclosing node. Introspect calls from the bus go
    // through handleMessage to handleIntrospect instead.
    QString introspect(const QString&) const override
    {
        QString xml;
        for (const ServedInterface* served : m_interfaces)
            xml += QStringLiteral("  ") + served->model().xml + QLatin1Char('\n');
        return xml;
    }

    // Not owned: the objects belong to Standin's m_interfaces. load fills the list after this
    // object is created, one entry for each layout line with this service and path.
    QList<ServedInterface*> m_interfaces;

private:
    Standin& m_owner;
};

// start registers the address of the virtual object with the connection. Holding it by unique_ptr
// keeps that address the same when the vector of places grows or moves its elements.
struct Standin::Place
{
    QString path;
    std::unique_ptr<StandinObject> object;
};

struct Standin::Service
{
    QString name;
    // A placeholder that is not connected until start replaces it; setServiceRegistered uses this
    // to tell whether the service is up.
    QDBusConnection connection{QString()};
    std::vector<Place> places;
    // The wanted state, which a scenario may clear before start. The objects are exported even
    // then, and just the name stays unowned.
    bool registered = true;
};

Standin::Standin()
    : m_control(QString())
{
}

Standin::~Standin()
{
    // The paths are unregistered here, while the places still own their objects, so the
    // connections hold no pointer to them when the members are destroyed afterwards.
    for (auto& service : m_services) {
        for (Place& place : service->places)
            service->connection.unregisterObject(place.path);
        QDBusConnection::disconnectFromBus(service->connection.name());
    }
    QDBusConnection::disconnectFromBus(m_control.name());
}

// Compares names in load order and returns the first match, or null. Scenarios and the meter code
// reach their interfaces through it.
ServedInterface* Standin::find(const QString& interface) const
{
    for (const auto& served : m_interfaces) {
        if (served->name() == interface)
            return served.get();
    }
    return nullptr;
}

QStringList Standin::services() const
{
    QStringList names;
    for (const auto& service : m_services)
        names.append(service->name);
    return names;
}

// A line holds service, path and resource; blank lines and lines starting with # are skipped. Two
// lines with the same service and path but different resources give one Place with two interfaces.
// Two lines with the same resource under different services give one ServedInterface in two
// places, so both names show the same state. Loading stops at the first bad line and keeps what
// earlier lines built. error must not be null.
bool Standin::load(const QString& layout, QString* error)
{
    QHash<QString, ServedInterface*> byResource;
    for (const QString& raw : layout.split(QLatin1Char('\n'))) {
        // Tabs and runs of blanks collapse to single spaces, so the columns may be aligned. A #
        // after the third field is not a comment: it counts as a further field and the line is
        // refused.
        const QStringList fields = raw.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty() || fields.first().startsWith(QLatin1Char('#')))
            continue;
        if (fields.size() != 3) {
            *error = QStringLiteral("layout line not understood: %1").arg(raw);
            return false;
        }
        const QString& serviceName = fields.at(0);
        const QString& path = fields.at(1);
        const QString& resource = fields.at(2);
        ServedInterface* served = byResource.value(resource);
        if (!served) {
            QFile file(resource);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(resource);
                return false;
            }
            InterfaceModel model;
            QString why;
            if (!parseInterface(file.readAll(), model, &why)) {
                *error = QStringLiteral("%1: %2").arg(resource, why);
                return false;
            }
            // The raw pointers in byResource and in the places stay valid as m_interfaces grows,
            // because the vector moves the unique_ptrs and not the objects they own.
            m_interfaces.push_back(std::make_unique<ServedInterface>(std::move(model)));
            served = m_interfaces.back().get();
            byResource.insert(resource, served);
        }
        Service* service = nullptr;
        for (auto& s : m_services) {
            if (s->name == serviceName)
                service = s.get();
        }
        if (!service) {
            m_services.push_back(std::make_unique<Service>());
            service = m_services.back().get();
            service->name = serviceName;
        }
        Place* place = nullptr;
        for (Place& p : service->places) {
            if (p.path == path)
                place = &p;
        }
        if (!place) {
            service->places.push_back({path, std::make_unique<StandinObject>(*this, QList<ServedInterface*>())});
            place = &service->places.back();
        }
        // Layout order matters: for a call that names no interface, handle takes the first one in
        // this list that has the method.
        place->object->m_interfaces.append(served);
    }
    return true;
}

// Builds the JSON text sent with responseOCMFRecordResult. The given record keeps its fields
// except RD, which is replaced by one reading of the import register; the result is signed and
// wrapped with its signature. Without a key the stored ocmfSessionIntermediate value is returned
// instead. A record that is not a JSON object counts as an empty one, so the payload then holds RD
// alone.
QString Standin::signedReading(const ServedInterface& emm, const QString& record, int reason)
{
    if (!m_signer.isValid())
        return emm.value(QStringLiteral("ocmfSessionIntermediate")).toString();
    // The meter adds its reading to the record it was given, as a meter of this kind does.
    static const char* const kReasons[] = {"", "B", "E", "C", "_X", "_L", "_R", "_A", "_P", "S", "T"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonArray imported = QJsonDocument::fromJson(emm.value(QStringLiteral("energyImported")).toString().toUtf8()).array();
    QJsonObject payload = QJsonDocument::fromJson(record.toUtf8()).object();
    // The register counts in Wh and RV is in kWh, so a sample of 12345 gives 12.345. Reason 1
    // gives "B", and a number outside 0 to 10 gives an empty TX.
    payload.insert(QStringLiteral("RD"), QJsonArray{QJsonObject{
        {QStringLiteral("TM"), now.toString(Qt::ISODate)},
        {QStringLiteral("TX"), QLatin1String(reason >= 0 && reason <= 10 ? kReasons[reason] : "")},
        {QStringLiteral("RV"), imported.first().toObject().value(QStringLiteral("sample")).toDouble() / 1000.0},
        {QStringLiteral("RI"), QStringLiteral("1-b:1.8.0")},
        {QStringLiteral("RU"), QStringLiteral("kWh")},
        {QStringLiteral("RT"), QStringLiteral("AC")},
        {QStringLiteral("ST"), QStringLiteral("G")}}});
    // Serialised once, so that the signed bytes are exactly those sent as hex under ocmf. Changing
    // the payload after this point would make the signature fail to verify.
    const QByteArray signedPayload = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // The monotonic clock in whole seconds, the same scale that MeterFeed stamps into
    // energyImported.
    const qint64 monotonic = QDeadlineTimer::current().deadline() / 1000;
    const QJsonObject sample{
        {QStringLiteral("SA"), QStringLiteral("ECDSA-secp256r1-SHA256")},
        {QStringLiteral("SE"), QStringLiteral("hex")},
        {QStringLiteral("SM"), QStringLiteral("application/x-der")},
        {QStringLiteral("monotonicTimestampBegin"), monotonic},
        {QStringLiteral("monotonicTimestampEnd"), monotonic},
        {QStringLiteral("ocmf"), QString::fromLatin1(signedPayload.toHex())},
        {QStringLiteral("signature"), QString::fromLatin1(m_signer.sign(signedPayload).toHex())},
        {QStringLiteral("timestamp"), now.toString(Qt::ISODate)}};
    return QString::fromUtf8(QJsonDocument(sample).toJson(QJsonDocument::Compact));
}

// Publishes the public key that belongs to the signatures made in signedReading, as base64 on each
// plate. Without the meter interface or a key the plates keep what they had.
void Standin::showMeterKey()
{
    ServedInterface* emm = find(QStringLiteral("de.velmorakro.emm"));
    if (!emm || !m_signer.isValid())
        return;
    const QString property = QStringLiteral("identifications");
    QJsonArray plates = QJsonDocument::fromJson(emm->value(property).toString().toUtf8()).array();
    for (int i = 0; i < plates.size(); ++i) {
        // toObject returns a copy, so the changed plate has to be put back into the array.
        QJsonObject plate = plates.at(i).toObject();
        plate.insert(QStringLiteral("publickey"), QString::fromLatin1(m_signer.publicKeyDer().toBase64()));
        plates.replace(i, plate);
    }
    // Stored without a change signal: start calls this before it has exported anything, so there
    // is no place to send one from.
    emm->setValue(property, QString::fromUtf8(QJsonDocument(plates).toJson(QJsonDocument::Compact)), false, nullptr);
}

// Brings each service up in the order connection, objects, name, so a client that sees the name
// appear finds the objects already there. The control name comes last and thus shows that the
// services before it are up. A failure returns at once and leaves the earlier services running
// until the destructor takes them down. error must not be null.
bool Standin::start(QString* error)
{
    showMeterKey();
    for (auto& service : m_services) {
        // Each service has a connection of its own, and handleIntrospect tells the services apart
        // by the connection's name.
        service->connection = station::connectPrivateBus(QStringLiteral("standin:") + service->name);
        if (!service->connection.isConnected()) {
            *error = QStringLiteral("no private bus for %1: %2").arg(service->name, service->connection.lastError().message());
            return false;
        }
        for (Place& place : service->places) {
            // SingleNode limits the object to exactly this path; paths below it are registered as
            // places of their own.
            if (!service->connection.registerVirtualObject(place.path, place.object.get(), QDBusConnection::SingleNode)) {
                *error = QStringLiteral("cannot export %1 on %2").arg(place.path, service->name);
                return false;
            }
            // From here on the interface's signals also go out from this path. An interface that
            // stands in several places collects one export for each of them.
            for (ServedInterface* served : place.object->m_interfaces)
                served->addExport(service->connection, place.path);
        }
        if (service->registered && !service->connection.registerService(service->name)) {
            *error = QStringLiteral("cannot own %1: %2").arg(service->name, service->connection.lastError().message());
            return false;
        }
    }
    m_control = station::connectPrivateBus(QStringLiteral("standin:control"));
    auto* control = new StandinControl(*this);
    if (!m_control.registerObject(QStringLiteral("/"), control, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !m_control.registerService(m_controlService)) {
        *error = QStringLiteral("cannot serve the control interface: %1").arg(m_control.lastError().message());
        return false;
    }
    return true;
}

// Releases or takes back the bus name while the connection and its objects stay. Clients see the
// peer vanish and return, with its property values and scripts kept.
bool Standin::setServiceRegistered(const QString& name, bool registered, QString* error)
{
    for (auto& service : m_services) {
        if (service->name != name)
            continue;
        service->registered = registered;
        if (!service->connection.isConnected())
            return true; // not started yet: taken into account at start
        const bool ok = registered ? service->connection.registerService(name) : service->connection.unregisterService(name);
        if (!ok && error)
            *error = service->connection.lastError().message();
        qInfo("[Standin] %s %s", qPrintable(name), registered ? "registered" : "released");
        return ok;
    }
    if (error)
        *error = QStringLiteral("no service %1").arg(name);
    return false;
}

// Answers one message that reached an exported path. Property and introspection requests branch
// off first. For the rest the order is match, record, effects, scripted answer, so a refused call
// leaves no record and changes nothing.
void Standin::handle(const QDBusMessage& message, const QDBusConnection& connection,
                     const QList<ServedInterface*>& interfaces)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return;
    QDBusConnection bus(connection);
    if (message.interface() == kProperties) {
        handleProperties(message, connection, interfaces);
        return;
    }
    // D-Bus lets a caller leave the interface out, so a bare Introspect is accepted as well.
    if (message.interface() == kIntrospectable || (message.interface().isEmpty() && message.member() == QLatin1String("Introspect"))) {
        handleIntrospect(message, connection, interfaces);
        return;
    }
    ServedInterface* served = nullptr;
    const MethodModel* method = nullptr;
    // method is assigned anew for each candidate that passes the name check, so it ends null when
    // none has the member. Without an interface name the first candidate that has it wins.
    for (ServedInterface* candidate : interfaces) {
        if (!message.interface().isEmpty() && candidate->name() != message.interface())
            continue;
        method = candidate->model().method(message.member());
        if (method) {
            served = candidate;
            break;
        }
    }
    // The signature must match exactly, with no conversion of arguments, so the code below works
    // with the number and types of arguments the description declares.
    if (!method || method->inSignature != message.signature()) {
        qWarning("[Standin] refused %s.%s (signature '%s') on %s", qPrintable(message.interface()),
                 qPrintable(message.member()), qPrintable(message.signature()), qPrintable(message.path()));
        bus.send(unknownMethod(message));
        return;
    }
    // This also schedules the onCall steps. They run from timers, so they take effect after this
    // function has returned and cannot change the answer being built here.
    record(message, served->name(), method->name, method->inNames);

    const ScriptedReply scripted = served->reply(method->name);
    QVariantList values;
    for (const QString& type : method->outTypes)
        values.append(defaultOf(type));
    // values goes in holding the defaults, and an effect may overwrite some of them, such as the
    // request id. Effects come before the switch, so they happen even for calls that get an error
    // or no answer; a Values script then replaces the whole list.
    applyEffects(*served, method->name, message.arguments(), values);
    switch (scripted.kind) {
    case ScriptedReply::Kind::Never:
        return;
    case ScriptedReply::Kind::Error:
        if (message.isReplyRequired())
            bus.send(message.createErrorReply(scripted.errorName, scripted.errorText));
        return;
    case ScriptedReply::Kind::Values:
        values = scripted.values;
        break;
    case ScriptedReply::Kind::Default:
        break;
    }
    // A caller that set the no-reply flag gets no message, but its call has been recorded and has
    // had its effects.
    if (!message.isReplyRequired())
        return;
    const QDBusMessage reply = message.createReply(values);
    // The lambda holds its own copies of the connection and the finished reply, because the
    // references passed to handle are gone when the timer fires. With this as the context object,
    // the timer does nothing once Standin is destroyed.
    if (scripted.delayMs > 0)
        QTimer::singleShot(scripted.delayMs, this, [bus, reply]() mutable { bus.send(reply); });
    else
        bus.send(reply);
}

void Standin::applyEffects(ServedInterface& served, const QString& method, const QVariantList& args, QVariantList& reply)
{
    for (const Effect& effect : kEffects) {
        if (served.name() == QLatin1String(effect.interface) && method == QLatin1String(effect.method) && !args.isEmpty()) {
            // Compared before the store, so repeating a value sends no change signal. Setting 16
            // where 10 was stored announces 16; setting 16 again is silent.
            const bool changed = served.value(QLatin1String(effect.property)) != args.first();
            served.setValue(QLatin1String(effect.property), args.first(), changed, nullptr);
        }
    }
    if (method == QLatin1String("setDeviceBrand") && !reply.isEmpty())
        reply[0] = true;
    // Runs when no reply is scripted for startDownload, so a scenario that scripts one takes over
    // the answer and no update is played. The refusal looks at the property value, which a
    // scenario can set too.
    if (served.name() == QLatin1String("de.Velmora.sysCtrl.UpdateController") && method == QLatin1String("startDownload")
        && served.reply(method).kind == ScriptedReply::Kind::Default && !reply.isEmpty()) {
        // One update at a time: another is refused with 1, as the service answers.
        if (served.value(QStringLiteral("isUpdateOngoing")).toBool())
            reply[0] = 1;
        else
            standin::playUpdate(served, args.value(0).toString(), this);
    }
    // A signed reading on demand: the request id now, the reading a moment later.
    if (served.name() == QLatin1String("de.velmorakro.emm") && method == QLatin1String("requestOCMFRecord")
        && served.reply(method).kind == ScriptedReply::Kind::Default) {
        const uint id = m_nextRequestId++;
        reply[0] = id;
        ServedInterface* emm = &served;
        // The reading is taken and signed at the time of the request, so energy added before the
        // signal goes out is not in it.
        const QString reading = signedReading(served, args.value(0).toString(), args.value(1).toInt());
        // The delay lets the reply with the id leave first, so the caller can match the signal to
        // its request by that id. emm stays valid because m_interfaces owns the object.
        QTimer::singleShot(20, this, [emm, id, reading] {
            emm->emitSignal(QStringLiteral("responseOCMFRecordResult"), {true, id, reading}, nullptr);
        });
    }
}

// Makes Get answer with this error until a call with an empty errorName clears it. The stored
// value is untouched and comes back after that.
void Standin::failPropertyRead(const QString& interface, const QString& property, const QString& errorName,
                               const QString& text)
{
    // D-Bus names contain no blanks, so the joined text cannot be ambiguous. Held reads and the
    // onCall steps use keys of the same form.
    const QString key = interface + QLatin1Char(' ') + property;
    if (errorName.isEmpty())
        m_failingReads.remove(key);
    else
        m_failingReads.insert(key, {errorName, text});
}

// While a property is held, Get calls for it are parked. Releasing answers them in order of
// arrival, with the value or error in force at the release rather than at the time of the call.
void Standin::holdPropertyRead(const QString& interface, const QString& property, bool hold)
{
    const QString key = interface + QLatin1Char(' ') + property;
    if (hold) {
        // The first hold creates an empty entry, and a second one keeps the reads already waiting.
        // handleProperties tests for the key, so an empty list counts as held.
        m_heldReads.insert(key, m_heldReads.value(key));
        return;
    }
    // take removes the key as well, so later reads are answered directly. Releasing a property
    // that was not held gives an empty list and sends nothing.
    const QList<QPair<QDBusMessage, QDBusConnection>> waiting = m_heldReads.take(key);
    ServedInterface* served = find(interface);
    for (const auto& read : waiting) {
        QDBusConnection bus(read.second);
        const auto failing = m_failingReads.constFind(key);
        if (failing != m_failingReads.constEnd())
            bus.send(read.first.createErrorReply(failing->first, failing->second));
        else if (served)
            bus.send(read.first.createReply(QVariant::fromValue(QDBusVariant(served->value(property)))));
    }
}

// Zero means either that the property is not held or that no read is waiting yet.
int Standin::heldPropertyReads(const QString& interface, const QString& property) const
{
    return int(m_heldReads.value(interface + QLatin1Char(' ') + property).size());
}

// Checks member and signature, then interface, then property, and for Set also write access and
// type; the first mismatch decides which error goes back. An accepted Set is recorded like a
// method call, while reads are not.
void Standin::handleProperties(const QDBusMessage& message, const QDBusConnection& connection,
                               const QList<ServedInterface*>& interfaces)
{
    QDBusConnection bus(connection);
    const QVariantList args = message.arguments();
    const QString member = message.member();
    const bool get = member == QLatin1String("Get") && message.signature() == QLatin1String("ss");
    const bool set = member == QLatin1String("Set") && message.signature() == QLatin1String("ssv");
    const bool getAll = member == QLatin1String("GetAll") && message.signature() == QLatin1String("s");
    if (!get && !set && !getAll) {
        bus.send(unknownMethod(message));
        return;
    }
    const QString interface = args.at(0).toString();
    ServedInterface* served = nullptr;
    // Get and Set may leave the interface empty, which selects one on this path that has the
    // property, the last such one if there are several. GetAll has just one argument, so !getAll
    // must be tested before args.at(1) is touched.
    for (ServedInterface* candidate : interfaces) {
        if (candidate->name() == interface
            || (interface.isEmpty() && !getAll && candidate->model().property(args.at(1).toString())))
            served = candidate;
    }
    if (!served) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                          QStringLiteral("No such interface '%1' at object path '%2'").arg(interface, message.path())));
        return;
    }
    // Holds and read errors apply to Get: GetAll answers at once with the stored values.
    if (getAll) {
        QVariantMap all;
        for (const PropertyModel& p : served->model().properties)
            all.insert(p.name, served->value(p.name));
        bus.send(message.createReply(QVariant::fromValue(all)));
        return;
    }
    const QString name = args.at(1).toString();
    const PropertyModel* property = served->model().property(name);
    if (!property) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                          QStringLiteral("No such property '%1' in interface '%2'").arg(name, served->name())));
        return;
    }
    if (get) {
        // The key uses the served interface's name, because the caller may have left the interface
        // empty. A hold comes before a read error: the read waits, and holdPropertyRead looks the
        // error up on release.
        const auto held = m_heldReads.find(served->name() + QLatin1Char(' ') + name);
        if (held != m_heldReads.end()) {
            held->append({message, connection});
            return;
        }
        const auto failing = m_failingReads.constFind(served->name() + QLatin1Char(' ') + name);
        if (failing != m_failingReads.constEnd()) {
            bus.send(message.createErrorReply(failing->first, failing->second));
            return;
        }
        bus.send(message.createReply(QVariant::fromValue(QDBusVariant(served->value(name)))));
        return;
    }
    if (!property->writable) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                          QStringLiteral("Property '%1' of interface '%2' is read-only").arg(name, served->name())));
        return;
    }
    // The signature ssv was checked above, so the third argument is a QDBusVariant, and the type
    // check needs the value inside it.
    const QVariant value = args.at(2).value<QDBusVariant>().variant();
    // A client must send exactly the declared type, whereas setValue would convert: an int32
    // written to a property of type u is refused here.
    if (signatureOf(value) != property->type) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                          QStringLiteral("Invalid arguments for writing to property %1 (signature was %2, not %3)")
                                              .arg(name, signatureOf(value), property->type)));
        return;
    }
    // The third name is the property's own, so that record can decide from it whether the value
    // must be masked.
    record(message, served->name(), QStringLiteral("Set"), {QStringLiteral("interface"), QStringLiteral("property"), name});
    // Writing the value already stored gets a normal reply but sends no change signal.
    const bool changed = served->value(name) != value;
    served->setValue(name, value, changed, nullptr);
    bus.send(message.createReply());
}

void Standin::handleIntrospect(const QDBusMessage& message, const QDBusConnection& connection,
                               const QList<ServedInterface*>& interfaces)
{
    QString xml = QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
    for (const ServedInterface* served : interfaces)
        xml += QStringLiteral("  ") + served->model().xml + QLatin1Char('\n');
    xml += QLatin1String(kStandardInterfaces);
    // Objects below this one on the same connection.
    const QString prefix = message.path() == QLatin1String("/") ? QStringLiteral("/") : message.path() + QLatin1Char('/');
    QStringList children;
    for (const auto& service : m_services) {
        if (service->connection.name() != connection.name())
            continue;
        for (const Place& place : service->places) {
            if (place.path.startsWith(prefix) && place.path.size() > prefix.size()) {
                // Just the next path element is named, once: asked at /a, the places /a/b/c and
                // /a/b/d together give the single child b.
                const QString child = place.path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
                if (!children.contains(child))
                    children.append(child);
            }
        }
    }
    for (const QString& child : children)
        xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child);
    xml += QStringLiteral("</node>\n");
    QDBusConnection(connection).send(message.createReply(xml));
}

// Keeps the call for calls(), logs it, emits sigCallReceived and schedules the steps tied to it,
// in that order and before handle sends an answer.
void Standin::record(const QDBusMessage& message, const QString& interface, const QString& member,
                     const QStringList& argumentNames)
{
    const QVariantList args = message.arguments();
    if (m_calls.size() >= kMaxRecordedCalls)
        m_calls.removeFirst();
    m_calls.append({message.service(), message.path(), interface, member, message.signature(), args});

    QVariantList shown;
    // Names and arguments are paired by position; an argument beyond the last name is shown as it
    // is.
    for (int i = 0; i < args.size(); ++i)
        shown.append(i < argumentNames.size() && isSecret(argumentNames.at(i)) ? QVariant(QStringLiteral("***")) : args.at(i));
    // For a property write the third name is the property, not the argument. The log shows a fixed
    // text in place of the value either way, and "***" marks a secret property.
    if (member == QLatin1String("Set") && argumentNames.size() == 3)
        shown = {args.value(0), args.value(1), isSecret(argumentNames.at(2)) ? QStringLiteral("***") : QStringLiteral("<value>")};
    const QString text = argumentsToJson(shown);
    qInfo("[Standin] call %s.%s %s", qPrintable(interface), qPrintable(member), qPrintable(text));
    Q_EMIT sigCallReceived(interface, member, argumentsToJson(args));
    // A peer that answers later: the scripted steps count their delay from the call.
    const auto steps = m_onCall.constFind(interface + QLatin1Char(' ') + member);
    if (steps != m_onCall.constEnd()) {
        QString why;
        // applyStep checks a step and sets a timer, so m_onCall does not change during the loop. A
        // step that is refused is logged, and the following ones are still tried.
        for (const QJsonValue& step : *steps) {
            if (!applyStep(step.toObject(), &why))
                qWarning("[Standin] step on call failed: %s", qPrintable(why));
        }
    }
}

// An empty text matches everything, so two empty texts return the whole record, oldest call first.
QList<RecordedCall> Standin::calls(const QString& interface, const QString& member) const
{
    QList<RecordedCall> out;
    for (const RecordedCall& call : m_calls) {
        if ((interface.isEmpty() || call.interface == interface) && (member.isEmpty() || call.member == member))
            out.append(call);
    }
    return out;
}

bool Standin::applyScenarioFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read scenario %1").arg(path);
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // Text that does not parse gives a null document, so this one test refuses both broken JSON
    // and a top-level array.
    if (!doc.isObject()) {
        *error = QStringLiteral("scenario %1 is not a JSON object: %2").arg(path, parse.errorString());
        return false;
    }
    return applyScenario(doc.object(), error);
}

// The sections are applied in a fixed order, whatever their order in the text: properties,
// replies, services, onCall, steps. A missing section reads as empty. The first failure ends the
// work, and what was applied before it stays. error must not be null.
bool Standin::applyScenario(const QJsonObject& scenario, QString* error)
{
    static const QStringList known{QStringLiteral("properties"), QStringLiteral("replies"), QStringLiteral("services"),
                                   QStringLiteral("steps"), QStringLiteral("onCall"), QStringLiteral("comment")};
    // Refusing unknown keys turns a misspelt section name into an error instead of a section that
    // is silently skipped. comment is accepted and not read.
    for (const QString& key : scenario.keys()) {
        if (!known.contains(key)) {
            *error = QStringLiteral("unknown scenario key %1").arg(key);
            return false;
        }
    }
    const auto servedOrError = [this, error](const QString& interface) {
        ServedInterface* served = find(interface);
        if (!served)
            *error = QStringLiteral("no interface %1").arg(interface);
        return served;
    };
    const QJsonObject properties = scenario.value(QLatin1String("properties")).toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        ServedInterface* served = servedOrError(it.key());
        if (!served)
            return false;
        const QJsonObject values = it.value().toObject();
        for (auto v = values.begin(); v != values.end(); ++v) {
            // Announced even if the value equals the old one, unlike a client's Set, so a scenario
            // can repeat a change signal.
            if (!served->setValue(v.key(), v.value().toVariant(), true, error))
                return false;
        }
    }
    const QJsonObject replies = scenario.value(QLatin1String("replies")).toObject();
    for (auto it = replies.begin(); it != replies.end(); ++it) {
        ServedInterface* served = servedOrError(it.key());
        if (!served)
            return false;
        const QJsonObject methods = it.value().toObject();
        for (auto m = methods.begin(); m != methods.end(); ++m) {
            const QJsonObject scripted = m.value().toObject();
            ScriptedReply reply;
            // values wins over error, and error over noReply. For example {"values": [5],
            // "afterMs": 200} answers 5 after 200 ms; afterMs is read together with values. An
            // object with none of the three keys leaves the kind at Default, which removes an
            // earlier script for the method.
            if (scripted.contains(QLatin1String("values"))) {
                reply.kind = ScriptedReply::Kind::Values;
                reply.values = scripted.value(QLatin1String("values")).toArray().toVariantList();
                reply.delayMs = scripted.value(QLatin1String("afterMs")).toInt(0);
            } else if (scripted.contains(QLatin1String("error"))) {
                reply.kind = ScriptedReply::Kind::Error;
                reply.errorName = scripted.value(QLatin1String("error")).toString();
                reply.errorText = scripted.value(QLatin1String("message")).toString();
            } else if (scripted.value(QLatin1String("noReply")).toBool()) {
                reply.kind = ScriptedReply::Kind::Never;
            }
            if (!served->setReply(m.key(), reply, error))
                return false;
        }
    }
    const QJsonObject services = scenario.value(QLatin1String("services")).toObject();
    for (auto it = services.begin(); it != services.end(); ++it) {
        // A value that is not a boolean counts as true. Applied before start, this decides which
        // names start takes.
        if (!setServiceRegistered(it.key(), it.value().toBool(true), error))
            return false;
    }
    const QJsonObject onCall = scenario.value(QLatin1String("onCall")).toObject();
    for (auto it = onCall.begin(); it != onCall.end(); ++it) {
        ServedInterface* served = servedOrError(it.key());
        if (!served)
            return false;
        const QJsonObject methods = it.value().toObject();
        for (auto m = methods.begin(); m != methods.end(); ++m) {
            // Checked now, so a wrong method name fails the scenario instead of leaving steps that
            // no call sets off.
            if (!served->model().method(m.key())) {
                *error = QStringLiteral("no method %1 on %2").arg(m.key(), it.key());
                return false;
            }
            // Replaces steps set earlier for the same method. The steps themselves are checked by
            // applyStep each time the call arrives.
            m_onCall.insert(it.key() + QLatin1Char(' ') + m.key(), m.value().toArray());
        }
    }
    // The delays all count from about now, not from the step before: steps with afterMs 100 and
    // 300 fire about 200 ms apart.
    for (const QJsonValue& step : scenario.value(QLatin1String("steps")).toArray()) {
        if (!applyStep(step.toObject(), error))
            return false;
    }
    return true;
}

// {"afterMs": n, "set": {"interface", "property", "value"}} or
// {"afterMs": n, "emit": {"interface", "signal", "args": [...]}} or
// {"afterMs": n, "service": {"name", "registered"}}.
bool Standin::applyStep(const QJsonObject& step, QString* error)
{
    const int after = step.value(QLatin1String("afterMs")).toInt(0);
    const QJsonObject set = step.value(QLatin1String("set")).toObject();
    const QJsonObject emission = step.value(QLatin1String("emit")).toObject();
    const QJsonObject service = step.value(QLatin1String("service")).toObject();
    // set goes before emit, and the timer below chooses in the same order, so a step carries out
    // one action.
    const QJsonObject target = !set.isEmpty() ? set : emission;
    ServedInterface* served = target.isEmpty() ? nullptr : find(target.value(QLatin1String("interface")).toString());
    // A service step needs no interface. Its name is looked up when the timer fires, so an unknown
    // service shows up in the log and not in error.
    if (service.isEmpty() && !served) {
        *error = QStringLiteral("scenario step without a known interface or service");
        return false;
    }
    if (!set.isEmpty() && !served->model().property(set.value(QLatin1String("property")).toString())) {
        *error = QStringLiteral("scenario step sets an unknown property");
        return false;
    }
    if (!emission.isEmpty() && !served->model().signal(emission.value(QLatin1String("signal")).toString())) {
        *error = QStringLiteral("scenario step emits an unknown signal");
        return false;
    }
    // The interface and member were checked above, so those mistakes reach the caller at once; a
    // value that does not convert is found when the timer fires and is logged. The JSON objects
    // are captured by value because step may be gone by then. Even a delay of 0 goes through the
    // event loop, so the step runs after the current code has returned.
    QTimer::singleShot(after, this, [this, served, set, emission, service] {
        QString why;
        bool ok = true;
        if (!set.isEmpty())
            ok = served->setValue(set.value(QLatin1String("property")).toString(), set.value(QLatin1String("value")).toVariant(), true, &why);
        else if (!emission.isEmpty())
            ok = served->emitSignal(emission.value(QLatin1String("signal")).toString(),
                                    emission.value(QLatin1String("args")).toArray().toVariantList(), &why);
        else
            ok = setServiceRegistered(service.value(QLatin1String("name")).toString(),
                                      service.value(QLatin1String("registered")).toBool(true), &why);
        if (!ok)
            qWarning("[Standin] scenario step failed: %s", qPrintable(why));
    });
    return true;
}

} // namespace standin
