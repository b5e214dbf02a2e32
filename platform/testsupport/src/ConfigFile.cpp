/*
 * Copies a configuration from STATION_CONFIG_DIR to target with every occurrence of the
 * placeholder replaced, overwriting an existing target; on failure it returns false and, unless
 * error is null, leaves a message there naming the file concerned.
 */
#include "ConfigFile.h"

#include <QFile>

namespace stationtest {

bool writeStationConfig(const QString& name, const QString& placeholder, const QString& value, const QString& target,
                        QString* error)
{
    QFile in(QStringLiteral(STATION_CONFIG_DIR "/") + name);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + in.fileName();
        return false;
    }
    const QByteArray text = QString::fromUtf8(in.readAll()).replace(placeholder, value).toUtf8();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + target;
        return false;
    }
    return true;
}

} // namespace stationtest
