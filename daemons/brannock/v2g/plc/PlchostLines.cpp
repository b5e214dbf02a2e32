#include "v2g/plc/PlchostLines.h"

#include <cmath>

namespace V2G::Plc {

namespace {

constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption;
const QString kMac = QStringLiteral("(([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2})");
constexpr double kEpsilon = 0.00001;

bool near(double a, double b) { return std::fabs(a - b) <= kEpsilon; }
bool above(double f, double limit) { return f > limit && !near(f, limit); }
bool below(double f, double limit) { return f < limit && !near(f, limit); }

} // namespace

PlchostPatterns::PlchostPatterns(const QString& interfaceName)
{
    const QString head = QStringLiteral("([0-9]+) ") + QRegularExpression::escape(interfaceName) + QLatin1Char(' ');
    m_resetStart = QRegularExpression(head + QStringLiteral("00:B0:52:00:00:01 Write /lib/firmware/qca/QCA700x\\.nvm"
                                                            " \\([0-9]\\) \\([0-9a-fA-F]+:[0-9a-fA-F]+\\)"),
                                      kOptions);
    m_firmwareRunning = QRegularExpression(
        head + kMac +
            QStringLiteral(" MAC-QCA700[56]\\-[3]\\.[12]\\.[0-9]\\.[0-9]{2}\\-[0-9]{2}\\-[0-9]{8}\\-[A-Z]{2} is running"),
        kOptions);
    m_bootLoader = QRegularExpression(head + QStringLiteral("00:B0:52:00:00:01 BootLoader is running"), kOptions);
    m_fromMemory = QRegularExpression(head + kMac + QStringLiteral(" Read Module from Memory"), kOptions);
}

std::optional<std::uint64_t> PlchostPatterns::traceIndex(const QString& line)
{
    static const QRegularExpression leading(QStringLiteral("(^[0-9]+) .*"), kOptions);
    const auto match = leading.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const std::uint64_t index = match.capturedRef(1).toULongLong(&ok);
    if (!ok)
        return std::nullopt; // more digits than 64 bits hold
    return index;
}

LineEffect classifyLine(const PlchostPatterns& patterns, const QString& line, bool resetInProgress,
                        bool frequencyFlag, bool qcaUp)
{
    if (!resetInProgress)
        if (patterns.isResetStart(line))
            return LineEffect::ResetStarted;
    if (resetInProgress && patterns.isFirmwareRunning(line))
        return LineEffect::ResetFinished;
    if (frequencyFlag && resetInProgress)
        return patterns.isBootLoader(line) ? LineEffect::ResetByFrequency : LineEffect::None;
    if (!frequencyFlag && !resetInProgress && !qcaUp && patterns.isModuleFromMemory(line))
        return LineEffect::UpFromMemory;
    return LineEffect::None;
}

double truncateTwoDecimals(double hz)
{
    return std::trunc(hz * 100.0) / 100.0;
}

FrequencyCheck checkFrequency(double base, double gridHz)
{
    const double f = truncateTwoDecimals(gridHz);
    FrequencyCheck result{base, false, FrequencyState::InRange};
    if (!near(base, 50.0) && !near(base, 60.0)) {
        if (!below(f, 45.0) && !above(f, 55.0))
            result.base = 50.0;
        else if (above(f, 55.0) && !above(f, 65.0))
            result.base = 60.0;
        else {
            result.state = FrequencyState::BaseUnknown;
            return result;
        }
        result.baseChanged = true;
    }
    const bool fifty = near(result.base, 50.0);
    const double upper = fifty ? 52.5 : 62.28;
    const double lower = fifty ? 47.0 : 57.72;
    if (above(f, upper))
        result.state = FrequencyState::Above;
    else if (below(f, lower))
        result.state = FrequencyState::Below;
    return result;
}

} // namespace V2G::Plc
