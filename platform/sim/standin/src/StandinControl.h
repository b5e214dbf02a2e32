#pragma once
// The control interface "station.sim.Standin" at "/": tests and other programs set
// property values, emit signals, script method answers, read the recorded calls and take
// service names off the bus and back. Faults come back as D-Bus errors
// "station.sim.Standin.Error.Failed" with the reason.

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QVariantList>

namespace standin {

class Standin;

class StandinControl : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.sim.Standin")
public:
    explicit StandinControl(Standin& standin);

public Q_SLOTS:
    // Stores the value and emits the property's change signal with it.
    void SetProperty(const QString& interface, const QString& property, const QDBusVariant& value);
    // Stores the value without a signal.
    void StoreProperty(const QString& interface, const QString& property, const QDBusVariant& value);
    QDBusVariant GetProperty(const QString& interface, const QString& property);
    void EmitSignal(const QString& interface, const QString& signal, const QVariantList& args);
    // Every later call of the method is answered with these values, with this error,
    // never, or (ReplyDefault) with the stand-in's own answer.
    void ReplyWith(const QString& interface, const QString& method, const QVariantList& values);
    void ReplyWithError(const QString& interface, const QString& method, const QString& errorName, const QString& text);
    void ReplyNever(const QString& interface, const QString& method);
    void ReplyDefault(const QString& interface, const QString& method);
    // Reads of the property fail with this error from now on; an empty error name ends it.
    void FailPropertyRead(const QString& interface, const QString& property, const QString& errorName,
                          const QString& text);
    // Recorded calls as a JSON array of {"sender","path","interface","member","signature",
    // "args"}; empty filters match all. Property writes are recorded as member "Set".
    QString Calls(const QString& interface, const QString& member);
    // Reads of the property wait unanswered while held; the end of the hold answers them.
    void HoldPropertyRead(const QString& interface, const QString& property, bool hold);
    uint HeldPropertyReads(const QString& interface, const QString& property);
    uint CallCount(const QString& interface, const QString& member);
    void ClearCalls();
    void SetServiceRegistered(const QString& service, bool registered);
    QStringList Services();
    void LoadScenario(const QString& path);

Q_SIGNALS:
    void CallReceived(const QString& interface, const QString& member, const QString& args);

private:
    void fail(const QString& reason);

    Standin& m_standin;
};

} // namespace standin
