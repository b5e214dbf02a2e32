#include "lmdb_db/LMDB_DB.h"

#include "logwell/DLT_Logs.h"
#include "jsonkeys.h"
#include "station/runtime.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <QtEndian>

#include <lmdb.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const LMDB_DB::kSurviveListKey = "MetadataFactoryResetSurviveList";

namespace {

constexpr DBErrorCode kOk = DBErrorCode::Ok;

const QString& surviveListName()
{
    static const QString name = QString::fromLatin1(LMDB_DB::kSurviveListKey);
    return name;
}

QByteArray surviveListJson(const QStringList& list)
{
    QJsonObject object;
    object.insert(surviveListName(), QJsonArray::fromStringList(list));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

enum class ListDamage { None, NotJson, NotObject, NoMember, NotArray };

ListDamage parseSurviveList(const char* data, std::size_t size, QStringList& list)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(data, int(size)), &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return ListDamage::NotJson;
    if (!doc.isObject())
        return ListDamage::NotObject;
    const QJsonObject object = doc.object();
    const auto member = object.constFind(surviveListName());
    if (member == object.constEnd())
        return ListDamage::NoMember;
    if (!member->isArray())
        return ListDamage::NotArray;
    const QJsonArray array = member->toArray();
    for (const QJsonValue& entry : array)
        list.append(entry.toString());
    return ListDamage::None;
}

// The warnings of the two survive-list writers when the former record is damaged.
void warnFormerList(ListDamage damage, const char* function)
{
    const char* what = nullptr;
    switch (damage) {
    case ListDamage::None:
        return;
    case ListDamage::NotJson:
        what = "former json was empty";
        break;
    case ListDamage::NotObject:
        what = "former json was not object";
        break;
    case ListDamage::NoMember:
        what = "former json has not survive list";
        break;
    case ListDamage::NotArray:
        what = "former json survive list is not list";
        break;
    }
    qCWarning(svc).noquote().nospace() << "[VaultKeeper] " << function << " - " << what;
}

QString dataString(const MDB_val& val)
{
    return QString::fromUtf8(static_cast<const char*>(val.mv_data), int(val.mv_size));
}

QString base64Of(const MDB_val& val)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(static_cast<const char*>(val.mv_data), int(val.mv_size)).toBase64());
}

// Calls visit for every record from the first to the last; returns the LMDB result of the
// walk (0 when it reached the end). `opened` tells whether the cursor could be opened.
template <typename Visit>
int forEachRecord(MDB_txn* txn, Visit visit, bool* opened = nullptr)
{
    if (opened)
        *opened = false;
    MDB_dbi dbi = 0;
    int rc = mdb_dbi_open(txn, nullptr, 0, &dbi);
    if (rc != MDB_SUCCESS)
        return rc;
    MDB_cursor* cursor = nullptr;
    rc = mdb_cursor_open(txn, dbi, &cursor);
    if (rc != MDB_SUCCESS)
        return rc;
    if (opened)
        *opened = true;
    MDB_val key{};
    MDB_val data{};
    MDB_cursor_op op = MDB_FIRST;
    while ((rc = mdb_cursor_get(cursor, &key, &data, op)) == MDB_SUCCESS) {
        visit(key, data);
        op = MDB_NEXT;
    }
    mdb_cursor_close(cursor);
    return rc == MDB_NOTFOUND ? MDB_SUCCESS : rc;
}

// Stored values are the applications' own: owner only, whatever the umask.
constexpr mode_t kFileMode = station::kPrivateFileMode;

// LMDB creates its files with the mode given, less the umask; an existing file (also a
// backup of an older run) keeps the mode it had, so all are set again on every open.
bool restrictDatabaseFiles(const QByteArray& dir, const QByteArray& backup)
{
    bool ok = true;
    for (const QByteArray& path : {dir + "/data.mdb", dir + "/lock.mdb", backup})
        ok = station::narrowToPrivate(path.toStdString()) && ok;
    return ok;
}

bool writeAll(int fd, const QByteArray& content)
{
    const char* p = content.constData();
    std::size_t left = std::size_t(content.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// A reset deletes the database right after the backup, so the file must be complete and on
// disk first: write a hidden temporary beside it, sync, rename over, sync the directory.
// An interruption leaves the old file or the complete new one.
bool writeFileDurably(const QString& path, const QByteArray& content)
{
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray temp = dir + "/." + QFile::encodeName(info.fileName()) + ".tmp";
    const int fd = station::openPrivateFile(temp.toStdString(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    ok = ::fsync(dirFd) == 0;
    ::close(dirFd);
    return ok;
}

QString persistenceDirectory()
{
    return station::qpath(QStringLiteral("/media/persistence/"));
}

} // namespace

LMDB_DB::LMDB_DB(quint32 hash)
    : m_hash(hash)
{
}

LMDB_DB::~LMDB_DB()
{
    if (m_tranOpen)
        commit();
    closeEnv();
}

QString LMDB_DB::directoryPath() const
{
    return persistenceDirectory() + QStringLiteral("perDB_") + QString::number(m_hash);
}

QString LMDB_DB::backupFilePath() const
{
    return directoryPath() + QStringLiteral("_backup.ini");
}

DBErrorCode LMDB_DB::createEnvironment()
{
    const char* call = "mdb_env_create";
    m_lastResult = mdb_env_create(&m_env);
    if (m_lastResult == MDB_SUCCESS) {
        call = "mdb_env_set_maxreaders";
        m_lastResult = mdb_env_set_maxreaders(m_env, 1);
    }
    if (m_lastResult == MDB_SUCCESS) {
        call = "mdb_env_set_mapsize";
        m_lastResult = mdb_env_set_mapsize(m_env, kMapSizeBytes);
    }
    if (m_lastResult == MDB_SUCCESS) {
        call = "mdb_env_set_maxdbs";
        m_lastResult = mdb_env_set_maxdbs(m_env, 32);
    }
    if (m_lastResult == MDB_SUCCESS)
        return kOk;
    qCritical().noquote() << "[VaultKeeper]" << __FILE__ << __LINE__ << call << mdb_strerror(m_lastResult);
    closeEnv();
    return DBErrorCode::NotInitialised;
}

DBErrorCode LMDB_DB::initDB()
{
    if (m_initialised)
        return kOk;
    const QByteArray dir = QFile::encodeName(directoryPath());
    struct stat st{};
    const bool exists = ::stat(dir.constData(), &st) == 0;
    if (!exists || !S_ISDIR(st.st_mode)) {
        if (::mkdir(dir.constData(), 0775) != 0) {
            qInfo().noquote() << "initDB" << " couldn't create directory " << "ret 1:" << exists << " ret2: " << 0;
            return DBErrorCode::NotInitialised;
        }
    }

    if (createEnvironment() != kOk)
        return DBErrorCode::NotInitialised;
    ::usleep(100);
    m_lastResult = mdb_env_open(m_env, dir.constData(), 0, kFileMode);
    if (m_lastResult != MDB_SUCCESS) {
        qInfo().noquote() << "initDB" << "mdb_env_open: failed ret: " << m_lastResult << mdb_strerror(m_lastResult);
        int failedRetries = 0;
        while (m_lastResult != MDB_SUCCESS && failedRetries < 10) {
            closeEnv();
            if (createEnvironment() != kOk)
                return DBErrorCode::NotInitialised;
            ::usleep(500);
            m_lastResult = mdb_env_open(m_env, dir.constData(), 0, kFileMode);
            if (m_lastResult == MDB_SUCCESS)
                qInfo().noquote() << "initDB" << "open after " << failedRetries << " tries";
            else
                ++failedRetries;
        }
        if (m_lastResult != MDB_SUCCESS) {
            closeEnv();
            qCWarning(svc).noquote() << "virtual DBErrorCode LMDB_DB::initDB()" << "cannot init lmdb";
            return DBErrorCode::NotInitialised;
        }
    }
    if (!restrictDatabaseFiles(dir, QFile::encodeName(backupFilePath())))
        qCWarning(svc).noquote() << "[VaultKeeper] initDB - cannot restrict the file modes of hash" << m_hash;
    // The library opens the data file without close-on-exec (its lock file has it).
    mdb_filehandle_t dataFile = -1;
    if (mdb_env_get_fd(m_env, &dataFile) == MDB_SUCCESS)
        ::fcntl(dataFile, F_SETFD, FD_CLOEXEC);
    m_maxKeySize = std::size_t(mdb_env_get_maxkeysize(m_env));
    m_initialised = true;
    return kOk;
}

DBErrorCode LMDB_DB::openTranDB(bool readOnly)
{
    if (m_tranOpen)
        return kOk;
    if (!m_env) {
        qCWarning(svc).noquote() << "virtual DBErrorCode LMDB_DB::openTranDB(bool)"
                                 << " lmdb enviroment is empty, db init error";
        return DBErrorCode::NotInitialised;
    }
    if (!readOnly) {
        // Every store keeps its own writer until its own commit, whatever the others do: only
        // the main thread takes the environments' writer locks, so holding several cannot
        // deadlock, and ending another's early would make its pending writes durable.
        m_lastResult = mdb_txn_begin(m_env, nullptr, 0, &m_txn);
        if (m_lastResult == MDB_SUCCESS) {
            m_tranOpen = true;
            return kOk;
        }
        m_txn = nullptr;
        qCWarning(svc).noquote() << "[VaultKeeper] " << "virtual DBErrorCode LMDB_DB::openTranDB(bool)"
                                 << " can not begin on first step ret: " << m_lastResult;
        return DBErrorCode::NotInitialised;
    }
    m_lastResult = mdb_txn_begin(m_env, nullptr, MDB_RDONLY, &m_txn);
    if (m_lastResult != MDB_SUCCESS) {
        m_txn = nullptr;
        qWarning().noquote() << "read only - can not begin on first step ret: " << m_lastResult;
        closeEnv();
        if (initDB() == kOk)
            m_lastResult = mdb_txn_begin(m_env, nullptr, MDB_RDONLY, &m_txn);
    }
    if (m_lastResult != MDB_SUCCESS || !m_txn) {
        m_txn = nullptr;
        return DBErrorCode::NotInitialised;
    }
    m_tranOpen = true;
    return kOk;
}

DBErrorCode LMDB_DB::commit()
{
    DBErrorCode code = requireTransaction("commit");
    if (code != kOk)
        return code;
    // LMDB frees the transaction whether the commit succeeds or not.
    m_lastResult = mdb_txn_commit(m_txn);
    m_txn = nullptr;
    m_tranOpen = false;
    code = dbErrorFromLmdb(m_lastResult);
    if (code != kOk)
        qCWarning(svc).noquote() << "[VaultKeeper] commit failed, hash:" << m_hash << "ret:" << m_lastResult;
    return code;
}

void LMDB_DB::closeEnv()
{
    if (m_txn)
        mdb_txn_abort(m_txn);
    if (m_env)
        mdb_env_close(m_env);
    m_txn = nullptr;
    m_env = nullptr;
    m_tranOpen = false;
    m_initialised = false;
}

DBErrorCode LMDB_DB::requireTransaction(const char* function)
{
    if (m_tranOpen && m_txn)
        return kOk;
    qCWarning(svc).noquote().nospace() << "[VaultKeeper] " << function << " - no open transaction for hash "
                                       << m_hash;
    return DBErrorCode::NotInitialised;
}

// LMDB cannot hold an empty key or one longer than its key limit; refusing those here keeps
// the transaction and avoids reporting a storage failure for a caller's mistake.
DBErrorCode LMDB_DB::keyBytes(const QString& key, QByteArray& bytes, const char* function) const
{
    bytes = key.toUtf8();
    if (!bytes.isEmpty() && std::size_t(bytes.size()) <= m_maxKeySize)
        return kOk;
    qCWarning(svc).noquote().nospace() << "[VaultKeeper] " << function << " - key of " << bytes.size()
                                       << " bytes cannot be stored";
    return DBErrorCode::BadContent;
}

bool LMDB_DB::isStorableKey(const QString& key)
{
    // The limit is fixed when LMDB is built; any environment handle tells it.
    static const std::size_t limit = [] {
        MDB_env* env = nullptr;
        if (mdb_env_create(&env) != MDB_SUCCESS)
            return std::size_t(511);
        const std::size_t size = std::size_t(mdb_env_get_maxkeysize(env));
        mdb_env_close(env);
        return size;
    }();
    const int bytes = key.toUtf8().size();
    return bytes > 0 && std::size_t(bytes) <= limit;
}

DBErrorCode LMDB_DB::abortWith(int lmdbResult)
{
    m_lastResult = lmdbResult;
    if (m_txn)
        mdb_txn_abort(m_txn);
    m_txn = nullptr;
    m_tranOpen = false;
    return dbErrorFromLmdb(lmdbResult);
}

DBErrorCode LMDB_DB::openMain(unsigned int flags, unsigned int& dbi)
{
    m_lastResult = mdb_dbi_open(m_txn, nullptr, flags, &dbi);
    return m_lastResult == MDB_SUCCESS ? kOk : abortWith(m_lastResult);
}

DBErrorCode LMDB_DB::get(const QByteArray& key, const char** data, std::size_t* size)
{
    MDB_dbi dbi = 0;
    const DBErrorCode opened = openMain(0, dbi);
    if (opened != kOk)
        return opened;
    MDB_val k{std::size_t(key.size()), const_cast<char*>(key.constData())};
    MDB_val v{};
    m_lastResult = mdb_get(m_txn, dbi, &k, &v);
    if (m_lastResult == MDB_NOTFOUND)
        return DBErrorCode::NotFound;
    if (m_lastResult != MDB_SUCCESS)
        return abortWith(m_lastResult);
    *data = static_cast<const char*>(v.mv_data);
    *size = v.mv_size;
    return kOk;
}

DBErrorCode LMDB_DB::put(const QByteArray& key, const void* data, std::size_t size, bool replace)
{
    MDB_dbi dbi = 0;
    const DBErrorCode opened = openMain(MDB_CREATE, dbi);
    if (opened != kOk)
        return opened;
    MDB_val k{std::size_t(key.size()), const_cast<char*>(key.constData())};
    MDB_val v{size, const_cast<void*>(data)};
    m_lastResult = mdb_put(m_txn, dbi, &k, &v, replace ? 0 : MDB_NOOVERWRITE);
    // A create-only write of an existing key leaves the transaction usable: the caller's
    // other pending changes stay.
    if (m_lastResult == MDB_KEYEXIST)
        return DBErrorCode::KeyExists;
    if (m_lastResult != MDB_SUCCESS)
        return abortWith(m_lastResult);
    return kOk;
}

DBErrorCode LMDB_DB::writeBytes(const QString& key, const void* data, std::size_t size, bool replace)
{
    const char* function = replace ? "update" : "write";
    DBErrorCode code = requireTransaction(function);
    if (code != kOk)
        return code;
    QByteArray k;
    code = keyBytes(key, k, function);
    if (code != kOk)
        return code;
    return put(k, data, size, replace);
}

DBErrorCode LMDB_DB::find(const QString& key, const char* function, const char** data, std::size_t* size)
{
    DBErrorCode code = requireTransaction(function);
    if (code != kOk)
        return code;
    QByteArray k;
    code = keyBytes(key, k, function);
    if (code != kOk)
        return code;
    return get(k, data, size);
}

template <typename T>
DBErrorCode LMDB_DB::writeNumber(const QString& key, T value, bool replace)
{
    unsigned char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    return writeBytes(key, bytes, sizeof bytes, replace);
}

template <typename T>
DBErrorCode LMDB_DB::readNumber(const QString& key, T& value)
{
    const char* data = nullptr;
    std::size_t size = 0;
    const DBErrorCode code = find(key, "read", &data, &size);
    if (code != kOk)
        return code;
    // A shorter value (written in another family) is zero-extended, never read past its end.
    unsigned char bytes[sizeof(T)] = {};
    std::memcpy(bytes, data, size < sizeof(T) ? size : sizeof(T));
    value = qFromLittleEndian<T>(bytes);
    return kOk;
}

DBErrorCode LMDB_DB::deleteKey(const QString& key)
{
    DBErrorCode code = requireTransaction("deleteKey");
    if (code != kOk)
        return code;
    QByteArray k;
    code = keyBytes(key, k, "deleteKey");
    if (code != kOk)
        return code;
    MDB_dbi dbi = 0;
    const DBErrorCode opened = openMain(0, dbi);
    if (opened != kOk)
        return opened;
    MDB_val mk{std::size_t(k.size()), k.data()};
    m_lastResult = mdb_del(m_txn, dbi, &mk, nullptr);
    // A missing key changes nothing; the other pending changes stay.
    if (m_lastResult == MDB_NOTFOUND)
        return DBErrorCode::NotFound;
    if (m_lastResult != MDB_SUCCESS)
        return abortWith(m_lastResult);
    return kOk;
}

DBErrorCode LMDB_DB::writeString(const QString& key, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return writeBytes(key, bytes.constData(), std::size_t(bytes.size()), false);
}

DBErrorCode LMDB_DB::updateString(const QString& key, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return writeBytes(key, bytes.constData(), std::size_t(bytes.size()), true);
}

DBErrorCode LMDB_DB::readString(const QString& key, QString& value)
{
    const char* data = nullptr;
    std::size_t size = 0;
    const DBErrorCode code = find(key, "readString", &data, &size);
    if (code == kOk)
        value.append(QString::fromUtf8(data, int(size)));
    return code;
}

DBErrorCode LMDB_DB::writeRaw(const QString& key, const QByteArray& value)
{
    return writeBytes(key, value.constData(), std::size_t(value.size()), false);
}

DBErrorCode LMDB_DB::updateRaw(const QString& key, const QByteArray& value)
{
    return writeBytes(key, value.constData(), std::size_t(value.size()), true);
}

DBErrorCode LMDB_DB::readRaw(const QString& key, QByteArray& value)
{
    const char* data = nullptr;
    std::size_t size = 0;
    const DBErrorCode code = find(key, "readRaw", &data, &size);
    if (code == kOk)
        value = QByteArray(data, int(size));
    return code;
}

DBErrorCode LMDB_DB::writeInt32(const QString& key, qint32 value) { return writeNumber(key, value, false); }
DBErrorCode LMDB_DB::updateInt32(const QString& key, qint32 value) { return writeNumber(key, value, true); }
DBErrorCode LMDB_DB::readInt32(const QString& key, qint32& value) { return readNumber(key, value); }
DBErrorCode LMDB_DB::writeUInt32(const QString& key, quint32 value) { return writeNumber(key, value, false); }
DBErrorCode LMDB_DB::updateUInt32(const QString& key, quint32 value) { return writeNumber(key, value, true); }
DBErrorCode LMDB_DB::readUInt32(const QString& key, quint32& value) { return readNumber(key, value); }
DBErrorCode LMDB_DB::writeInt64(const QString& key, qint64 value) { return writeNumber(key, value, false); }
DBErrorCode LMDB_DB::updateInt64(const QString& key, qint64 value) { return writeNumber(key, value, true); }
DBErrorCode LMDB_DB::readInt64(const QString& key, qint64& value) { return readNumber(key, value); }
DBErrorCode LMDB_DB::writeUInt64(const QString& key, quint64 value) { return writeNumber(key, value, false); }
DBErrorCode LMDB_DB::updateUInt64(const QString& key, quint64 value) { return writeNumber(key, value, true); }
DBErrorCode LMDB_DB::readUInt64(const QString& key, quint64& value) { return readNumber(key, value); }

DBErrorCode LMDB_DB::writeKeyToSurviveList(const QString& key)
{
    DBErrorCode code = requireTransaction("writeKeyToSurviveList");
    if (code != kOk)
        return code;
    QByteArray unused;
    code = keyBytes(key, unused, "writeKeyToSurviveList");
    if (code != kOk)
        return code;
    const QByteArray listKey(kSurviveListKey);
    const char* data = nullptr;
    std::size_t size = 0;
    code = get(listKey, &data, &size);
    QStringList list;
    if (code == kOk) {
        qInfo().noquote()
            << "[VaultKeeper] writeKeyToSurviveList - former one exists in the database and must be updated";
        const ListDamage damage = parseSurviveList(data, size, list);
        warnFormerList(damage, "writeKeyToSurviveList");
        if (damage != ListDamage::None)
            list.clear();
    } else if (code != DBErrorCode::NotFound) {
        return code;
    }
    if (!list.contains(key))
        list.append(key);
    const QByteArray json = surviveListJson(list);
    qInfo().noquote() << "writeKeyToSurviveList" << "key:" << key << "stored survive list: " << json;
    return put(listKey, json.constData(), std::size_t(json.size()), true);
}

DBErrorCode LMDB_DB::deleteKeyFromSurviveList(const QString& key)
{
    DBErrorCode code = requireTransaction("deleteKeyFromSurviveList");
    if (code != kOk)
        return code;
    const QByteArray listKey(kSurviveListKey);
    const char* data = nullptr;
    std::size_t size = 0;
    // No survive list yet: NotFound, and the other pending changes stay.
    code = get(listKey, &data, &size);
    if (code != kOk)
        return code;
    qInfo().noquote()
        << "[VaultKeeper] deleteKeyFromSurviveList - former one exists in the database and must be updated";
    QStringList list;
    const ListDamage damage = parseSurviveList(data, size, list);
    warnFormerList(damage, "deleteKeyFromSurviveList");
    if (damage == ListDamage::None) {
        list.removeOne(key);
    } else {
        list.clear();
        qWarning().noquote() << "[VaultKeeper] deleteKeyFromSurviveList - key " << key
                             << " cannot be deleted from empty survive list";
    }
    const QByteArray json = surviveListJson(list);
    qInfo().noquote() << "[VaultKeeper] deleteKeyFromSurviveList - stored survive list: " << json;
    return put(listKey, json.constData(), std::size_t(json.size()), true);
}

DBErrorCode LMDB_DB::getSurviveList(QStringList& list)
{
    if (!m_tranOpen || !m_initialised || !m_txn) {
        qCWarning(svc).noquote() << "getSurviveList" << "db or transaction not initialized!!!";
        return DBErrorCode::NotInitialised;
    }
    const char* data = nullptr;
    std::size_t size = 0;
    const DBErrorCode code = get(QByteArray(kSurviveListKey), &data, &size);
    if (code == DBErrorCode::NotFound) {
        qInfo().noquote() << "getSurviveList" << "there is no survive list";
        return kOk;
    }
    if (code != kOk)
        return code; // the store failed and the transaction is gone: no empty list as success
    QStringList read;
    const char* what = nullptr;
    switch (parseSurviveList(data, size, read)) {
    case ListDamage::None:
        list.append(read);
        return kOk;
    case ListDamage::NotJson:
        what = "empty json doc";
        break;
    case ListDamage::NotObject:
        what = "not a json object";
        break;
    case ListDamage::NoMember:
        what = "no survive list key";
        break;
    case ListDamage::NotArray:
        what = "survive list not an array";
        break;
    }
    qCWarning(svc).noquote() << "getSurviveList" << what;
    return DBErrorCode::BadContent;
}

bool LMDB_DB::isSurvivingKey(const QStringList& list, const QString& key)
{
    return key == surviveListName() || list.contains(key);
}

DBErrorCode LMDB_DB::createSurviveDBBackup()
{
    static const char* const function = "virtual DBErrorCode LMDB_DB::createSurviveDBBackup()";
    if (!m_tranOpen && !m_initialised) {
        qCWarning(svc).noquote() << "[VaultKeeper] " << function << " not initialized for database ";
        return DBErrorCode::DbFailure;
    }
    QStringList list;
    DBErrorCode code = getSurviveList(list);
    if (code != kOk) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] " << function << " cannot read survive list, error: " << m_lastResult;
        return code;
    }
    if (list.isEmpty())
        return kOk;

    QJsonObject backup;
    backup.insert(surviveListName(), QJsonArray::fromStringList(list));
    const int rc = forEachRecord(m_txn, [&](const MDB_val& key, const MDB_val& data) {
        const QString name = dataString(key);
        // The list's own record is the array member; never let a value replace it.
        if (name != surviveListName() && list.contains(name))
            backup.insert(name, base64Of(data));
    });
    if (rc != MDB_SUCCESS) {
        m_lastResult = rc;
        qCWarning(svc).noquote() << "[VaultKeeper] " << function << " cannot walk records, ret: " << rc;
        return dbErrorFromLmdb(rc);
    }
    const QString path = backupFilePath();
    if (!writeFileDurably(path, QJsonDocument(backup).toJson(QJsonDocument::Compact))) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] " << function << " cannot write backup file " << path << std::strerror(errno);
        return DBErrorCode::FileError;
    }
    qInfo().noquote() << "createSurviveDBBackup" << "create backup file" << path;
    return kOk;
}

DBErrorCode LMDB_DB::checkAndLoadBackupJson(QJsonObject& backup)
{
    const QString path = backupFilePath();
    if (!QFileInfo::exists(path)) {
        qInfo().noquote() << "checkAndLoadBackupJson" << "backup file" << path << "doesn't exist";
        return DBErrorCode::NotFound;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::ExistingOnly)) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] - checkAndLoadBackupJson - cannot open backup file for hash: " << m_hash;
        return DBErrorCode::FileError;
    }
    const QByteArray text = file.readAll();
    if (text.isEmpty()) {
        qCWarning(svc).noquote() << "[VaultKeeper] - checkAndLoadBackupJson - empty backup file";
        return DBErrorCode::BadContent;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] - checkAndLoadBackupJson - backup file is wrong - no json at all";
        return DBErrorCode::BadContent;
    }
    if (!doc.isObject()) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] - checkAndLoadBackupJson - backup file is wrong - no json object";
        return DBErrorCode::BadContent;
    }
    backup = doc.object();
    const auto list = backup.constFind(surviveListName());
    if (list == backup.constEnd())
        return DBErrorCode::NotFound;
    if (!list->isArray())
        return DBErrorCode::BadContent;
    return kOk;
}

DBErrorCode LMDB_DB::deleteBackupFile()
{
    const QString path = backupFilePath();
    if (!QFileInfo::exists(path)) {
        qInfo().noquote() << "[VaultKeeper] - deleteBackupFile - backup file " << path << " doesn't exist";
        return DBErrorCode::NotFound;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::ExistingOnly)) {
        qCWarning(svc).noquote() << "[VaultKeeper] - deleteBackupFile - cannot open backup file for hash";
        return DBErrorCode::FileError;
    }
    if (!file.remove()) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] - deleteBackupFile - cannot delete backup file for hash: " << m_hash;
        return DBErrorCode::FileError;
    }
    return kOk;
}

DBErrorCode LMDB_DB::deleteDBFiles()
{
    qInfo().noquote() << "deleteDBFiles" << "delete whole db of hash: " << m_hash << "start";
    if (!m_tranOpen && !m_initialised) {
        qInfo().noquote() << "deleteDBFiles" << "not initialized for database ";
        return DBErrorCode::DbFailure;
    }
    int rc = MDB_SUCCESS;
    if (!m_tranOpen) {
        rc = mdb_txn_begin(m_env, nullptr, 0, &m_txn);
        m_tranOpen = rc == MDB_SUCCESS;
        if (!m_tranOpen)
            m_txn = nullptr;
    }
    if (rc == MDB_SUCCESS) {
        MDB_dbi dbi = 0;
        rc = mdb_dbi_open(m_txn, nullptr, 0, &dbi);
        if (rc == MDB_SUCCESS)
            rc = mdb_drop(m_txn, dbi, 0);
    }
    // Nothing of the drop is committed: the files go below.
    m_lastResult = rc;
    closeEnv();
    if (rc != MDB_SUCCESS)
        return dbErrorFromLmdb(rc);

    const QString dir = directoryPath();
    qInfo().noquote() << "deleteDBFiles" << "delete dir: " << dir;
    QDir directory(dir);
    if (directory.exists() && !directory.removeRecursively()) {
        qInfo().noquote() << "deleteDBFiles" << "failed to remove:" << dir;
        return DBErrorCode::DbFailure;
    }
    return kOk;
}

QJsonObject LMDB_DB::dataDump()
{
    static const char* const function = "virtual QJsonObject LMDB_DB::dataDump()";
    QJsonObject dump;
    if (requireTransaction("dataDump") != kOk)
        return dump;
    QStringList list;
    if (getSurviveList(list) != kOk) {
        qCWarning(svc).noquote()
            << "[VaultKeeper] " << function << " cannot read survive list during dump, error: " << m_lastResult;
        if (!m_tranOpen)
            return dump;
    }
    bool opened = false;
    const int rc = forEachRecord(
        m_txn,
        [&](const MDB_val& key, const MDB_val& data) {
            const QString name = dataString(key);
            if (!isSurvivingKey(list, name))
                dump.insert(name, QJsonObject{{jsonkeys_PMNG::pmngDumpedData, base64Of(data)}});
        },
        &opened);
    if (rc != MDB_SUCCESS) {
        m_lastResult = rc;
        qCWarning(svc).noquote() << "[VaultKeeper] " << function << " Error" << rc
                                 << (opened ? "in getting data from dB" : "in opening cursor for read data");
    }
    return dump;
}

DBErrorCode LMDB_DB::dataFill(const QJsonObject& dump)
{
    static const char* const function = "virtual DBErrorCode LMDB_DB::dataFill(const QJsonObject&)";
    if (dump.isEmpty()) {
        qCWarning(svc).noquote() << "[VaultKeeper] " << function << " data fill has empty input object";
        return DBErrorCode::BadContent;
    }
    DBErrorCode code = requireTransaction("dataFill");
    if (code != kOk)
        return code;

    // Every key is checked before the first write, so a key LMDB cannot hold refuses the
    // whole fill and leaves the transaction as it was.
    struct Record
    {
        QString name;
        QByteArray key;
        QByteArray value;
    };
    std::vector<Record> records;
    records.reserve(std::size_t(dump.size()));
    for (auto it = dump.constBegin(); it != dump.constEnd(); ++it) {
        const QJsonObject member = it.value().toObject();
        if (!it.value().isObject() || member.isEmpty() || !member.contains(jsonkeys_PMNG::pmngDumpedData)) {
            qCWarning(svc).noquote() << "[VaultKeeper] " << function << "  key " << it.key() << " has no data!!! ";
            continue;
        }
        Record record{it.key(), {}, {}};
        code = keyBytes(record.name, record.key, "dataFill");
        if (code != kOk)
            return code;
        record.value = QByteArray::fromBase64(member.value(jsonkeys_PMNG::pmngDumpedData).toString().toLatin1());
        records.push_back(std::move(record));
    }

    for (const Record& record : records) {
        const char* data = nullptr;
        std::size_t size = 0;
        code = get(record.key, &data, &size);
        if (code == kOk) {
            qInfo().noquote() << "key " << record.name << " found and must be deleted";
            MDB_dbi dbi = 0;
            MDB_val k{std::size_t(record.key.size()), const_cast<char*>(record.key.constData())};
            m_lastResult = mdb_dbi_open(m_txn, nullptr, 0, &dbi);
            if (m_lastResult == MDB_SUCCESS)
                m_lastResult = mdb_del(m_txn, dbi, &k, nullptr);
            if (m_lastResult != MDB_SUCCESS) {
                qCWarning(svc).noquote()
                    << "[VaultKeeper] " << function << " key " << record.name << " can not be deleted, abort operation";
                abortWith(m_lastResult);
                return DBErrorCode::DbFailure;
            }
        } else if (code != DBErrorCode::NotFound) {
            return DBErrorCode::DbFailure; // get has aborted the transaction
        }
        code = put(record.key, record.value.constData(), std::size_t(record.value.size()), false);
        if (code != kOk) {
            qCWarning(svc).noquote() << "[VaultKeeper] " << function << "  key " << record.name
                                     << " allready exist!!! " << m_lastResult;
            // A fill is one unit: nothing of it stays pending after a failure.
            abortWith(m_lastResult);
            return code;
        }
    }
    return kOk;
}

DBErrorCode LMDB_DB::checkDBDirMount()
{
    const QFileInfo info(persistenceDirectory());
    if (info.exists() && info.isDir())
        return kOk;
    qCWarning(svc).noquote() << "[VaultKeeper] " << "static DBErrorCode LMDB_DB::checkDBDirMount()"
                             << " directory is not mounted";
    return DBErrorCode::NotMounted;
}
