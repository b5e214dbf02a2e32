#pragma once
// The service object behind "de.tolvik.PMNG": every method of the interface, the demo mode,
// the two worker threads (update-controller reader, error reporter) and the start-up
// recovery of surviving values. Lives in the main thread with every database.

#include "lmdb_db/DBErrorCode.h"
#include "service/cContentCipher.h"
#include "registration/registerManager.h"
#include "restore/factoryVaultKeeper.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QString>

class Api_DB;
class IObjFactory;
class IUpdateControllerReader;
class iErrorHandler;
class QThread;

class dBusDbAPI : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString encryptedContents READ encryptedContents)
    Q_PROPERTY(QString defaultConfig READ defaultConfig WRITE setDefaultConfig)
    Q_PROPERTY(bool demoModeEnable READ demoModeEnable WRITE setDemoModeEnable)
public:
    static constexpr quint32 kDaemonHash = 54321;
    static const char* const kDemoModeKey;
    static const char* const kAfterFactoryResetKey;

    dBusDbAPI(IObjFactory* factory, QObject* parent = nullptr);
    ~dBusDbAPI() override;

    QString encryptedContents() const { return m_encryptedContents; }
    QString defaultConfig() const { return QString(); }
    void setDefaultConfig(const QString&) {}
    bool demoModeEnable() const { return m_demoModeEnable; }
    void setDemoModeEnable(bool enable);

    QDBusConnection& connection() { return m_connection; }
    IUpdateControllerReader* updateControllerReader() const { return m_reader; }

    DBErrorCode setAfterFactoryResetFlag();
    // Reads the flag of an interrupted full reset and clears it; flag untouched on failure.
    DBErrorCode readAfterFactoryResetFlag(bool& flag);
    DBErrorCode readDemoModeFromMemory();
    DBErrorCode writeDemoModeToMemory();

Q_SIGNALS:
    void DbInitProblem(int resultStatus);
    void DbError(int error_code);
    void FactoryResetReinit(int ErrorCode);
    void demoModeChanged(bool demoModeStatus);

public Q_SLOTS:
    int registerToDB(const QString& appName, uint& DB_hash);
    int commitDB(uint DB_hash);
    int deleteKeyDB(uint DB_hash, const QString& key);

    int writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag);
    int writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag,
                     bool surviveFlag);
    int readMsgFromDB(uint DB_hash, const QString& key, QString& data);
    int writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag);
    int writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag,
                     bool surviveFlag);
    int readRawFromDB(uint DB_hash, const QString& key, QByteArray& value);
    int writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag);
    int writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag,
                     bool surviveFlag);
    int readIntFromDB(uint DB_hash, const QString& key, int& value);
    int writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag);
    int writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag,
                      bool surviveFlag);
    int readUIntFromDB(uint DB_hash, const QString& key, uint& value);
    int writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag);
    int writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag,
                       bool surviveFlag);
    int readInt64FromDB(uint DB_hash, const QString& key, qlonglong& value);
    int writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag);
    int writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag,
                        bool surviveFlag);
    int readUInt64FromDB(uint DB_hash, const QString& key, qulonglong& value);

    int factoryReset(uint DB_hash);
    QString dumpContents(const QString& passPhrase);
    int fillContents(const QString& cipheredContent);
    int encryptContents(const QString& passPhrase);

    int checkDBMountDir();
    void onStartedThread_UpdateController();
    void onStartedThread_ErrorHandler();

public:
    // Names of one value family (Msg, Raw, Int ...) in the interface and the log lines.
    struct Family;

private:
    template <typename T>
    int writeValue(const Family& family, quint32 hash, const QString& key, const T& value, bool updateFlag,
                   bool commitFlag);
    template <typename T>
    int writeValueSurviving(const Family& family, quint32 hash, const QString& key, const T& value,
                            bool updateFlag, bool commitFlag, bool surviveFlag);
    template <typename T>
    int readValue(const Family& family, quint32 hash, const QString& key, T& value);
    int manageSurviveFlag(quint32 hash, const QString& key, bool surviveFlag);

    // Registration, database object, DB_Init and DB_openTran; on success db is set.
    DBErrorCode openForMethod(const char* method, quint32 hash, const QString* key, Api_DB*& db);
    // NotAllowed (with a warning) for a reserved hash, else Ok.
    DBErrorCode refuseReserved(const char* method, quint32 hash) const;
    // The critical line and DbError of a failed store step; returns the code.
    DBErrorCode stepFailed(const char* method, const char* step, DBErrorCode code, quint32 hash,
                           const QString* key);
    // The encrypted contents as Base64; empty on failure.
    DBErrorCode buildEncryptedDump(const QString& passPhrase, QString& encrypted);
    DBErrorCode resetApplication(quint32 hash);
    DBErrorCode resetAll();
    void updateConfigOnFactoryReset();
    bool demoSkip() const;
    bool updateOngoing() const;
    // Steps on the daemon's own database; failures logged with the operation's name.
    DBErrorCode ownDatabaseStep(const char* operation, const char* step, DBErrorCode code);

    QMutex m_factoryResetMutex;
    registerManager m_registerManager;
    factoryVaultKeeper m_vaultKeeper;
    IObjFactory* m_factory;
    QDBusConnection m_connection;
    QThread* m_readerThread = nullptr;
    QThread* m_errorThread = nullptr;
    IUpdateControllerReader* m_reader = nullptr;
    iErrorHandler* m_errorHandler = nullptr;
    cContentCipher m_cipher;
    bool m_demoModeEnable = false;
    bool m_factoryResetRunning = false;
    QString m_encryptedContents;
};
