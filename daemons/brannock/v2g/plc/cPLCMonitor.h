#pragma once
// The V2G application's view of the powerline modem: up, being reset, or out of its grid
// frequency range, from the host program's journal and the store's grid frequency; it also
// sets the network key and resets the modem on request.

#include "v2g/plc/ModemStack.h"
#include "v2g/plc/PlchostLines.h"
#include "v2g/plc/cJournalWatcher.h"

#include "libCommon/ITimer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class iDatabase;

namespace V2G {
class ISessionClock;
}

namespace V2G::Plc {

inline constexpr const char* kPlchostUnit = "plc-post-up-eth1.service";

class cPLCMonitor : public QObject
{
    Q_OBJECT
public:
    explicit cPLCMonitor(ISessionClock& clock, QObject* parent = nullptr);
    ~cPLCMonitor() override;

    // Returns whether the journal could be set up; the monitor follows the store either way.
    bool init(iDatabase* store, IModemStack* stack, const QString& interfaceName, const QString& interfaceMac,
              std::unique_ptr<IJournalReader> journal);

    bool isQcaOperational() const;
    void waitForKeyOperation();
    int getLinkState();
    bool setNmk(bool reuse);
    // True when the next try should restart the host program too.
    bool resetQca(bool restartHost);

    // Link-state validation: `validations` readings per pass that must all have matched,
    // across passes; `readings` counts the readings taken.
    bool validateLinkState(int startDelayS, int intervalS, int validations, int passes, int expected, int& readings);

    bool resetInProgress() const { return m_resetInProgress; }
    bool qcaUp() const { return m_qcaUp; }
    double baseFrequency() const { return m_baseHz; }

signals:
    void sigPLCIsOutOfOperation();

public slots:
    void onDBChanged(int prop);
    void onTimeoutToQCAFinishResetDetection();
    void CatchedNewPlchostTraceEntries(QString message);

private:
    void releaseResetTimer();
    bool waitForLinkState(int expected);

    ISessionClock& m_clock;
    libCommon::ITimer* m_resetTimer = nullptr;
    std::atomic<bool> m_resetInProgress{false};
    iDatabase* m_store = nullptr;
    QString m_interface;
    QString m_interfaceMac;
    std::atomic<bool> m_qcaUp{false};
    std::atomic<bool> m_belowLimit{false};
    std::atomic<bool> m_aboveLimit{false};
    IModemStack* m_stack = nullptr;
    std::uint64_t m_lastTraceIndex = 0;
    double m_baseHz = 35.0;
    std::unique_ptr<PlchostPatterns> m_patterns;
    std::unique_ptr<cJournalWatcher> m_watcher;
    std::vector<std::uint8_t> m_lastNmk;
    std::mutex m_linkStateLock;
    std::mutex m_keyLock;
};

} // namespace V2G::Plc
