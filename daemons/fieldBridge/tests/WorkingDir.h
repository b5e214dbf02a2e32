#pragma once
// A scratch working directory for the tests of the "config.yaml" readers: entered on
// construction, left (and removed) on destruction.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace fieldbridgetest {

class WorkingDir
{
public:
    WorkingDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~WorkingDir() { QDir::setCurrent(m_previous); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    QString path() const { return m_dir.path(); }
    bool writeConfig(const QByteArray& yaml) const
    {
        QFile f(m_dir.filePath(QStringLiteral("config.yaml")));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(yaml) == yaml.size();
    }
    // A "config.yaml" that exists but cannot be read (a directory of that name).
    bool unreadableConfig() const
    {
        QFile::remove(m_dir.filePath(QStringLiteral("config.yaml")));
        return QDir(m_dir.path()).mkdir(QStringLiteral("config.yaml"));
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace fieldbridgetest
