#pragma once
// The writing operation's full signature as log lines start with it, spelled the same
// whichever compiler built us ("const QString&", not "const QString &").

#include <QString>

namespace V2G {
namespace GridSettings {

inline QString signature(const char* prettyFunction)
{
    QString text = QString::fromLatin1(prettyFunction);
    text.replace(QStringLiteral(" &"), QStringLiteral("&"));
    text.replace(QStringLiteral(" *"), QStringLiteral("*"));
    return text;
}

} // namespace GridSettings
} // namespace V2G

#define GRID_SIGNATURE ::V2G::GridSettings::signature(Q_FUNC_INFO)
