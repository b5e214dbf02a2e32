#pragma once
// The readable regular files directly in a directory, hidden ones left out, in the order
// the directory lists them (links to files count as files).

#include <QDir>
#include <QStringList>

namespace keysmith {

inline QStringList ReadableFiles(const QString& directory)
{
    QStringList paths;
    const QDir dir(directory);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Unsorted))
        paths.append(entry.absoluteFilePath());
    return paths;
}

} // namespace keysmith
