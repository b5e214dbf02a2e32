/*
 * Builds four regular expressions for one network interface and holds them against the
 * hand-written matchers, one journal line at a time. A test constructs Forms with an interface
 * name, then passes it with the patterns under test to disagreement(), which asks both sides the
 * same questions and names the first answer that differs. The leading number of a line is compared
 * as well, as a parsed value and not as a mere match.
 */
#pragma once
// The modem host's line forms as the case-insensitive regular expressions they are written as:
// what the hand matchers of PlchostPatterns must find, line for line.

#include "v2g/plc/PlchostLines.h"

#include <QRegularExpression>

namespace plcoracle {

// The interface name is baked into the expressions, so the patterns compared with them must be
// built for the same name.
struct Forms
{
    explicit Forms(const QString& interfaceName)
    {
        const auto options = QRegularExpression::CaseInsensitiveOption;
        const QString mac = QStringLiteral("(([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2})");
        // Escaped so that a dot in a name such as eth0.1 matches only a dot. Nothing anchors the
        // form, so text before or after it does not prevent a match.
        const QString head = QStringLiteral("([0-9]+) ") + QRegularExpression::escape(interfaceName) + QLatin1Char(' ');
        resetStart = QRegularExpression(head + QStringLiteral("00:B0:52:00:00:01 Write /lib/firmware/qca/QCA700x.nvm"
                                                              " \\([0-9]\\) \\([0-9a-fA-F]+:[0-9a-fA-F]+\\)"),
                                        options);
        firmwareRunning = QRegularExpression(
            head + mac
                + QStringLiteral(" MAC-QCA700[56]\\-[3]\\.[12]\\.[0-9]\\.[0-9]{2}\\-[0-9]{2}\\-[0-9]{8}\\-[A-Z]{2} is running"),
            options);
        bootLoader = QRegularExpression(head + QStringLiteral("00:B0:52:00:00:01 BootLoader is running"), options);
        fromMemory = QRegularExpression(head + mac + QStringLiteral(" Read Module from Memory"), options);
    }
    QRegularExpression resetStart;
    QRegularExpression firmwareRunning;
    QRegularExpression bootLoader;
    QRegularExpression fromMemory;
};

// The digits must open the line and a space must follow: "7 eth1 up" gives 7, while " 7 eth1" and
// a bare "7" give nullopt.
inline std::optional<std::uint64_t> traceIndex(const QString& line)
{
    static const QRegularExpression leading(QStringLiteral("(^[0-9]+) .*"), QRegularExpression::CaseInsensitiveOption);
    const auto match = leading.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // A number above 18446744073709551615 clears ok, and the line then counts as having no index.
    const std::uint64_t index = match.capturedRef(1).toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(index) : std::nullopt;
}

// The first form on which the two disagree, or nullptr.
inline const char* disagreement(const V2G::Plc::PlchostPatterns& patterns, const Forms& forms, const QString& line)
{
    if (patterns.isResetStart(line) != forms.resetStart.match(line).hasMatch())
        return "reset start";
    if (patterns.isFirmwareRunning(line) != forms.firmwareRunning.match(line).hasMatch())
        return "firmware running";
    if (patterns.isBootLoader(line) != forms.bootLoader.match(line).hasMatch())
        return "boot loader";
    if (patterns.isModuleFromMemory(line) != forms.fromMemory.match(line).hasMatch())
        return "module from memory";
    if (V2G::Plc::PlchostPatterns::traceIndex(line) != traceIndex(line))
        return "trace index";
    return nullptr;
}

} // namespace plcoracle
