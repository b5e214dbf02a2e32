#pragma once
// The modem host program's journal lines and the grid frequency as the modem supervision reads
// them: pure functions, so the monitor's threads only keep flags and timers.

#include <QString>

#include <cstdint>
#include <optional>

namespace V2G::Plc {

// Patterns of one interface; its name is matched as plain text. Each finds its form anywhere in
// a line, letters in any case (by their Unicode case folding), as a case-insensitive regular
// expression would; matched by hand, since PCRE2's compiler and tables for these few patterns
// kept 0.3 MiB resident in the idle daemon.
class PlchostPatterns
{
public:
    explicit PlchostPatterns(const QString& interfaceName);
    // Leading trace index of a line, if it has one.
    static std::optional<std::uint64_t> traceIndex(const QString& line);
    // "<index> <interface> 00:B0:52:00:00:01 Write /lib/firmware/qca/QCA700x.nvm (<digit>) (<hex>:<hex>)"
    bool isResetStart(const QString& line) const;
    // "<index> <interface> <MAC> MAC-QCA700[56]-3.[12].<d>.<dd>-<dd>-<8 digits>-<2 letters> is running"
    bool isFirmwareRunning(const QString& line) const;
    // "<index> <interface> 00:B0:52:00:00:01 BootLoader is running"
    bool isBootLoader(const QString& line) const;
    // "<index> <interface> <MAC> Read Module from Memory"
    bool isModuleFromMemory(const QString& line) const;

private:
    QString m_interface;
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
