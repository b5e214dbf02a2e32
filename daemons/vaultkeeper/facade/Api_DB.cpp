#include "facade/Api_DB.h"

#include "facade/Api_DBAddOns.h"
#include "facade/Api_DBStatic.h"
#include "facade/IObjFactory.h"
#include "lmdb_db/LMDB_DB.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QRandomGenerator>

#include <map>
#include <memory>

namespace {
IObjFactory* g_factory = nullptr;

// Entries are never removed: database objects live until the process ends.
std::map<quint32, Api_DB*>& registry()
{
    static std::map<quint32, Api_DB*> instances;
    return instances;
}
} // namespace

IObjFactory* processObjFactory()
{
    return g_factory;
}

void setProcessObjFactory(IObjFactory* factory)
{
    g_factory = factory;
}

QRandomGenerator& processRandomGenerator()
{
    static QRandomGenerator generator(1);
    return generator;
}

Api_DB::Api_DB(ILMDB_DB* store)
    : m_store(store)
{
    processRandomGenerator().seed(quint32(QDateTime::currentSecsSinceEpoch()));
}

// The store outlives its facade; both normally live until the process ends.
Api_DB::~Api_DB() = default;

Api_DB* Api_DB::getInstance(quint32 hash)
{
    auto& instances = registry();
    const auto found = instances.find(hash);
    if (found != instances.end())
        return found->second;
    IObjFactory* factory = processObjFactory();
    if (!factory)
        return nullptr;
    Api_DB* created = factory->createDatabase(hash);
    if (created)
        instances.emplace(hash, created);
    return created;
}

QList<quint32> Api_DB::instanceHashes()
{
    QList<quint32> hashes;
    for (const auto& entry : registry())
        hashes.append(entry.first);
    return hashes;
}

quint32 Api_DB::generateNewHash()
{
    IObjFactory* factory = processObjFactory();
    if (!factory)
        return 0;
    const std::unique_ptr<IApi_DBAddOns> addOns(factory->createAddOns());
    return addOns ? addOns->generateHash(instanceHashes()) : 0;
}

bool Api_DB::isReservedHash(quint32 hash)
{
    return hash == kRegistrationHash || hash == kDaemonHash;
}

DBErrorCode Api_DB::DB_DeleteAllInstances()
{
    qCInfo(svc) << "[VaultKeeper] delete all instances - start";
    const QStringList entries = QDir(station::qpath(QStringLiteral("/media/persistence/")))
                                    .entryList({QStringLiteral("perDB_*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                               QDir::Name | QDir::IgnoreCase);
    if (entries.isEmpty()) {
        qWarning() << "DB_DeleteAllInstances" << "could not read perDB files";
        return DBErrorCode::DbFailure;
    }
    // A database with a backup file is listed twice (directory and file) and handled twice.
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('_'));
        bool isNumber = false;
        const quint32 hash = parts.size() >= 2 ? parts.at(1).toUInt(&isNumber) : 0;
        if (!isNumber || isReservedHash(hash))
            continue;
        qInfo() << "DB_DeleteAllInstances" << "delete hash: " << hash;
        Api_DB* db = getInstance(hash);
        if (!db)
            return DBErrorCode::NoInstance;
        const std::pair<const char*, DBErrorCode (Api_DB::*)()> steps[] = {
            {"DB_Init", &Api_DB::DB_Init},
            {"DB_openTran", nullptr},
            {"DB_CreateDBBackup", &Api_DB::DB_CreateDBBackup},
            {"DB_DeleteDBFiles", &Api_DB::DB_DeleteDBFiles},
        };
        for (const auto& step : steps) {
            const DBErrorCode code = step.second ? (db->*step.second)() : db->DB_openTran(false);
            if (code != DBErrorCode::Ok) {
                qInfo() << "DB_DeleteAllInstances" << step.first << "error: " << code;
                return code;
            }
        }
    }
    return DBErrorCode::Ok;
}

bool Api_DB::isStorableKey(const QString& key)
{
    return LMDB_DB::isStorableKey(key);
}

DBErrorCode Api_DB::DB_Init() { return m_store->initDB(); }
DBErrorCode Api_DB::DB_Delete(const QString& key) { return m_store->deleteKey(key); }
DBErrorCode Api_DB::DB_CreateDBBackup() { return m_store->createSurviveDBBackup(); }
DBErrorCode Api_DB::DB_CheckAndLoadBackupToJson(QJsonObject& backup) { return m_store->checkAndLoadBackupJson(backup); }
DBErrorCode Api_DB::DB_openTran(bool readOnly) { return m_store->openTranDB(readOnly); }
DBErrorCode Api_DB::DB_commit() { return m_store->commit(); }
DBErrorCode Api_DB::DB_DeleteDBFiles() { return m_store->deleteDBFiles(); }
DBErrorCode Api_DB::DB_DeleteBackupFile() { return m_store->deleteBackupFile(); }

DBErrorCode Api_DB::DB_Write(const QString& key, const QString& value) { return m_store->writeString(key, value); }
DBErrorCode Api_DB::DB_Read(const QString& key, QString& value) { return m_store->readString(key, value); }
DBErrorCode Api_DB::DB_Update(const QString& key, const QString& value) { return m_store->updateString(key, value); }
DBErrorCode Api_DB::DB_WriteRaw(const QString& key, const QByteArray& value) { return m_store->writeRaw(key, value); }
DBErrorCode Api_DB::DB_ReadRaw(const QString& key, QByteArray& value) { return m_store->readRaw(key, value); }
DBErrorCode Api_DB::DB_UpdateRaw(const QString& key, const QByteArray& value) { return m_store->updateRaw(key, value); }
DBErrorCode Api_DB::DB_WriteInt32(const QString& key, qint32 value) { return m_store->writeInt32(key, value); }
DBErrorCode Api_DB::DB_ReadInt32(const QString& key, qint32& value) { return m_store->readInt32(key, value); }
DBErrorCode Api_DB::DB_UpdateInt32(const QString& key, qint32 value) { return m_store->updateInt32(key, value); }
DBErrorCode Api_DB::DB_WriteUInt32(const QString& key, quint32 value) { return m_store->writeUInt32(key, value); }
DBErrorCode Api_DB::DB_ReadUInt32(const QString& key, quint32& value) { return m_store->readUInt32(key, value); }
DBErrorCode Api_DB::DB_UpdateUInt32(const QString& key, quint32 value) { return m_store->updateUInt32(key, value); }
DBErrorCode Api_DB::DB_WriteInt64(const QString& key, qint64 value) { return m_store->writeInt64(key, value); }
DBErrorCode Api_DB::DB_ReadInt64(const QString& key, qint64& value) { return m_store->readInt64(key, value); }
DBErrorCode Api_DB::DB_UpdateInt64(const QString& key, qint64 value) { return m_store->updateInt64(key, value); }
DBErrorCode Api_DB::DB_WriteUInt64(const QString& key, quint64 value) { return m_store->writeUInt64(key, value); }
DBErrorCode Api_DB::DB_ReadUInt64(const QString& key, quint64& value) { return m_store->readUInt64(key, value); }
DBErrorCode Api_DB::DB_UpdateUInt64(const QString& key, quint64 value) { return m_store->updateUInt64(key, value); }

QJsonObject Api_DB::DB_DataDump() { return m_store->dataDump(); }
DBErrorCode Api_DB::DB_DataFill(const QJsonObject& dump) { return m_store->dataFill(dump); }
DBErrorCode Api_DB::DB_WriteKeyToSurviveList(const QString& key) { return m_store->writeKeyToSurviveList(key); }
DBErrorCode Api_DB::DB_DeleteKeyFromSurviveList(const QString& key) { return m_store->deleteKeyFromSurviveList(key); }

quint32 Api_DBAddOns::generateHash(const QList<quint32>& inUse)
{
    quint32 hash = 0;
    do {
        hash = processRandomGenerator().generate();
    } while (hash == 0 || inUse.contains(hash));
    return hash;
}

void Api_DBAddOns::deleteDatabase(Api_DB* database)
{
    delete database;
}

DBErrorCode Api_DBStatic::checkDBDirMount()
{
    return LMDB_DB::checkDBDirMount();
}
