#include "buspeers/ScriptedPeer.h"

#include "station/runtime.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDBusVariant>
#include <QDBusArgument>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QAtomicInt>

#include <atomic>
#include <mutex>

namespace buspeers {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");

struct Answer
{
    enum Kind { Values, Error, Silent } kind = Values;
    QVariantList values;
    QString errorName;
    QString errorText;
};

QAtomicInt g_counter;

} // namespace

struct ScriptedPeer::State
{
    QString service;
    QString connectionName;
    // The standard mutex, not Qt's: a ThreadSanitizer build sees what it orders between the
    // test and the peer thread, as it cannot see inside Qt.
    mutable std::mutex mutex;
    QHash<QString, Answer> answers;
    QVariantMap properties;
    QList<Call> calls;
    QThread thread;
    class Object;
    Object* object = nullptr;
    QList<QPointer<QObject>> retired; // released objects the peer thread may not have deleted yet
    bool running = false;
};

class ScriptedPeer::State::Object : public QDBusVirtualObject
{
public:
    // Made on the test's thread and called on the peer thread once QtDBus hands it a message,
    // under QtDBus's own locks: the state is published by a release so that the handover is
    // one a ThreadSanitizer build sees too.
    explicit Object(State& state) { m_published.store(&state, std::memory_order_release); }

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == kIntrospectable)
            return false;
        State& state = *m_published.load(std::memory_order_acquire);
        std::unique_lock<std::mutex> lock(state.mutex);
        state.calls.append({message.path(), message.interface(), message.member(), message.signature(),
                            message.arguments()});
        if (message.interface() == kProperties)
            return handleProperties(state, message, connection);
        const Answer answer = state.answers.value(message.member());
        lock.unlock();
        switch (answer.kind) {
        case Answer::Silent:
            return true;
        case Answer::Error:
            connection.send(message.createErrorReply(answer.errorName, answer.errorText));
            return true;
        case Answer::Values:
            connection.send(message.createReply(answer.values));
            return true;
        }
        return true;
    }

private:
    // Called with the state's mutex held.
    bool handleProperties(State& state, const QDBusMessage& message, const QDBusConnection& connection)
    {
        const QVariantList args = message.arguments();
        const QString member = message.member();
        if (member == QLatin1String("Get") && args.size() == 2) {
            const QString name = args.at(1).toString();
            if (!state.properties.contains(name)) {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(state.properties.value(name)))));
            return true;
        }
        if (member == QLatin1String("Set") && args.size() == 3) {
            const QString name = args.at(1).toString();
            if (!state.properties.contains(name)) {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
                return true;
            }
            state.properties.insert(name, qvariant_cast<QDBusVariant>(args.at(2)).variant());
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("GetAll")) {
            connection.send(message.createReply(QVariant::fromValue(state.properties)));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

    std::atomic<State*> m_published{nullptr};
};

ScriptedPeer::ScriptedPeer(const QString& service)
    : d(std::make_unique<State>())
{
    d->service = service;
    d->thread.setObjectName(QStringLiteral("peer ") + service);
    d->thread.start();
}

ScriptedPeer::~ScriptedPeer()
{
    stop();
    d->thread.quit();
    d->thread.wait();
    // The thread has ended: what its loop did not delete any more is deleted here.
    for (const QPointer<QObject>& object : qAsConst(d->retired))
        delete object.data();
}

bool ScriptedPeer::start()
{
    if (d->running)
        return true;
    d->connectionName = QStringLiteral("scriptedpeer-%1").arg(g_counter.fetchAndAddOrdered(1));
    QDBusConnection connection = station::connectPrivateBus(d->connectionName);
    if (!connection.isConnected())
        return false;
    d->object = new State::Object(*d);
    // Registering gives the object helpers as children; they move with it to the peer thread.
    const bool registered = connection.registerVirtualObject(QStringLiteral("/"), d->object, QDBusConnection::SubPath);
    d->object->moveToThread(&d->thread);
    if (!registered || !connection.registerService(d->service)) {
        stop();
        return false;
    }
    d->running = true;
    return true;
}

void ScriptedPeer::stop()
{
    if (d->connectionName.isEmpty())
        return;
    {
        QDBusConnection connection(d->connectionName);
        connection.unregisterService(d->service);
        connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(d->connectionName);
    d->connectionName.clear();
    if (d->object) {
        d->retired.append(d->object);
        d->object->deleteLater();
        d->object = nullptr;
    }
    d->running = false;
}

bool ScriptedPeer::isRunning() const
{
    return d->running;
}

void ScriptedPeer::reply(const QString& member, const QVariantList& values)
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    Answer a;
    a.values = values;
    d->answers.insert(member, a);
}

void ScriptedPeer::fail(const QString& member, const QString& errorName, const QString& text)
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    Answer a;
    a.kind = Answer::Error;
    a.errorName = errorName;
    a.errorText = text;
    d->answers.insert(member, a);
}

void ScriptedPeer::silence(const QString& member)
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    Answer a;
    a.kind = Answer::Silent;
    d->answers.insert(member, a);
}

void ScriptedPeer::setProperty(const QString& name, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    d->properties.insert(name, value);
}

QVariant ScriptedPeer::property(const QString& name) const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    return d->properties.value(name);
}

bool ScriptedPeer::emitSignal(const QString& path, const QString& interface, const QString& name,
                              const QVariantList& args)
{
    if (!d->running)
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    return QDBusConnection(d->connectionName).send(signal);
}

QList<ScriptedPeer::Call> ScriptedPeer::calls() const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    return d->calls;
}

QList<ScriptedPeer::Call> ScriptedPeer::callsOf(const QString& member) const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    QList<Call> result;
    for (const Call& c : d->calls) {
        if (c.member == member)
            result.append(c);
    }
    return result;
}

void ScriptedPeer::clearCalls()
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    d->calls.clear();
}

bool ScriptedPeer::waitForCall(const QString& member, int timeoutMs, int count) const
{
    return stationtest::waitFor([&] { return callsOf(member).size() >= count; }, timeoutMs);
}

QString ScriptedPeer::service() const
{
    return d->service;
}

} // namespace buspeers
