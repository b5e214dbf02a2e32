/*
 * Turns the modem host program's log lines into events and judges grid frequency readings, keeping
 * nothing between calls but the interface name. A pattern is a chain of Reader steps that stops at
 * the first mismatch, and found() tries that chain from successive positions in the line.
 * classifyLine() uses the caller's flags to choose which patterns to try, so the same line can
 * mean something during a reset and nothing outside one. checkFrequency() stands apart from the
 * lines: it takes a base and returns it, or one determined from the reading.
 */
#include "v2g/plc/PlchostLines.h"

#include <cmath>

namespace V2G::Plc {

namespace {

// Keeps rounding noise from deciding a comparison: a value this close to a limit counts as equal
// to it, hence neither above nor below.
constexpr double kEpsilon = 0.00001;

bool near(double a, double b) { return std::fabs(a - b) <= kEpsilon; }
bool above(double f, double limit) { return f > limit && !near(f, limit); }
bool below(double f, double limit) { return f < limit && !near(f, limit); }

char16_t folded(QChar c) { return c.toCaseFolded().unicode(); }
bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool hex(char16_t c) { return digit(c) || (c >= u'a' && c <= u'f'); }
bool letter(char16_t c) { return c >= u'a' && c <= u'z'; }

// A line read from a position on, each step taking its part of the form or failing.
class Reader
{
public:
    Reader(const QString& line, int at) : m_line(line), m_at(at) {}

    // The text, each character equal to the line's by case folding.
    bool text(QStringView expected)
    {
        if (m_line.size() - m_at < expected.size()
            || QStringView(m_line).mid(m_at, expected.size()).compare(expected, Qt::CaseInsensitive) != 0)
            return false;
        m_at += int(expected.size());
        return true;
    }
    // Exactly `count` characters of the class (folded), or with `count` 0 as many as there are
    // and at least one.
    bool run(bool (*in)(char16_t), int count)
    {
        // A fixed count ignores what follows: run(digit, 2) takes "12" from "123" and leaves "3"
        // for the next step to refuse. The position moves even on failure, so a failed Reader must
        // be dropped, as found() does.
        const int from = m_at;
        while (m_at < m_line.size() && (count == 0 || m_at - from < count) && in(folded(m_line.at(m_at))))
            ++m_at;
        return count == 0 ? m_at > from : m_at - from == count;
    }
    // One character but a line end, a surrogate pair counting as one: what "." takes.
    bool any()
    {
        if (m_at >= m_line.size() || m_line.at(m_at) == QLatin1Char('\n'))
            return false;
        m_at += m_line.at(m_at).isHighSurrogate() && m_at + 1 < m_line.size() && m_line.at(m_at + 1).isLowSurrogate() ? 2 : 1;
        return true;
    }
    bool mac()
    {
        for (int group = 0; group < 5; ++group)
            if (!run(hex, 2) || !text(u":"))
                return false;
        return run(hex, 2);
    }

private:
    const QString& m_line;
    int m_at;
};

// A regular expression refuses a subject that is not valid UTF-16, so no form is found in one.
bool validUtf16(const QString& line)
{
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
            ++i;
        else if (line.at(i).isSurrogate())
            return false;
    }
    return true;
}

// Whether the form, begun by "<digits> <interface> ", starts anywhere in the line.
template <typename Rest>
bool found(const QString& line, const QString& interfaceName, Rest rest)
{
    if (!validUtf16(line))
        return false;
    // With interface eth0 and a line "x12 eth0 ...", the start at 0 fails on the x and the start
    // at 1 takes 12 as the index.
    for (int at = 0; at < line.size(); ++at) {
        Reader reader(line, at);
        if (reader.run(digit, 0) && reader.text(u" ") && reader.text(interfaceName) && reader.text(u" ")
            && rest(reader))
            return true;
    }
    return false;
}

// The trailing space belongs to the form, so texts that follow this constant begin without one,
// unlike those after mac().
const char16_t kModemMac[] = u"00:B0:52:00:00:01 ";

} // namespace

PlchostPatterns::PlchostPatterns(const QString& interfaceName) : m_interface(interfaceName) {}

bool PlchostPatterns::isResetStart(const QString& line) const
{
    return found(line, m_interface, [](Reader& r) {
        return r.text(kModemMac) && r.text(u"Write /lib/firmware/qca/QCA700x") && r.any() && r.text(u"nvm (") && r.run(digit, 1)
               && r.text(u") (") && r.run(hex, 0) && r.text(u":") && r.run(hex, 0) && r.text(u")");
    });
}

bool PlchostPatterns::isFirmwareRunning(const QString& line) const
{
    return found(line, m_interface, [](Reader& r) {
        return r.mac() && r.text(u" MAC-QCA700") && r.run([](char16_t c) { return c == u'5' || c == u'6'; }, 1)
               && r.text(u"-3.") && r.run([](char16_t c) { return c == u'1' || c == u'2'; }, 1) && r.text(u".")
               && r.run(digit, 1) && r.text(u".") && r.run(digit, 2) && r.text(u"-") && r.run(digit, 2)
               && r.text(u"-") && r.run(digit, 8) && r.text(u"-") && r.run(letter, 2) && r.text(u" is running");
    });
}

bool PlchostPatterns::isBootLoader(const QString& line) const
{
    return found(line, m_interface, [](Reader& r) { return r.text(kModemMac) && r.text(u"BootLoader is running"); });
}

bool PlchostPatterns::isModuleFromMemory(const QString& line) const
{
    return found(line, m_interface, [](Reader& r) { return r.mac() && r.text(u" Read Module from Memory"); });
}

std::optional<std::uint64_t> PlchostPatterns::traceIndex(const QString& line)
{
    Reader reader(line, 0);
    if (!validUtf16(line) || !reader.run(digit, 0) || !reader.text(u" "))
        return std::nullopt;
    int digits = 0;
    // Needs no bounds test: the reader has already found a space behind the digits, and that space
    // ends the loop.
    while (digit(line.at(digits).unicode()))
        ++digits;
    bool ok = false;
    const std::uint64_t index = line.leftRef(digits).toULongLong(&ok);
    if (!ok)
        return std::nullopt; // more digits than 64 bits hold
    return index;
}

// Outside a reset a start line is looked for first. During one, the firmware line ends it before
// frequencyFlag is considered; with that flag set, only the boot loader line still counts.
// UpFromMemory needs all three flags to be false.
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

// Cuts towards zero instead of rounding: 52.509 becomes 52.50 and so does not exceed an upper
// limit of 52.5.
double truncateTwoDecimals(double hz)
{
    return std::trunc(hz * 100.0) / 100.0;
}

FrequencyCheck checkFrequency(double base, double gridHz)
{
    const double f = truncateTwoDecimals(gridHz);
    FrequencyCheck result{base, false, FrequencyState::InRange};
    // An unset base is taken from the reading: 45 to 55 gives 50, and above 55 up to 65 gives 60,
    // so exactly 55.00 counts as 50. Outside both ranges the given base is returned unchanged.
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
    // A base found just now is checked in the same call: a first reading of 46.00 sets it to 50
    // and is reported as Below, being under 47.0. A reading equal to a limit is in range.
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
