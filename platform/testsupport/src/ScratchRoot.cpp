/*
 * Makes a temporary directory tree that stands in for the station's root, and maps station paths
 * into it for reading and writing. On request STATION_ROOT points to it while the object lives and
 * gets its former state back afterwards, so exported roots that overlap must end in reverse order.
 */
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace stationtest {

ScratchRoot::ScratchRoot(bool exportAsStationRoot)
    : m_exported(exportAsStationRoot)
{
    // An array and not a pointer to the literal, since mkdtemp writes the final name over the Xs.
    char templ[] = "/tmp/st-XXXXXX";
    const char* made = ::mkdtemp(templ);
    m_path = QString::fromLocal8Bit(made ? made : "");
    for (const char* dir : {"/tmp", "/run", "/etc/config/branding", "/media/persistence/config", "/media/statistic"})
        makeDir(QString::fromLatin1(dir));
    if (m_exported) {
        // Kept apart from the value, so that a variable that was unset is removed again and not
        // left empty.
        m_hadPreviousRoot = qEnvironmentVariableIsSet("STATION_ROOT");
        m_previousRoot = qgetenv("STATION_ROOT");
        qputenv("STATION_ROOT", m_path.toLocal8Bit());
    }
}

ScratchRoot::~ScratchRoot()
{
    if (m_exported) {
        if (m_hadPreviousRoot)
            qputenv("STATION_ROOT", m_previousRoot);
        else
            qunsetenv("STATION_ROOT");
    }
    // The prefix limits the recursive removal to a directory made above: an empty path would mean
    // the current directory.
    if (m_path.startsWith(QLatin1String("/tmp/st-")) && !qEnvironmentVariableIsSet("STATION_KEEP_SCRATCH"))
        QDir(m_path).removeRecursively();
}

QString ScratchRoot::file(const QString& stationPath) const
{
    return m_path + (stationPath.startsWith(QLatin1Char('/')) ? stationPath : QLatin1Char('/') + stationPath);
}

bool ScratchRoot::makeDir(const QString& stationPath) const
{
    return QDir().mkpath(file(stationPath));
}

bool ScratchRoot::writeFile(const QString& stationPath, const QByteArray& content) const
{
    const QString target = file(stationPath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

// A missing file and an empty one both give an empty array.
QByteArray ScratchRoot::readFile(const QString& stationPath) const
{
    QFile f(file(stationPath));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace stationtest
