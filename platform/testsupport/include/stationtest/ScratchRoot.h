#pragma once

#include <QString>

namespace stationtest {

// A short-lived station root under /tmp (short, because unix socket paths are limited),
// with the usual top directories. Exported as STATION_ROOT while it lives, unless asked not
// to; removed with everything in it at destruction.
class ScratchRoot
{
public:
    explicit ScratchRoot(bool exportAsStationRoot = true);
    ~ScratchRoot();
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

    const QString& path() const { return m_path; }
    // A station path ("/media/persistence/x") inside this root.
    QString file(const QString& stationPath) const;
    bool writeFile(const QString& stationPath, const QByteArray& content) const;
    QByteArray readFile(const QString& stationPath) const;
    bool makeDir(const QString& stationPath) const;

private:
    QString m_path;
    bool m_exported;
    QByteArray m_previousRoot;
    bool m_hadPreviousRoot = false;
};

} // namespace stationtest
