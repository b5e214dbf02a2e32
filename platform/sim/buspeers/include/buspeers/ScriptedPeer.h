#pragma once
// A bus peer for tests: owns a service name on the private bus, accepts any member on any
// path, records what arrives (member and wire signature) and answers as configured: values,
// a D-Bus error, or never. Serves properties through org.freedesktop.DBus.Properties. It runs
// in a thread of its own, so blocking callers in the test's thread get their answers.

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace buspeers {

class ScriptedPeer
{
public:
    struct Call
    {
        QString path;
        QString interface;
        QString member;
        QString signature;
        QVariantList arguments;
    };

    explicit ScriptedPeer(const QString& service);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Connects (a new unique name each time) and takes the service name; stop() gives both up.
    bool start();
    void stop();
    bool isRunning() const;

    // How a member is answered; unconfigured members get an empty method return.
    void reply(const QString& member, const QVariantList& values);
    void fail(const QString& member, const QString& errorName, const QString& text);
    void silence(const QString& member);
    // Properties of any interface on any path, by name.
    void setProperty(const QString& name, const QVariant& value);
    QVariant property(const QString& name) const;
    // Emits a signal from the given path and interface.
    bool emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& args);

    QList<Call> calls() const;
    QList<Call> callsOf(const QString& member) const;
    void clearCalls();
    // Runs Qt events of the calling thread while waiting.
    bool waitForCall(const QString& member, int timeoutMs, int count = 1) const;

    QString service() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace buspeers
