#pragma once
// The LMDB store of one application database: environment "perDB_<hash>" under the
// persistence directory, records in its unnamed main database, survive backup file
// "perDB_<hash>_backup.ini" beside it. Used from one thread only.

#include "lmdb_db/ILMDB_DB.h"

#include <QString>

#include <cstddef>

class QStringList;
struct MDB_env;
struct MDB_txn;

class LMDB_DB : public ILMDB_DB
{
public:
    // The record that holds the survive list, and its one member.
    static const char* const kSurviveListKey;
    static constexpr std::size_t kMapSizeBytes = 104857600;

    explicit LMDB_DB(quint32 hash);
    ~LMDB_DB() override;
    LMDB_DB(const LMDB_DB&) = delete;
    LMDB_DB& operator=(const LMDB_DB&) = delete;

    DBErrorCode initDB() override;
    DBErrorCode deleteKey(const QString& key) override;
    DBErrorCode createSurviveDBBackup() override;
    DBErrorCode checkAndLoadBackupJson(QJsonObject& backup) override;
    DBErrorCode openTranDB(bool readOnly) override;
    DBErrorCode commit() override;
    DBErrorCode deleteDBFiles() override;
    DBErrorCode deleteBackupFile() override;

    DBErrorCode writeString(const QString& key, const QString& value) override;
    DBErrorCode readString(const QString& key, QString& value) override;
    DBErrorCode updateString(const QString& key, const QString& value) override;
    DBErrorCode writeRaw(const QString& key, const QByteArray& value) override;
    DBErrorCode readRaw(const QString& key, QByteArray& value) override;
    DBErrorCode updateRaw(const QString& key, const QByteArray& value) override;
    DBErrorCode writeInt32(const QString& key, qint32 value) override;
    DBErrorCode readInt32(const QString& key, qint32& value) override;
    DBErrorCode updateInt32(const QString& key, qint32 value) override;
    DBErrorCode writeUInt32(const QString& key, quint32 value) override;
    DBErrorCode readUInt32(const QString& key, quint32& value) override;
    DBErrorCode updateUInt32(const QString& key, quint32 value) override;
    DBErrorCode writeInt64(const QString& key, qint64 value) override;
    DBErrorCode readInt64(const QString& key, qint64& value) override;
    DBErrorCode updateInt64(const QString& key, qint64 value) override;
    DBErrorCode writeUInt64(const QString& key, quint64 value) override;
    DBErrorCode readUInt64(const QString& key, quint64& value) override;
    DBErrorCode updateUInt64(const QString& key, quint64 value) override;

    QJsonObject dataDump() override;
    DBErrorCode dataFill(const QJsonObject& dump) override;
    DBErrorCode writeKeyToSurviveList(const QString& key) override;
    DBErrorCode deleteKeyFromSurviveList(const QString& key) override;

    // Ok with the list unchanged when there is none; BadContent when the record is damaged.
    DBErrorCode getSurviveList(QStringList& list);
    // Not empty and within LMDB's key limit, as UTF-8.
    static bool isStorableKey(const QString& key);
    static bool isSurvivingKey(const QStringList& list, const QString& key);
    // Aborts an open transaction and closes the environment.
    void closeEnv();
    // Whether the persistence directory exists as a directory (no mount test).
    static DBErrorCode checkDBDirMount();

    QString directoryPath() const;
    QString backupFilePath() const;
    quint32 hash() const { return m_hash; }

private:
    DBErrorCode createEnvironment();
    DBErrorCode requireTransaction(const char* function);
    DBErrorCode keyBytes(const QString& key, QByteArray& bytes, const char* function) const;
    DBErrorCode abortWith(int lmdbResult);
    // The unnamed main database; a failure aborts the transaction.
    DBErrorCode openMain(unsigned int flags, unsigned int& dbi);
    // Ok or NotFound; any other get failure aborts the transaction.
    DBErrorCode get(const QByteArray& key, const char** data, std::size_t* size);
    // KeyExists keeps the transaction; any other failure aborts it.
    DBErrorCode put(const QByteArray& key, const void* data, std::size_t size, bool replace);
    DBErrorCode writeBytes(const QString& key, const void* data, std::size_t size, bool replace);
    // The value bytes of a key, inside the transaction.
    DBErrorCode find(const QString& key, const char* function, const char** data, std::size_t* size);
    template <typename T>
    DBErrorCode writeNumber(const QString& key, T value, bool replace);
    template <typename T>
    DBErrorCode readNumber(const QString& key, T& value);
    DBErrorCode storeSurviveList(const QStringList& list, const char* function);

    MDB_env* m_env = nullptr;
    MDB_txn* m_txn = nullptr;
    int m_lastResult = 1;
    bool m_tranOpen = false;
    bool m_initialised = false;
    quint32 m_hash;
    std::size_t m_maxKeySize = 0;
};
