#pragma once
// The writing operation's full signature as log lines start with it, spelled the same
// whichever compiler built us ("const QString&", not "const QString &").

#include <QString>

namespace V2G {
namespace GridSettings {

inline QString signature(const char* prettyFunction)
{
    QString text = QString::fromLatin1(prettyFunction);
    // A static member is logged like any other: the storage class is no part of the name.
    if (text.startsWith(QLatin1String("static ")))
        text.remove(0, 7);
    text.replace(QStringLiteral(" &"), QStringLiteral("&"));
    text.replace(QStringLiteral(" *"), QStringLiteral("*"));
    return text;
}

} // namespace GridSettings
} // namespace V2G

#define GRID_SIGNATURE ::V2G::GridSettings::signature(Q_FUNC_INFO)
