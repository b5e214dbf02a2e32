/*
 * Keeps one in-memory key/value store per registered application and answers data requests with a
 * result code. A client first calls registerToDB, which hands out the hash that the other data
 * calls pass back. Reads, writes, deletes and commits go through check, which rules on the hash
 * and on a scripted failure before any stored value is touched. Values are held as QVariant, so
 * one template serves the reads and one macro the writes. factoryReset works outside check and
 * spares the keys marked as survivors.
 */
#include "FakePersistency.h"

#include <QDBusMessage>
#include <QDebug>

namespace {
// Success is 1, not 0, and the failures are negative, so results are compared with kOk.
constexpr int kOk = 1;
constexpr int kResetRefused = -90;
constexpr int kNotRegistered = -91;
constexpr int kNotOpen = -94;
constexpr int kNoFreeHash = -95;
constexpr int kKeyExists = -98;
constexpr int kKeyNotFound = -100;

// The same name gets the same hash in every run, as the real daemon's registration store does.
uint hashOf(const QString& name)
{
    // FNV-1a over the UTF-8 bytes: xor first, then multiply, with uint wrapping modulo 2^32. An
    // empty name yields the start value.
    uint h = 2166136261u;
    for (const char c : name.toUtf8()) {
        h ^= uchar(c);
        h *= 16777619u;
    }
    return h;
}
} // namespace

CFakePersistency::CFakePersistency(QObject* parent)
    : QObject(parent)
{
}

void CFakePersistency::trace() const
{
    // message() is meaningful only while a D-Bus call is being handled, so direct C++ calls print
    // nothing.
    if (calledFromDBus())
        qInfo().noquote() << "[FakePmng]" << message().member() << message().signature();
}

void CFakePersistency::setDemoModeEnable(bool value)
{
    // Writing the value it already has emits no demoModeChanged.
    if (m_demoMode == value)
        return;
    m_demoMode = value;
    Q_EMIT demoModeChanged(value);
}

int CFakePersistency::check(uint hash)
{
    trace();
    if (!m_dbs.contains(hash))
        return kNotRegistered;
    if (!m_open.contains(hash))
        return kNotOpen;
    // Comes after the two hash tests, so a call with an unregistered or closed hash leaves the
    // scripted code armed. It is cleared before the return and so hits one call only.
    if (m_failNext != 0) {
        const int code = m_failNext;
        m_failNext = 0;
        return code;
    }
    return kOk;
}

int CFakePersistency::registerToDB(const QString& appName, uint& DB_hash)
{
    trace();
    // A known name skips the limit and gets its old hash back: with a limit of 2 and two names
    // registered, a third name fails while the first two can still register again.
    auto known = m_hashes.constFind(appName);
    if (known == m_hashes.constEnd()) {
        if (m_hashLimit >= 0 && m_hashes.size() >= m_hashLimit)
            return kNoFreeHash;
        uint h = hashOf(appName);
        // Hash 0 is kept free because factoryReset takes it to mean all applications. A taken hash
        // moves on to the next number, and a wrap past 4294967295 goes through 0 to 1.
        while (h == 0 || m_dbs.contains(h))
            ++h;
        known = m_hashes.insert(appName, h);
        m_dbs.insert(h, AppDb());
    }
    DB_hash = *known;
    // Also reopens the database after closeDatabase.
    m_open.insert(DB_hash);
    return kOk;
}

template <typename T>
int CFakePersistency::readValue(uint hash, const QString& key, T& out)
{
    const int code = check(hash);
    if (code != kOk)
        return code;
    // operator[] would insert a missing entry, but check has just proved that the hash is present.
    const AppDb& db = m_dbs[hash];
    const auto it = db.values.constFind(key);
    if (it == db.values.constEnd())
        return kKeyNotFound;
    // QVariant converts where it can, so a stored int 5 reads back as the string "5"; where it
    // cannot, out becomes a default-constructed T.
    out = it->value<T>();
    return kOk;
}

int CFakePersistency::readMsgFromDB(uint DB_hash, const QString& key, QString& data) { return readValue(DB_hash, key, data); }
int CFakePersistency::readRawFromDB(uint DB_hash, const QString& key, QByteArray& value) { return readValue(DB_hash, key, value); }
int CFakePersistency::readIntFromDB(uint DB_hash, const QString& key, int& value) { return readValue(DB_hash, key, value); }
int CFakePersistency::readUIntFromDB(uint DB_hash, const QString& key, uint& value) { return readValue(DB_hash, key, value); }
int CFakePersistency::readInt64FromDB(uint DB_hash, const QString& key, qlonglong& value) { return readValue(DB_hash, key, value); }
int CFakePersistency::readUInt64FromDB(uint DB_hash, const QString& key, qulonglong& value) { return readValue(DB_hash, key, value); }

int CFakePersistency::write(uint hash, const QString& key, const QVariant& value, bool update)
{
    const int code = check(hash);
    if (code != kOk)
        return code;
    // Demo mode reports success and drops the value, even for an existing key with update off.
    // check has run by then, so a scripted failure still shows.
    if (m_demoMode)
        return kOk;
    AppDb& db = m_dbs[hash];
    if (!update && db.values.contains(key))
        return kKeyExists;
    db.values.insert(key, value);
    return kOk;
}

int CFakePersistency::writeSurviving(uint hash, const QString& key, const QVariant& value, bool update, bool survive)
{
    // Tested before m_dbs[hash] is used, which would otherwise create an entry for an unregistered
    // hash.
    if (m_dbs.contains(hash) && m_open.contains(hash) && !m_demoMode) {
        if (survive)
            m_dbs[hash].survivors.insert(key);
        else
            m_dbs[hash].survivors.remove(key);
    }
    return write(hash, key, value, update);
}

// Defines both overloads of a family. The short form leaves an existing survive mark as it is, the
// long form sets or clears it. The commit flag stays unnamed because values are in the store at
// once.
#define FAKE_WRITES(Family, Type)                                                                              \
    int CFakePersistency::write##Family##ToDB(uint DB_hash, const QString& key, Type value, bool updateFlag,    \
                                              bool)                                                            \
    {                                                                                                          \
        return write(DB_hash, key, QVariant::fromValue(value), updateFlag);                                    \
    }                                                                                                          \
    int CFakePersistency::write##Family##ToDB(uint DB_hash, const QString& key, Type value, bool updateFlag,    \
                                              bool, bool surviveFlag)                                          \
    {                                                                                                          \
        return writeSurviving(DB_hash, key, QVariant::fromValue(value), updateFlag, surviveFlag);              \
    }

FAKE_WRITES(Msg, const QString&)
FAKE_WRITES(Raw, const QByteArray&)
FAKE_WRITES(Int, int)
FAKE_WRITES(UInt, uint)
FAKE_WRITES(Int64, qlonglong)
FAKE_WRITES(UInt64, qulonglong)
#undef FAKE_WRITES

int CFakePersistency::deleteKeyDB(uint DB_hash, const QString& key)
{
    const int code = check(DB_hash);
    if (code != kOk)
        return code;
    AppDb& db = m_dbs[DB_hash];
    if (!db.values.remove(key))
        return kKeyNotFound;
    // Without this, a later short-form write of the same key would inherit the old mark and
    // outlast a factory reset.
    db.survivors.remove(key);
    return kOk;
}

int CFakePersistency::deleteDB(uint DB_hash)
{
    const int code = check(DB_hash);
    if (code != kOk)
        return code;
    // Values and survive marks go, but the hash stays registered and open, so the client can write
    // again without registering.
    m_dbs[DB_hash] = AppDb();
    return kOk;
}

int CFakePersistency::commitDB(uint DB_hash)
{
    // There is nothing to flush; the call still reports a bad hash and uses up a scripted code.
    return check(DB_hash);
}

void CFakePersistency::resetApp(AppDb& db)
{
    // erase returns the iterator to the next element, so only the branch that keeps a value
    // advances it.
    for (auto it = db.values.begin(); it != db.values.end();) {
        if (db.survivors.contains(it.key()))
            ++it;
        else
            it = db.values.erase(it);
    }
}

int CFakePersistency::factoryReset(uint DB_hash)
{
    trace();
    if (m_demoMode)
        return kResetRefused;
    // A reset of all applications is announced by signal, a single one is not. Neither needs an
    // open database or uses up a failNext code.
    if (DB_hash == 0) {
        for (AppDb& db : m_dbs)
            resetApp(db);
        Q_EMIT FactoryResetReinit(kOk);
        return kOk;
    }
    if (!m_dbs.contains(DB_hash))
        return kNotRegistered;
    resetApp(m_dbs[DB_hash]);
    return kOk;
}

QString CFakePersistency::dumpContents(const QString&)
{
    trace();
    return QString();
}

int CFakePersistency::encryptContents(const QString&)
{
    trace();
    return kOk;
}

int CFakePersistency::fillContents(const QString&)
{
    trace();
    return kOk;
}
