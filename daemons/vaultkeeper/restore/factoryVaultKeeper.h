#pragma once
// Puts surviving values back after a factory reset, from each database's survive backup file.

#include "lmdb_db/DBErrorCode.h"

#include <QJsonObject>
#include <QList>

class QString;

class factoryVaultKeeper
{
public:
    explicit factoryVaultKeeper(const QJsonObject& defaults = QJsonObject());

    // Each key in its own committed transaction; a backup file is removed once at least one
    // of its keys was committed. Returns the result of the last step (NoInstance for no hashes).
    DBErrorCode restoreFromBackupFiles(const QList<quint32>& hashes);
    DBErrorCode completeRestore();
    // Applies the application's defaults; there are none, so nothing is opened or written.
    DBErrorCode partialFill(quint32 hash, const QString& appName);

private:
    QJsonObject m_defaults;
};
