#pragma once
// One application database: typed records, the survive list, its backup file, dump and fill.
// Every operation that reads or changes records runs inside the store's one transaction
// (initDB, openTranDB, ..., commit); none of them commits on its own.

#include "lmdb_db/DBErrorCode.h"

class QByteArray;
class QJsonObject;
class QString;

class ILMDB_DB
{
public:
    virtual DBErrorCode initDB() = 0;
    virtual DBErrorCode deleteKey(const QString& key) = 0;
    virtual DBErrorCode createSurviveDBBackup() = 0;
    virtual DBErrorCode checkAndLoadBackupJson(QJsonObject& backup) = 0;
    virtual DBErrorCode openTranDB(bool readOnly) = 0;
    virtual DBErrorCode commit() = 0;
    virtual DBErrorCode deleteDBFiles() = 0;
    virtual DBErrorCode deleteBackupFile() = 0;

    virtual DBErrorCode writeString(const QString& key, const QString& value) = 0;
    // Appends the stored text to value.
    virtual DBErrorCode readString(const QString& key, QString& value) = 0;
    virtual DBErrorCode updateString(const QString& key, const QString& value) = 0;
    virtual DBErrorCode writeRaw(const QString& key, const QByteArray& value) = 0;
    virtual DBErrorCode readRaw(const QString& key, QByteArray& value) = 0;
    virtual DBErrorCode updateRaw(const QString& key, const QByteArray& value) = 0;
    virtual DBErrorCode writeInt32(const QString& key, qint32 value) = 0;
    virtual DBErrorCode readInt32(const QString& key, qint32& value) = 0;
    virtual DBErrorCode updateInt32(const QString& key, qint32 value) = 0;
    virtual DBErrorCode writeUInt32(const QString& key, quint32 value) = 0;
    virtual DBErrorCode readUInt32(const QString& key, quint32& value) = 0;
    virtual DBErrorCode updateUInt32(const QString& key, quint32 value) = 0;
    virtual DBErrorCode writeInt64(const QString& key, qint64 value) = 0;
    virtual DBErrorCode readInt64(const QString& key, qint64& value) = 0;
    virtual DBErrorCode updateInt64(const QString& key, qint64 value) = 0;
    virtual DBErrorCode writeUInt64(const QString& key, quint64 value) = 0;
    virtual DBErrorCode readUInt64(const QString& key, quint64& value) = 0;
    virtual DBErrorCode updateUInt64(const QString& key, quint64 value) = 0;

    virtual QJsonObject dataDump() = 0;
    virtual DBErrorCode dataFill(const QJsonObject& dump) = 0;
    virtual DBErrorCode writeKeyToSurviveList(const QString& key) = 0;
    virtual DBErrorCode deleteKeyFromSurviveList(const QString& key) = 0;

    virtual ~ILMDB_DB() = default;
};
