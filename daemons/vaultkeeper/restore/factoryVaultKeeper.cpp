#include "restore/factoryVaultKeeper.h"

#include "facade/Api_DB.h"

#include <QDebug>
#include <QJsonArray>

factoryVaultKeeper::factoryVaultKeeper(const QJsonObject& defaults)
    : m_defaults(defaults)
{
}

DBErrorCode factoryVaultKeeper::restoreFromBackupFiles(const QList<quint32>& hashes)
{
    DBErrorCode result = DBErrorCode::NoInstance;
    for (const quint32 hash : hashes) {
        Api_DB* db = Api_DB::getInstance(hash);
        if (!db) {
            qCritical().noquote() << "restoreFromBackupFiles" << "getInstance" << "error:" << result << "dbhash:" << hash;
            continue;
        }
        result = db->DB_Init();
        if (result != DBErrorCode::Ok) {
            qCritical().noquote() << "restoreFromBackupFiles" << "DB_Init" << "error:" << result << "dbhash:" << hash;
            continue;
        }
        QJsonObject backup;
        result = db->DB_CheckAndLoadBackupToJson(backup);
        if (result != DBErrorCode::Ok) {
            qCritical().noquote() << "restoreFromBackupFiles" << "DB_CheckAndLoadBackupToJson" << "error:" << result
                                  << "dbhash:" << hash;
            continue;
        }
        const QJsonArray keys = backup.value(QLatin1String("MetadataFactoryResetSurviveList")).toArray();
        qInfo().noquote() << "restoreFromBackupFiles" << keys;

        bool committed = false;
        for (const QJsonValue& entry : keys) {
            const QString key = entry.toString();
            result = db->DB_openTran(false);
            if (result != DBErrorCode::Ok) {
                qCritical().noquote() << "restoreFromBackupFiles" << "DB_openTran" << "error:" << result
                                      << "dbhash:" << hash;
                continue;
            }
            result = db->DB_WriteKeyToSurviveList(key);
            if (result != DBErrorCode::Ok) {
                qCritical().noquote() << "restoreFromBackupFiles" << "DB_WriteKeyToSurviveList" << "error:" << result
                                      << "key:" << key << "dbhash:" << hash;
                continue;
            }
            const QByteArray value = QByteArray::fromBase64(backup.value(key).toString().toLatin1());
            result = db->DB_WriteRaw(key, value);
            if (result != DBErrorCode::Ok) {
                qCritical().noquote() << "restoreFromBackupFiles" << "DB_WriteRaw" << "error:" << result
                                      << "dbhash:" << hash;
                // An existing record is kept as it is; the key's place on the survive list is
                // still committed. Any other failure has discarded the transaction.
                if (result != DBErrorCode::KeyExists)
                    continue;
            }
            result = db->DB_commit();
            if (result != DBErrorCode::Ok) {
                qCritical().noquote() << "restoreFromBackupFiles" << "DB_commit" << "error:" << result
                                      << "dbhash:" << hash;
                continue;
            }
            committed = true;
        }
        if (committed) {
            result = db->DB_DeleteBackupFile();
            if (result != DBErrorCode::Ok)
                qCritical().noquote() << "restoreFromBackupFiles" << "DB_DeleteBackupFile" << "error:" << result
                                      << "dbhash:" << hash;
        }
    }
    return result;
}

DBErrorCode factoryVaultKeeper::completeRestore()
{
    return DBErrorCode::Ok;
}

DBErrorCode factoryVaultKeeper::partialFill(quint32 hash, const QString& appName)
{
    Q_UNUSED(hash)
    // Defaults would be written here; nothing in the system provides any.
    for (auto it = m_defaults.constBegin(); it != m_defaults.constEnd(); ++it) {
        if (it.key() == appName)
            break;
    }
    return DBErrorCode::Ok;
}
