#pragma once
// One facade object per database hash, kept for the life of the process in a registry;
// every operation forwards to the store and returns its result unchanged.

#include "lmdb_db/DBErrorCode.h"

#include <QList>

class ILMDB_DB;
class QByteArray;
class QJsonObject;
class QRandomGenerator;
class QString;

class Api_DB
{
public:
    static constexpr quint32 kRegistrationHash = 12345;
    static constexpr quint32 kDaemonHash = 54321;

    // Takes the store; reseeds the process-wide random generator with the current second.
    explicit Api_DB(ILMDB_DB* store);
    virtual ~Api_DB();
    Api_DB(const Api_DB&) = delete;
    Api_DB& operator=(const Api_DB&) = delete;

    // The registry's object for the hash, created through the process factory on first use
    // (without touching the disk); null when there is no factory.
    static Api_DB* getInstance(quint32 hash);
    // A fresh hash from the factory's add-ons, avoiding every hash of the registry.
    static quint32 generateNewHash();
    static bool isReservedHash(quint32 hash);
    // Deletes the databases of every application found on disk ("perDB_<hash>"), each after
    // its survive backup; the reserved ones stay. Stops at the first failing step.
    static DBErrorCode DB_DeleteAllInstances();
    // Whether the store can hold the key at all (not empty, not beyond its key limit).
    static bool isStorableKey(const QString& key);
    // The hashes of the registry, ascending.
    static QList<quint32> instanceHashes();

    DBErrorCode DB_Init();
    DBErrorCode DB_Delete(const QString& key);
    DBErrorCode DB_CreateDBBackup();
    DBErrorCode DB_CheckAndLoadBackupToJson(QJsonObject& backup);
    DBErrorCode DB_openTran(bool readOnly);
    DBErrorCode DB_commit();
    DBErrorCode DB_DeleteDBFiles();
    DBErrorCode DB_DeleteBackupFile();

    DBErrorCode DB_Write(const QString& key, const QString& value);
    DBErrorCode DB_Read(const QString& key, QString& value);
    DBErrorCode DB_Update(const QString& key, const QString& value);
    DBErrorCode DB_WriteRaw(const QString& key, const QByteArray& value);
    DBErrorCode DB_ReadRaw(const QString& key, QByteArray& value);
    DBErrorCode DB_UpdateRaw(const QString& key, const QByteArray& value);
    DBErrorCode DB_WriteInt32(const QString& key, qint32 value);
    DBErrorCode DB_ReadInt32(const QString& key, qint32& value);
    DBErrorCode DB_UpdateInt32(const QString& key, qint32 value);
    DBErrorCode DB_WriteUInt32(const QString& key, quint32 value);
    DBErrorCode DB_ReadUInt32(const QString& key, quint32& value);
    DBErrorCode DB_UpdateUInt32(const QString& key, quint32 value);
    DBErrorCode DB_WriteInt64(const QString& key, qint64 value);
    DBErrorCode DB_ReadInt64(const QString& key, qint64& value);
    DBErrorCode DB_UpdateInt64(const QString& key, qint64 value);
    DBErrorCode DB_WriteUInt64(const QString& key, quint64 value);
    DBErrorCode DB_ReadUInt64(const QString& key, quint64& value);
    DBErrorCode DB_UpdateUInt64(const QString& key, quint64 value);

    QJsonObject DB_DataDump();
    DBErrorCode DB_DataFill(const QJsonObject& dump);
    DBErrorCode DB_WriteKeyToSurviveList(const QString& key);
    DBErrorCode DB_DeleteKeyFromSurviveList(const QString& key);

private:
    ILMDB_DB* m_store;
};

// The generator that new database hashes are drawn from (seed 1 until the first Api_DB).
QRandomGenerator& processRandomGenerator();
