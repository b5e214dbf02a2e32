/*
 * Carries out typed reads, writes, deletes and commits on databases addressed by the hash that
 * registerToDB hands out. The typed methods are thin wrappers: they pick a row of names and call
 * writeValue, writeValueSurviving or readValue, which open the database through openForMethod and
 * reach the store through the overload for the value type. Changes stay in the database's open
 * transaction until a call commits it. Failed store steps are logged and signalled to an error
 * handler in its own thread. The constructor also runs the start-up restore and loads the demo
 * mode, under which writes answer Ok without storing.
 */
#include "service/dBusDbAPI.h"

#include "buslink/ThreadEnd.h"
#include "errorhandler/iErrorHandler.h"
#include "facade/Api_DB.h"
#include "facade/Api_DBStatic.h"
#include "facade/IObjFactory.h"
#include "updatecontroller/IUpdateControllerReader.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <memory>

// Both strings are keys in the database kDaemonHash, so a changed spelling would no longer find
// the value an earlier run stored.
const char* const dBusDbAPI::kDemoModeKey = "DemoModePersistency";
const char* const dBusDbAPI::kAfterFactoryResetKey = "ConfigAfterFactoryResetFlag";

// Names of one value family in the interface and in the log lines.
struct dBusDbAPI::Family
{
    const char* writeMethod;
    const char* readMethod;
    // The Msg row spells this name differently from writeMethod (writeMsgToDb against
    // writeMsgToDB), so the two fields cannot be merged without changing a log line.
    const char* surviveProblem; // the method as the survive-problem warning names it
    const char* readStep;
    const char* writeStep;
    const char* updateStep;
};

namespace {

const dBusDbAPI::Family* familyTable();

// The type of value selects the store call, which lets readValue stay one template. The parameter
// is a non-const reference, so a type without its own overload fails to compile instead of being
// converted.
DBErrorCode storeRead(Api_DB& db, const QString& key, QString& value) { return db.DB_Read(key, value); }
DBErrorCode storeRead(Api_DB& db, const QString& key, QByteArray& value) { return db.DB_ReadRaw(key, value); }
DBErrorCode storeRead(Api_DB& db, const QString& key, qint32& value) { return db.DB_ReadInt32(key, value); }
DBErrorCode storeRead(Api_DB& db, const QString& key, quint32& value) { return db.DB_ReadUInt32(key, value); }
DBErrorCode storeRead(Api_DB& db, const QString& key, qint64& value) { return db.DB_ReadInt64(key, value); }
DBErrorCode storeRead(Api_DB& db, const QString& key, quint64& value) { return db.DB_ReadUInt64(key, value); }

// The write overloads mirror the read ones; update chooses between the store's update and write
// call of the same type. The step names in the family table must follow the same choice, because
// writeValue logs them without knowing which call ran.
DBErrorCode storeWrite(Api_DB& db, const QString& key, const QString& value, bool update)
{
    return update ? db.DB_Update(key, value) : db.DB_Write(key, value);
}
DBErrorCode storeWrite(Api_DB& db, const QString& key, const QByteArray& value, bool update)
{
    return update ? db.DB_UpdateRaw(key, value) : db.DB_WriteRaw(key, value);
}
DBErrorCode storeWrite(Api_DB& db, const QString& key, qint32 value, bool update)
{
    return update ? db.DB_UpdateInt32(key, value) : db.DB_WriteInt32(key, value);
}
DBErrorCode storeWrite(Api_DB& db, const QString& key, quint32 value, bool update)
{
    return update ? db.DB_UpdateUInt32(key, value) : db.DB_WriteUInt32(key, value);
}
DBErrorCode storeWrite(Api_DB& db, const QString& key, qint64 value, bool update)
{
    return update ? db.DB_UpdateInt64(key, value) : db.DB_WriteInt64(key, value);
}
DBErrorCode storeWrite(Api_DB& db, const QString& key, quint64 value, bool update)
{
    return update ? db.DB_UpdateUInt64(key, value) : db.DB_WriteUInt64(key, value);
}

// The values index the table below, so both must keep the same order. Int is 2, for example, and
// must meet the third row, the one that begins with writeIntToDB.
enum FamilyIndex { Msg, Raw, Int, UInt, Int64, UInt64 };

const dBusDbAPI::Family* familyTable()
{
    // Static, so the pointer returned here and the references handed out by family() stay valid
    // after the call.
    static const dBusDbAPI::Family table[] = {
        {"writeMsgToDB", "readMsgFromDB", "writeMsgToDb", "DB_Read", "DB_Write", "DB_Update"},
        {"writeRawToDB", "readRawFromDB", "writeRawToDB", "DB_ReadRaw", "DB_WriteRaw", "DB_UpdateRaw"},
        {"writeIntToDB", "readIntFromDB", "writeIntToDB", "DB_ReadInt32", "DB_WriteInt32", "DB_UpdateInt32"},
        {"writeUIntToDB", "readUIntFromDB", "writeUIntToDB", "DB_ReadUInt32", "DB_WriteUInt32", "DB_UpdateUInt32"},
        {"writeInt64ToDB", "readInt64FromDB", "writeInt64ToDB", "DB_ReadInt64", "DB_WriteInt64", "DB_UpdateInt64"},
        {"writeUInt64ToDB", "readUInt64FromDB", "writeUInt64ToDB", "DB_ReadUInt64", "DB_WriteUInt64",
         "DB_UpdateUInt64"},
    };
    return table;
}

const dBusDbAPI::Family& family(FamilyIndex index)
{
    // The index is not range-checked; the enumerators are the valid values.
    return familyTable()[index];
}

// Names the thread and starts it; the worker's start slot runs once the main loop runs.
void startWorkerThread(QThread* thread, const char* name)
{
    // The name is set before the start because QThread takes its object name for the system thread
    // at the moment it starts.
    thread->setObjectName(QString::fromLatin1(name));
    thread->start(QThread::InheritPriority);
}

} // namespace

// Members are initialised in the order of their declaration, so m_registerManager is built before
// m_factory is set; that is why it gets the parameter and not the member. In the body the workers
// come first, then the name map, the restore and last the demo mode, since each later step relies
// on what the earlier ones set up.
dBusDbAPI::dBusDbAPI(IObjFactory* factory, QObject* parent)
    : QObject(parent)
    , m_registerManager(factory)
    , m_vaultKeeper(QJsonObject())
    , m_factory(factory)
    , m_connection(station::connectPrivateBus(QStringLiteral("/")))
{
    // Both threads are created without a parent and even if their worker cannot be made, so the
    // destructor can handle them without a check. A thread without a worker is never started.
    m_readerThread = new QThread;
    m_errorThread = new QThread;

    m_reader = m_factory->createUpdateControllerReader();
    if (m_reader) {
        m_reader->moveToThread(m_readerThread);
        // The signal is emitted in the new thread, but the receiver is this object, so the
        // automatic connection queues the slot. Init is therefore called in this object's thread
        // and not in the worker's.
        connect(m_readerThread, &QThread::started, this, &dBusDbAPI::onStartedThread_UpdateController);
        startWorkerThread(m_readerThread, "UpdateControllerReaderThread");
    } else {
        qCritical() << "dBusDbAPI" << "could not allocate update controller reader";
    }

    m_errorHandler = m_factory->createErrorHandler();
    if (m_errorHandler) {
        m_errorHandler->moveToThread(m_errorThread);
        connect(m_errorThread, &QThread::started, this, &dBusDbAPI::onStartedThread_ErrorHandler);
        // Connected before the first DbError that this constructor can emit, as a signal sent
        // earlier would not reach the handler. The handler lives in another thread, so delivery is
        // queued and the emitting method does not wait for it.
        connect(this, &dBusDbAPI::DbInitProblem, m_errorHandler, &iErrorHandler::onNewError);
        connect(this, &dBusDbAPI::DbError, m_errorHandler, &iErrorHandler::onNewError);
        startWorkerThread(m_errorThread, "ErrorHandlerThread");
    } else {
        qCritical() << "dBusDbAPI" << "could not allocate Error Handler";
    }

    // A failure here is reported but does not stop the start-up; the steps below still run.
    const DBErrorCode names = m_registerManager.fillNameIDMap();
    if (names != DBErrorCode::Ok)
        Q_EMIT DbError(toInt(names));
    const bool virgin = m_registerManager.isVirgin();

    bool afterReset = false;
    // The call also clears the stored flag, so a second call in the same run would report false.
    // On an error the local copy is set back to false, because the method may fail after it has
    // already assigned the flag; only a virgin store then leads to a restore.
    if (readAfterFactoryResetFlag(afterReset) != DBErrorCode::Ok) {
        qWarning() << "dBusDbAPI::dBusDbAPI(IObjFactory*, QObject*)" << "cannot check after factory reset flag";
        afterReset = false;
    }
    // The registered hashes tell the restore which databases to look at, so the name map must be
    // filled by now. Storing demo mode as off gives the read below a value to find and overrides a
    // mode left from before.
    if (virgin || afterReset) {
        QList<quint32> hashes;
        m_registerManager.getAllHashes(hashes);
        m_vaultKeeper.restoreFromBackupFiles(hashes);
        m_vaultKeeper.completeRestore();
        m_demoModeEnable = false;
        writeDemoModeToMemory();
    }
    // The result is not needed: if the read fails, m_demoModeEnable keeps the false it has at this
    // point.
    readDemoModeFromMemory();
}

// Each worker goes in its thread while that still runs, with the proxies and watchers it made,
// and the thread is joined; open transactions are left uncommitted, as a stop never commits.
dBusDbAPI::~dBusDbAPI()
{
    buslink::endThreadDeleting(*m_readerThread, {m_reader});
    buslink::endThreadDeleting(*m_errorThread, {m_errorHandler});
    // Only after the join above, because destroying a QThread that is still running ends the
    // program.
    delete m_readerThread;
    delete m_errorThread;
}

// m_reader is not null here, since the signal is connected only in the branch that has a reader.
// Without a bus connection the reader stays set but uninitialised, and updateOngoing still asks
// it.
void dBusDbAPI::onStartedThread_UpdateController()
{
    if (!m_connection.isConnected()) {
        qWarning() << "[VaultKeeper] CRITICAL ERROR - No DBus Connection to updateController";
        return;
    }
    m_reader->Init(m_connection);
}

// Runs queued in this object's thread like the reader's slot, and m_errorHandler is set for the
// same reason.
void dBusDbAPI::onStartedThread_ErrorHandler()
{
    if (!m_connection.isConnected()) {
        qWarning() << "onStartedThread_ErrorHandler" << "could not init Error Handler Thread";
        return;
    }
    m_errorHandler->Init(m_connection);
}

int dBusDbAPI::checkDBMountDir()
{
    const std::unique_ptr<IApi_DBStatic> check(m_factory->createStatic());
    const DBErrorCode code = check->checkDBDirMount();
    // The caller gets the code as the reply, and the error handler gets it through the signal.
    if (code != DBErrorCode::Ok)
        Q_EMIT DbInitProblem(toInt(code));
    return toInt(code);
}

// Callers answer Ok when this returns true, so a client cannot tell a skipped write from a stored
// one. The value writes and manageSurviveFlag ask it; deleteKeyDB, commitDB and the reads do not
// and work on the store in demo mode too.
bool dBusDbAPI::demoSkip() const
{
    if (!m_demoModeEnable)
        return false;
    qInfo() << "[VaultKeeper] demo mode is enabled - skip write string to persistency";
    return true;
}

// Without a reader the update controller counts as unreachable: no demo-mode changes.
bool dBusDbAPI::updateOngoing() const
{
    return m_reader ? m_reader->checkSwUpdateOngoing() : true;
}

// Runs ahead of the store step in the methods that take a client's hash, also when an earlier call
// left a transaction open. The pointer db is set only at the very end, so it may be used only
// after Ok. An unknown hash or a missing database object returns its code without DbError; only
// failures of the two store calls are signalled. The key is for the log and is null for a method
// that has none.
DBErrorCode dBusDbAPI::openForMethod(const char* method, quint32 hash, const QString* key, Api_DB*& db)
{
    db = nullptr;
    if (!m_registerManager.isHashRegistered(hash)) {
        qCWarning(svc).noquote() << "[VaultKeeper]" << method << " - unknown hash" << hash;
        return DBErrorCode::UnknownHash;
    }
    Api_DB* instance = Api_DB::getInstance(hash);
    if (!instance)
        return DBErrorCode::NoInstance;
    DBErrorCode code = instance->DB_Init();
    if (code != DBErrorCode::Ok)
        return stepFailed(method, "DB_Init", code, hash, key);
    code = instance->DB_openTran(false);
    if (code != DBErrorCode::Ok)
        return stepFailed(method, "DB_openTran", code, hash, key);
    db = instance;
    return DBErrorCode::Ok;
}

// The reserved databases (the registration table, the daemon's own settings) change only
// through the daemon itself: a generic write there could switch persistence off for every
// application after the next start.
DBErrorCode dBusDbAPI::refuseReserved(const char* method, quint32 hash) const
{
    // Callers ask this before demoSkip, so a reserved hash gets NotAllowed in demo mode as well.
    // Reads and commitDB do not ask it.
    if (!Api_DB::isReservedHash(hash))
        return DBErrorCode::Ok;
    qCWarning(svc).noquote() << "[VaultKeeper]" << method << " - refused on reserved hash" << hash;
    return DBErrorCode::NotAllowed;
}

// Returns the code it was given, so a caller can report and return in one statement. BadContent
// for a key that can be stored, or without a key, is still logged and signalled like other codes.
DBErrorCode dBusDbAPI::stepFailed(const char* method, const char* step, DBErrorCode code, quint32 hash,
                                  const QString* key)
{
    // A key LMDB cannot hold (empty or too long) is the caller's mistake, not a defect of
    // the storage: the store has warned, no trouble code.
    if (code == DBErrorCode::BadContent && key && !Api_DB::isStorableKey(*key))
        return code;
    if (key)
        qCritical().noquote() << method << step << "error:" << code << "key:" << *key << "dbhash:" << hash;
    else
        qCritical().noquote() << method << step << "error:" << code << "dbhash:" << hash;
    Q_EMIT DbError(toInt(code));
    return code;
}

int dBusDbAPI::registerToDB(const QString& appName, uint& DB_hash)
{
    // Cleared first, so the refusals below reply with hash 0.
    DB_hash = 0;
    // A name LMDB cannot hold as a key is the caller's mistake: refused before anything is
    // entered, without a trouble code.
    if (!Api_DB::isStorableKey(appName)) {
        qCWarning(svc).noquote() << "[VaultKeeper] registerToDB - application name cannot be stored";
        return toInt(DBErrorCode::BadContent);
    }
    // Nor can a name of the registration table's own index form: it would take the next
    // index record's place and jam every later registration.
    if (registerManager::isIndexKeyName(appName)) {
        qCWarning(svc).noquote() << "[VaultKeeper] registerToDB - application name has the form of an index key";
        return toInt(DBErrorCode::NotAllowed);
    }
    quint32 hash = 0;
    const DBErrorCode registered = m_registerManager.registerApplication(appName, hash);
    DB_hash = hash;
    if (registered != DBErrorCode::Ok || hash == 0) {
        Q_EMIT DbInitProblem(toInt(registered));
        return toInt(registered);
    }
    // Without a database object the application still counts as registered and the reply is Ok
    // with the hash. A later read or write looks for the object again through openForMethod.
    Api_DB* db = Api_DB::getInstance(hash);
    if (!db)
        return toInt(DBErrorCode::Ok);
    // Remembers which of the two calls failed, for the log line. The failure is signalled as
    // DbInitProblem and not as DbError, so stepFailed is not used here. On success the transaction
    // stays open for the writes that follow.
    const char* step = "DB_Init";
    DBErrorCode code = db->DB_Init();
    if (code == DBErrorCode::Ok) {
        step = "DB_openTran";
        code = db->DB_openTran(false);
    }
    // The reply keeps the hash: the application is registered even when its database is not open.
    if (code != DBErrorCode::Ok) {
        qCritical().noquote() << "registerToDB" << step << "error:" << code << "dbhash:" << hash;
        Q_EMIT DbInitProblem(toInt(code));
        return toInt(code);
    }
    return toInt(DBErrorCode::Ok);
}

int dBusDbAPI::commitDB(uint DB_hash)
{
    Api_DB* db = nullptr;
    // There is no key to name, hence the null pointer. openForMethod makes sure a transaction is
    // open, so a commit with nothing pending takes the same path.
    const DBErrorCode opened = openForMethod("commitDB", DB_hash, nullptr, db);
    if (opened != DBErrorCode::Ok)
        return toInt(opened);
    const DBErrorCode code = db->DB_commit();
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed("commitDB", "DB_commit", code, DB_hash, nullptr));
    return toInt(DBErrorCode::Ok);
}

int dBusDbAPI::deleteKeyDB(uint DB_hash, const QString& key)
{
    const DBErrorCode reserved = refuseReserved("deleteKeyDB", DB_hash);
    if (reserved != DBErrorCode::Ok)
        return toInt(reserved);
    Api_DB* db = nullptr;
    const DBErrorCode opened = openForMethod("deleteKeyDB", DB_hash, &key, db);
    if (opened != DBErrorCode::Ok)
        return toInt(opened);
    DBErrorCode code = db->DB_Delete(key);
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed("int dBusDbAPI::deleteKeyDB(unsigned int, const QString&)", "DB_Delete", code,
                                DB_hash, &key));
    // A delete is never left pending. The commit covers the whole transaction, so it also stores
    // writes that earlier calls made with commitFlag false.
    code = db->DB_commit();
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed("deleteKeyDB", "DB_commit", code, DB_hash, &key));
    return toInt(DBErrorCode::Ok);
}

// Adds the key to the survive list or, with surviveFlag false, takes it off. It touches the list
// only, not the key's value.
int dBusDbAPI::manageSurviveFlag(quint32 hash, const QString& key, bool surviveFlag)
{
    const DBErrorCode reserved = refuseReserved("manageSurviveFlag", hash);
    if (reserved != DBErrorCode::Ok)
        return toInt(reserved);
    if (demoSkip())
        return toInt(DBErrorCode::Ok);
    Api_DB* db = nullptr;
    const DBErrorCode opened = openForMethod("manageSurviveFlag", hash, &key, db);
    if (opened != DBErrorCode::Ok)
        return toInt(opened);
    DBErrorCode code = surviveFlag ? db->DB_WriteKeyToSurviveList(key) : db->DB_DeleteKeyFromSurviveList(key);
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed("manageSurviveFlag",
                                surviveFlag ? "DB_WriteKeyToSurviveList" : "DB_DeleteKeyFromSurviveList", code, hash,
                                &key));
    // Commits every change pending in this database, not only the list.
    code = db->DB_commit();
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed("manageSurviveFlag", "DB_commit", code, hash, &key));
    return toInt(DBErrorCode::Ok);
}

// With commitFlag false the value waits in the open transaction until commitDB or another
// committing call on the same hash, and is lost if the daemon stops first. For example,
// writeIntToDB with value 5, updateFlag true and commitFlag false ends in DB_UpdateInt32 and
// returns Ok without DB_commit. If the store step fails, nothing is committed, and changes already
// pending stay pending.
template <typename T>
int dBusDbAPI::writeValue(const Family& family, quint32 hash, const QString& key, const T& value, bool updateFlag,
                          bool commitFlag)
{
    const DBErrorCode reserved = refuseReserved(family.writeMethod, hash);
    if (reserved != DBErrorCode::Ok)
        return toInt(reserved);
    if (demoSkip())
        return toInt(DBErrorCode::Ok);
    Api_DB* db = nullptr;
    const DBErrorCode opened = openForMethod(family.writeMethod, hash, &key, db);
    if (opened != DBErrorCode::Ok)
        return toInt(opened);
    if (updateFlag)
        qInfo().noquote() << family.writeMethod << "updating key:" << key << hash;
    DBErrorCode code = storeWrite(*db, key, value, updateFlag);
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed(family.writeMethod, updateFlag ? family.updateStep : family.writeStep, code, hash,
                                &key));
    if (commitFlag) {
        code = db->DB_commit();
        if (code != DBErrorCode::Ok)
            return toInt(stepFailed(family.writeMethod, "DB_commit", code, hash, &key));
    }
    return toInt(DBErrorCode::Ok);
}

// The survive list is changed first and the value written second. Trouble with the list gives only
// a warning: the value is still written, and the reply carries the result of that write alone.
template <typename T>
int dBusDbAPI::writeValueSurviving(const Family& family, quint32 hash, const QString& key, const T& value,
                                   bool updateFlag, bool commitFlag, bool surviveFlag)
{
    // writeValue checks this again, but checking here keeps a refused call from also reaching
    // manageSurviveFlag, which would add its own refusal and a survive warning.
    const DBErrorCode reserved = refuseReserved(family.writeMethod, hash);
    if (reserved != DBErrorCode::Ok)
        return toInt(reserved);
    // This commits the database, so writes left pending by earlier calls are stored here even if
    // commitFlag is false. The new value is not among them, since it is written afterwards.
    const int survived = manageSurviveFlag(hash, key, surviveFlag);
    if (survived != toInt(DBErrorCode::Ok))
        qCWarning(svc).noquote() << QStringLiteral("[VaultKeeper] dBusDbAPI - %1 survive problem: ")
                                            .arg(QLatin1String(family.surviveProblem))
                                 << survived;
    return writeValue(family, hash, key, value, updateFlag, commitFlag);
}

template <typename T>
int dBusDbAPI::readValue(const Family& family, quint32 hash, const QString& key, T& value)
{
    // Reset first, so a call that fails before the read replies with 0 or an empty value and not
    // with what the caller passed in.
    value = T();
    Api_DB* db = nullptr;
    const DBErrorCode opened = openForMethod(family.readMethod, hash, &key, db);
    if (opened != DBErrorCode::Ok)
        return toInt(opened);
    // A read never commits: the transaction stays open for the writes that follow.
    const DBErrorCode code = storeRead(*db, key, value);
    // NotFound is treated like other failures, so reading an absent key writes a critical line and
    // emits DbError.
    if (code != DBErrorCode::Ok)
        return toInt(stepFailed(family.readMethod, family.readStep, code, hash, &key));
    return toInt(DBErrorCode::Ok);
}

int dBusDbAPI::writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag)
{
    return writeValue(family(Msg), DB_hash, key, data, updateFlag, commitFlag);
}
// Passing surviveFlag false is not the same as using the shorter overload: false takes the key off
// the survive list, while the shorter overload leaves the list as it is. This holds for the other
// value families too.
int dBusDbAPI::writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag,
                       bool surviveFlag)
{
    return writeValueSurviving(family(Msg), DB_hash, key, data, updateFlag, commitFlag, surviveFlag);
}
int dBusDbAPI::readMsgFromDB(uint DB_hash, const QString& key, QString& data)
{
    return readValue(family(Msg), DB_hash, key, data);
}

int dBusDbAPI::writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag)
{
    return writeValue(family(Raw), DB_hash, key, value, updateFlag, commitFlag);
}
int dBusDbAPI::writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag,
                       bool surviveFlag)
{
    return writeValueSurviving(family(Raw), DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}
int dBusDbAPI::readRawFromDB(uint DB_hash, const QString& key, QByteArray& value)
{
    return readValue(family(Raw), DB_hash, key, value);
}

int dBusDbAPI::writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag)
{
    return writeValue(family(Int), DB_hash, key, value, updateFlag, commitFlag);
}
int dBusDbAPI::writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag,
                       bool surviveFlag)
{
    return writeValueSurviving(family(Int), DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}
int dBusDbAPI::readIntFromDB(uint DB_hash, const QString& key, int& value)
{
    return readValue(family(Int), DB_hash, key, value);
}

int dBusDbAPI::writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag)
{
    return writeValue(family(UInt), DB_hash, key, value, updateFlag, commitFlag);
}
int dBusDbAPI::writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag,
                        bool surviveFlag)
{
    return writeValueSurviving(family(UInt), DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}
int dBusDbAPI::readUIntFromDB(uint DB_hash, const QString& key, uint& value)
{
    return readValue(family(UInt), DB_hash, key, value);
}

// qlonglong and qint64 are the same type in Qt, so the template argument matches the 64-bit store
// overloads exactly, and the read can bind the caller's variable by reference.
int dBusDbAPI::writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag)
{
    return writeValue(family(Int64), DB_hash, key, value, updateFlag, commitFlag);
}
int dBusDbAPI::writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag,
                         bool surviveFlag)
{
    return writeValueSurviving(family(Int64), DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}
int dBusDbAPI::readInt64FromDB(uint DB_hash, const QString& key, qlonglong& value)
{
    return readValue(family(Int64), DB_hash, key, value);
}

int dBusDbAPI::writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag)
{
    return writeValue(family(UInt64), DB_hash, key, value, updateFlag, commitFlag);
}
int dBusDbAPI::writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag,
                          bool surviveFlag)
{
    return writeValueSurviving(family(UInt64), DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}
int dBusDbAPI::readUInt64FromDB(uint DB_hash, const QString& key, qulonglong& value)
{
    return readValue(family(UInt64), DB_hash, key, value);
}

void dBusDbAPI::setDemoModeEnable(bool enable)
{
    // Tested before the comparison below, so a request during an update is turned down even if it
    // would change nothing. With no reader the mode can never be changed here.
    if (updateOngoing()) {
        qInfo() << "[VaultKeeper] SW Update running -> demo mode cannot be set";
        return;
    }
    if (enable == m_demoModeEnable)
        return;
    // Set before storing, because writeDemoModeToMemory saves the member. If storing fails, the
    // new mode still applies and is announced, but only until the daemon stops.
    m_demoModeEnable = enable;
    if (writeDemoModeToMemory() != DBErrorCode::Ok)
        qWarning() << "[VaultKeeper] demo mode was not stored in persistency";
    Q_EMIT demoModeChanged(enable);
}

// The store call is made while the arguments are evaluated, so this only sees its result and
// passes it on. Unlike stepFailed it logs without emitting DbError.
DBErrorCode dBusDbAPI::ownDatabaseStep(const char* operation, const char* step, DBErrorCode code)
{
    if (code != DBErrorCode::Ok)
        qCritical().noquote() << operation << step << "error:" << code << "dbhash:" << kDaemonHash;
    return code;
}

// The first failing step skips the rest, leaving the current mode unchanged and sending no signal.
// The database is fetched directly, without the registration check that openForMethod makes.
DBErrorCode dBusDbAPI::readDemoModeFromMemory()
{
    const char* const op = "readDemoModeFromMemory";
    Api_DB* db = Api_DB::getInstance(kDaemonHash);
    if (!db)
        return DBErrorCode::NoInstance;
    DBErrorCode code = ownDatabaseStep(op, "DB_Init", db->DB_Init());
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_openTran", db->DB_openTran(false));
    qint32 value = 0;
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_ReadInt32", db->DB_ReadInt32(QString::fromLatin1(kDemoModeKey), value));
    if (code != DBErrorCode::Ok)
        return code;
    m_demoModeEnable = value != 0;
    // Emitted after each successful read, even if the mode is the same as before.
    Q_EMIT demoModeChanged(m_demoModeEnable);
    // Ends the transaction opened above. A failure here is returned although the mode has already
    // been taken over.
    return ownDatabaseStep(op, "DB_commit", db->DB_commit());
}

DBErrorCode dBusDbAPI::writeDemoModeToMemory()
{
    const char* const op = "writeDemoModeToMemory";
    Api_DB* db = Api_DB::getInstance(kDaemonHash);
    if (!db)
        return DBErrorCode::NoInstance;
    DBErrorCode code = ownDatabaseStep(op, "DB_Init", db->DB_Init());
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_openTran", db->DB_openTran(false));
    // Stores 1 or 0, which readDemoModeFromMemory turns back into a mode by testing for non-zero.
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_UpdateInt32",
                               db->DB_UpdateInt32(QString::fromLatin1(kDemoModeKey), m_demoModeEnable ? 1 : 0));
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_commit", db->DB_commit());
    return code;
}

// Leaves a mark for the next start: the 1 committed here makes readAfterFactoryResetFlag report
// true in the constructor, which then runs the restore. The commit is part of the method because
// an uncommitted mark would be lost at a stop.
DBErrorCode dBusDbAPI::setAfterFactoryResetFlag()
{
    const char* const op = "setAfterFactoryResetFlag";
    Api_DB* db = Api_DB::getInstance(kDaemonHash);
    if (!db)
        return DBErrorCode::NoInstance;
    DBErrorCode code = ownDatabaseStep(op, "DB_Init", db->DB_Init());
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_openTran", db->DB_openTran(false));
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_UpdateInt32", db->DB_UpdateInt32(QString::fromLatin1(kAfterFactoryResetKey), 1));
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_commit", db->DB_commit());
    return code;
}

DBErrorCode dBusDbAPI::readAfterFactoryResetFlag(bool& flag)
{
    const char* const op = "readAfterFactoryResetFlag";
    const QString key = QString::fromLatin1(kAfterFactoryResetKey);
    Api_DB* db = Api_DB::getInstance(kDaemonHash);
    if (!db)
        return DBErrorCode::NoInstance;
    DBErrorCode code = ownDatabaseStep(op, "DB_Init", db->DB_Init());
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_openTran", db->DB_openTran(false));
    if (code != DBErrorCode::Ok)
        return code;
    // An absent flag counts as 0: no reset was ever started.
    qint32 value = 0;
    // Called without ownDatabaseStep at first, so that the normal case of an absent key is not
    // logged as an error.
    code = db->DB_ReadInt32(key, value);
    if (code == DBErrorCode::NotFound)
        value = 0;
    else if (code != DBErrorCode::Ok)
        return ownDatabaseStep(op, "DB_ReadInt32", code);
    // Assigned before the clearing steps, so a failure in one of those returns an error with flag
    // already set. A caller should use flag only after Ok.
    flag = value != 0;
    // Written even if the key was absent or already 0, so the key exists before it goes on the
    // survive list. Without the commit below, a flag of 1 would be found again at the next start
    // and the restore would be repeated.
    code = ownDatabaseStep(op, "DB_UpdateInt32", db->DB_UpdateInt32(key, 0));
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_WriteKeyToSurviveList", db->DB_WriteKeyToSurviveList(key));
    if (code == DBErrorCode::Ok)
        code = ownDatabaseStep(op, "DB_commit", db->DB_commit());
    return code;
}
