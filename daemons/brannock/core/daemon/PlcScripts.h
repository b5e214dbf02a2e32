#pragma once
// What the daemon reads from the powerline-modem scripts: the PIB information collected
// across output chunks, the start-up state of the modem against the persisted one, and the
// file names a PIB switch may name.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace plc {

// Persisted "PLCState" values.
enum class PersistedState : unsigned { Undefined = 0, Enabled = 1, Disabled = 2 };

// Collects "eth1:"/"eth2:" lines and the list of other lines; a record is handed out only once
// all three keys are there, and collecting then starts afresh.
class PibInfoCollector
{
public:
    // The complete lines of one chunk of output.
    std::optional<QJsonObject> addLines(const QStringList& lines);
    const QJsonObject& pending() const { return m_info; }

private:
    QJsonObject m_info;
};

// Result of the start-up query: the store's enabled flag to set (none: leave it) and whether
// the state stays undefined until the power board's HLC enable value arrives.
struct StartupState
{
    std::optional<bool> enabled;
    bool undefined = false;
    bool outOfSync = false;
};
StartupState startupState(unsigned persisted, int exitCode);

// Whether the power board's HLC enable value switches the modem: only while the persisted
// state is missing or the start-up found it out of sync; otherwise the persisted state wins.
bool hlcEnableSwitches(unsigned persisted, bool stateUndefined);

// A PIB switch may only name a file of the modem's own folder: no path, not "." or "..".
bool isBareFileName(const QString& name);

// "Enabled", "Disabled" or "Undefined" for a persisted value, and for an exit code of the query.
QString persistedStateName(unsigned persisted);
QString queriedStateName(int exitCode);

} // namespace plc
