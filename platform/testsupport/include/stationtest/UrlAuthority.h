#pragma once
// The authority of a URL text and its host, read as the URL grammar reads them and apart from
// QUrl, for checks of code that takes URLs apart with it (header only; fuzz targets use it).

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace stationtest {

// After the scheme's "//", up to the path, query or fragment; nothing when the text has none.
inline std::optional<QString> urlAuthority(const QString& url)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.-]*:)?//([^/?#]*)"));
    const QRegularExpressionMatch match = pattern.match(url);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// The host of an authority: after its user information, before its port.
inline QString authorityHost(const QString& authority)
{
    const QString hostPort = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (hostPort.startsWith(QLatin1Char('[')))
        return hostPort.left(hostPort.indexOf(QLatin1Char(']')) + 1);
    return hostPort.left(hostPort.indexOf(QLatin1Char(':')));
}

} // namespace stationtest
