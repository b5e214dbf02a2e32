#pragma once
// The real trouble-code daemon with the persistency daemon that keeps its states, on the
// per-binary private bus, and a proxy of its own to look at its lists. Meant as one object
// per test suite: persistency stays up, the trouble-code daemon may come and go. A test that
// runs persistency itself only starts the trouble-code daemon here.

#include <QDBusConnection>
#include <QJsonArray>
#include <QString>

#include <memory>

class FaultwardenDbusInterface;

namespace stationtest {

class DaemonRunner;

class TroubleCodeDaemons
{
public:
    static const QString faultwardenName;
    static const QString persistencyName;

    TroubleCodeDaemons();
    // One per test binary, its persistency daemon started on first use.
    static TroubleCodeDaemons& shared();
    ~TroubleCodeDaemons();
    TroubleCodeDaemons(const TroubleCodeDaemons&) = delete;
    TroubleCodeDaemons& operator=(const TroubleCodeDaemons&) = delete;

    // The station, an empty persistence folder and the persistency daemon with its bus name.
    bool startPersistency();
    // (Re)starts the trouble-code daemon and waits for its bus name.
    bool startFaultwarden();
    // Ends it and waits until its bus name is released.
    void stopFaultwarden();
    bool faultwardenRunning() const { return bool(m_faultwarden); }
    // Starts it when it is not running, then waits until it has read its stored states.
    bool ensureReady();

    // Until its stored states are read, the daemon reports every code as status 1.
    bool waitRestored(int timeoutMs = 15000);
    // A code's "status" from GetDTC, -1 when there is none.
    int status(int code);
    // One list ("active_dtcs", "passive_dtcs") of GetDTCs.
    QJsonArray listed(const char* which);
    bool waitListed(const char* which, int code, bool present = true, int timeoutMs = 10000);

    FaultwardenDbusInterface& proxy();

private:
    std::unique_ptr<DaemonRunner> m_persistency;
    std::unique_ptr<DaemonRunner> m_faultwarden;
    QDBusConnection m_bus{QString()};
    std::unique_ptr<FaultwardenDbusInterface> m_proxy;
};

} // namespace stationtest
