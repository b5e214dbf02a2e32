/*
 * Holds the service's state and its D-Bus face in one QObject, with a second small object that
 * forwards test controls to it. Clients call the public slots; the plain public methods for tests
 * are not slots and are reached through CFakePersistencyControl. The state is linked by hash: a
 * name maps to a hash, the hash to its values, and a separate set tells which hashes are open. All
 * of it lives in memory, so a restarted process begins empty.
 */
#pragma once
// An in-memory stand-in for the persistency daemon, "de.tolvik.PMNG" at "/": every method
// family in both write forms, the result codes, demo mode and factory reset. A control
// object at "/sim" ("de.tolvik.PMNG.Sim") makes the rarer codes reachable from tests.

#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>

// QObject has to be the first base for moc. QDBusContext is there so that the methods can look at
// the call being handled.
class CFakePersistency : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.tolvik.PMNG")
    Q_PROPERTY(QString defaultConfig READ defaultConfig WRITE setDefaultConfig)
    Q_PROPERTY(bool demoModeEnable READ demoModeEnable WRITE setDemoModeEnable)
    Q_PROPERTY(QString encryptedContents READ encryptedContents)

public:
    explicit CFakePersistency(QObject* parent = nullptr);

    QString defaultConfig() const { return m_defaultConfig; }
    // Kept only to be read back; no other method consults it.
    void setDefaultConfig(const QString& value) { m_defaultConfig = value; }
    bool demoModeEnable() const { return m_demoMode; }
    void setDemoModeEnable(bool value);
    QString encryptedContents() const { return QString(); }

    // Test controls (exported on "/sim").
    void failNext(int code) { m_failNext = code; }
    // The name's hash and its values stay, so registering the name again leads back to the same
    // data.
    void closeDatabase(uint hash) { m_open.remove(hash); }
    // Bears on new names only; those already registered keep their hashes when the limit drops
    // below their number. 0 refuses every new name, a negative limit none.
    void setHashLimit(int limit) { m_hashLimit = limit; }

public Q_SLOTS:
    // Qt D-Bus sends the return value as the first output argument and a non-const reference as
    // the next, so the reply holds the int code, then the uint hash.
    int registerToDB(const QString& appName, uint& DB_hash);

    // For all the reads, the reference argument is written only on success.
    int readMsgFromDB(uint DB_hash, const QString& key, QString& data);
    int readRawFromDB(uint DB_hash, const QString& key, QByteArray& value);
    int readIntFromDB(uint DB_hash, const QString& key, int& value);
    int readUIntFromDB(uint DB_hash, const QString& key, uint& value);
    int readInt64FromDB(uint DB_hash, const QString& key, qlonglong& value);
    int readUInt64FromDB(uint DB_hash, const QString& key, qulonglong& value);

    // D-Bus tells the two forms apart by signature, here "ussbb" and "ussbbb". Changing a
    // parameter's type or place therefore changes what clients can call.
    int writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag);
    int writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag,
                     bool surviveFlag);
    int writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag);
    int writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag,
                     bool surviveFlag);
    int writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag);
    int writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag);
    int writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag);
    int writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag,
                       bool surviveFlag);
    int writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag);
    int writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag,
                        bool surviveFlag);

    int deleteKeyDB(uint DB_hash, const QString& key);
    int deleteDB(uint DB_hash);
    int commitDB(uint DB_hash);
    int factoryReset(uint DB_hash);

    QString dumpContents(const QString& passPhrase);
    int encryptContents(const QString& passPhrase);
    int fillContents(const QString& cipheredContent);

Q_SIGNALS:
    void DbInitProblem(int resultStatus);
    // Emitted only after a reset with hash 0.
    void FactoryResetReinit(int ErrorCode);
    void demoModeChanged(bool demoModeStatus);

private:
    struct AppDb
    {
        QHash<QString, QVariant> values;
        // Keys that a factory reset keeps. The mark belongs to the key, not to the value.
        QSet<QString> survivors;
    };

    void trace() const;
    // Not a pure query: it uses up m_failNext, so a data call must run it once only.
    int check(uint hash);
    template <typename T>
    int readValue(uint hash, const QString& key, T& out);
    int write(uint hash, const QString& key, const QVariant& value, bool update);
    int writeSurviving(uint hash, const QString& key, const QVariant& value, bool update, bool survive);
    void resetApp(AppDb& db);

    QHash<QString, uint> m_hashes; // application name -> hash
    // Has one entry for each hash in m_hashes. Entries are emptied but not removed, so a hash
    // stays registered as long as this object lives.
    QHash<uint, AppDb> m_dbs;
    // A subset of the keys of m_dbs.
    QSet<uint> m_open;
    QString m_defaultConfig;
    bool m_demoMode = false;
    // 0 means that no failure is armed; a second failNext replaces the first.
    int m_failNext = 0;
    int m_hashLimit = -1;
};

// The control object on "/sim".
class CFakePersistencyControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.tolvik.PMNG.Sim")
public:
    explicit CFakePersistencyControl(CFakePersistency& fake)
        : m_fake(fake)
    {
    }

public Q_SLOTS:
    // The next data operation (read, write, delete, commit) answers this code.
    void failNext(int code) { m_fake.failNext(code); }
    // The hash counts as registered but its database as not open (-94) until it registers again.
    void closeDatabase(uint hash) { m_fake.closeDatabase(hash); }
    // At most this many applications get a hash; more get -95.
    void setHashLimit(int limit) { m_fake.setHashLimit(limit); }

private:
    // A plain reference, so the service object must outlive this one.
    CFakePersistency& m_fake;
};
