#pragma once
// The modem host program's journal lines and the grid frequency as the modem supervision reads
// them: pure functions, so the monitor's threads only keep flags and timers.

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <optional>

namespace V2G::Plc {

// Patterns of one interface; its name is matched as plain text.
class PlchostPatterns
{
public:
    explicit PlchostPatterns(const QString& interfaceName);
    // Leading trace index of a line, if it has one.
    static std::optional<std::uint64_t> traceIndex(const QString& line);
    bool isResetStart(const QString& line) const { return m_resetStart.match(line).hasMatch(); }
    bool isFirmwareRunning(const QString& line) const { return m_firmwareRunning.match(line).hasMatch(); }
    bool isBootLoader(const QString& line) const { return m_bootLoader.match(line).hasMatch(); }
    bool isModuleFromMemory(const QString& line) const { return m_fromMemory.match(line).hasMatch(); }

private:
    QRegularExpression m_resetStart;
    QRegularExpression m_firmwareRunning;
    QRegularExpression m_bootLoader;
    QRegularExpression m_fromMemory;
};

// The modem's view of the journal: what a line means given the flags before it.
enum class LineEffect { None, ResetStarted, ResetFinished, ResetByFrequency, UpFromMemory };
LineEffect classifyLine(const PlchostPatterns& patterns, const QString& line, bool resetInProgress,
                        bool frequencyFlag, bool qcaUp);

// Grid frequency against the modem's limits.
enum class FrequencyState { InRange, Below, Above, BaseUnknown };
struct FrequencyCheck
{
    double base;          // 50, 60 or the unset value given in
    bool baseChanged;     // the base was determined by this reading
    FrequencyState state;
};
// Truncated to two decimals; a base that is neither 50 nor 60 is determined from the reading.
FrequencyCheck checkFrequency(double base, double gridHz);
double truncateTwoDecimals(double hz);

} // namespace V2G::Plc
