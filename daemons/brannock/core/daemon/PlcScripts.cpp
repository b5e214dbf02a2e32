/*
 * Turns output lines, exit codes and persisted numbers of the powerline modem into values the
 * daemon can act on. The collector keeps partial results between calls, while the other functions
 * are pure and depend on their arguments alone.
 */
#include "core/daemon/PlcScripts.h"

#include <QJsonArray>

namespace plc {

namespace {
const QString kEth1 = QStringLiteral("PibEth1");
const QString kEth2 = QStringLiteral("PibEth2");
const QString kFiles = QStringLiteral("Available PIB-Files");

// Text between the first and second marker, blanks kept: "eth1: a.pib" gives " a.pib". Without the
// marker value(1) would be empty, so callers test for it first.
QString afterMarker(const QString& line, const QString& marker)
{
    return line.split(marker, Qt::KeepEmptyParts).value(1);
}
} // namespace

std::optional<QJsonObject> PibInfoCollector::addLines(const QStringList& lines)
{
    QJsonArray others;
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("eth1:")))
            m_info.insert(kEth1, afterMarker(line, QStringLiteral("eth1:")));
        else if (line.contains(QLatin1String("eth2:")))
            m_info.insert(kEth2, afterMarker(line, QStringLiteral("eth2:")));
        else
            others.append(line);
    }
    // A chunk without other lines leaves an earlier list in place; one with such lines replaces
    // it.
    if (!others.isEmpty())
        m_info.insert(kFiles, others);
    if (!(m_info.contains(kEth1) && m_info.contains(kEth2) && m_info.contains(kFiles)))
        return std::nullopt;
    const QJsonObject complete = m_info;
    m_info.remove(kEth1);
    m_info.remove(kEth2);
    m_info.remove(kFiles);
    return complete;
}

// Persisted 1 with exit code 1 sets enabled to true; persisted 1 with exit code 0 leaves it empty
// and sets both flags.
StartupState startupState(unsigned persisted, int exitCode)
{
    StartupState state;
    if (persisted == unsigned(PersistedState::Enabled) && exitCode == 1)
        state.enabled = true;
    else if (persisted == unsigned(PersistedState::Disabled) && exitCode == 0)
        state.enabled = false;
    else if (persisted == unsigned(PersistedState::Undefined))
        state.undefined = true;
    else
        state.undefined = state.outOfSync = true;
    return state;
}

bool hlcEnableSwitches(unsigned persisted, bool stateUndefined)
{
    return persisted == unsigned(PersistedState::Undefined) || stateUndefined;
}

bool isBareFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

QString persistedStateName(unsigned persisted)
{
    return persisted == 1 ? QStringLiteral("Enabled") : persisted == 2 ? QStringLiteral("Disabled") : QStringLiteral("Undefined");
}

// Here 0 means Disabled, whereas a persisted 0 means Undefined, so the two numberings must not be
// mixed.
QString queriedStateName(int exitCode)
{
    return exitCode == 1 ? QStringLiteral("Enabled") : exitCode == 0 ? QStringLiteral("Disabled") : QStringLiteral("Undefined");
}

} // namespace plc
