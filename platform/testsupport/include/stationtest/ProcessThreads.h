#pragma once
// The names of a process's threads as the kernel keeps them (15 characters).

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/types.h>

namespace stationtest {

inline QStringList threadNames(pid_t pid)
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

} // namespace stationtest
