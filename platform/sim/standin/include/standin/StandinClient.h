#pragma once
// Runs the stand-in of the outside services for a test and scripts it through its control
// interface "station.sim.Standin": property values (with or without the change signal),
// signals, method answers (values, a D-Bus error, or none), the recorded calls and the
// registration of each service name. Call stationtest::station() before start().
//
//   standin::StandinClient sim;
//   ASSERT_TRUE(sim.start());
//   sim.setProperty("de.Velmora.sysCtrl.UpdateController", "updateState", 10);
//   sim.replyWithError("de.Velmora.sysCtrl.ProtectionController", "verifyPUK",
//                      "org.freedesktop.DBus.Error.AccessDenied", "locked");
//   ASSERT_TRUE(sim.waitForCalls("de.Velmora.sysCtrl.PowerController", "ackSleep", 1, 5000));

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace stationtest {
class DaemonRunner;
}

namespace standin {

class StandinClient
{
public:
    // Extra program arguments, e.g. {"--scenario", file} or {"--without", service}.
    explicit StandinClient(QStringList arguments = {});
    // Another program of the same engine, e.g. the peer fakes
    // ("platform/sim/peerfakes/peerfakes", control name "station.sim.PeerFakes").
    StandinClient(QStringList arguments, QString program, QString controlService);
    ~StandinClient();
    StandinClient(const StandinClient&) = delete;

    // The stand-in and the peer fakes of a test binary, each started on first use (after
    // stationtest::station()) and kept to the binary's end. One that failed to start is not
    // running; its output went to stderr.
    static StandinClient& shared();
    static StandinClient& sharedPeerFakes();
    StandinClient& operator=(const StandinClient&) = delete;

    // Starts the program and waits until every service it serves is on the bus.
    bool start(int timeoutMs = 10000);
    // SIGTERM; the exit status.
    int stop();
    bool isRunning() const;
    QString output() const;

    bool setProperty(const QString& interface, const QString& property, const QVariant& value);
    bool storeProperty(const QString& interface, const QString& property, const QVariant& value);
    QVariant property(const QString& interface, const QString& property);
    bool emitSignal(const QString& interface, const QString& signal, const QVariantList& args = {});
    bool replyWith(const QString& interface, const QString& method, const QVariantList& values);
    bool replyWithError(const QString& interface, const QString& method, const QString& errorName, const QString& text);
    bool replyNever(const QString& interface, const QString& method);
    bool replyDefault(const QString& interface, const QString& method);
    // Reads of the property fail with the error; an empty error name reads again.
    bool failPropertyRead(const QString& interface, const QString& property, const QString& errorName,
                          const QString& text = QString());
    // Reads of the property wait unanswered while held; the end of the hold answers them.
    bool holdPropertyRead(const QString& interface, const QString& property, bool hold);
    int heldPropertyReads(const QString& interface, const QString& property);
    // Objects {"sender","path","interface","member","signature","args"}; empty filters match all.
    QJsonArray calls(const QString& interface = QString(), const QString& member = QString());
    int callCount(const QString& interface = QString(), const QString& member = QString());
    bool waitForCalls(const QString& interface, const QString& member, int count, int timeoutMs);
    bool clearCalls();
    bool setServiceRegistered(const QString& service, bool registered);
    bool loadScenario(const QString& path);
    QStringList services();

    // The reason of the last failed control call.
    QString lastError() const { return m_lastError; }

private:
    QVariantList control(const QString& method, const QVariantList& args);

    QStringList m_arguments;
    QString m_program;
    QString m_controlService;
    std::unique_ptr<stationtest::DaemonRunner> m_runner;
    QString m_lastError;
    bool m_failed = false;
};

} // namespace standin
