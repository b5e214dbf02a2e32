// Factory reset of the whole store (hash 0) or of one application, keeping the values on
// each database's survive list, and the platform script that resets the configuration files.

#include "service/dBusDbAPI.h"

#include "facade/Api_DB.h"
#include "updatecontroller/IUpdateControllerReader.h"

#include "libCommon/CGroupProcess.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>

namespace {

// An absolute path of the target system; station::qpath() maps it before use, so a test can put
// its own script there.
const char* const kResetScript = "/usr/bin/updateConfigOnFactoryReset.sh";

// How long the script may take to start, and again to finish; shortened by tests.
int scriptWaitMs()
{
    // The conversion leaves ok false for an unset or non-numeric variable. Zero and negative
    // values also fall back to 30000, so 500 gives the script half a second and -1 gives it
    // thirty.
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("VAULTKEEPER_SCRIPT_WAIT_MS", &ok);
    return ok && configured > 0 ? configured : 30000;
}

} // namespace

// Past the first check there is no early return: refusals and both kinds of reset put their code
// in result, so the running flag is cleared before the answer goes out. A return added in between
// would leave later resets refused.
int dBusDbAPI::factoryReset(uint DB_hash)
{
    if (m_factoryResetRunning) {
        qCWarning(svc) << "[VaultKeeper] Factory reset is running now, cannot call before end";
        return toInt(DBErrorCode::NotAllowed);
    }
    {
        QMutexLocker lock(&m_factoryResetMutex);
        m_factoryResetRunning = true;
    }
    DBErrorCode result = DBErrorCode::Ok;
    // Without a reader the update state does not block a reset.
    if (m_reader ? !m_reader->checkFactoryResetAbility() : false) {
        qCWarning(svc) << "[VaultKeeper] Factory reset is not allowed because of wrong state";
        result = DBErrorCode::NotAllowed;
    } else if (m_demoModeEnable) {
        qCWarning(svc) << "[VaultKeeper] Factory reset is not allowed in demo mode";
        result = DBErrorCode::NotAllowed;
    } else if (DB_hash != 0) {
        result = resetApplication(DB_hash);
    } else {
        result = resetAll();
    }
    QMutexLocker lock(&m_factoryResetMutex);
    m_factoryResetRunning = false;
    return toInt(result);
}

// Runs backup, delete, restore and fill in that order and returns the first error. Unlike a full
// reset it emits no FactoryResetReinit and does not run the script.
DBErrorCode dBusDbAPI::resetApplication(quint32 hash)
{
    QString name;
    if (!m_registerManager.findNameByHash(hash, name)) {
        qCWarning(svc) << "[VaultKeeper] factory reset of unknown ID - aborted";
        return DBErrorCode::UnknownHash;
    }
    Api_DB* db = Api_DB::getInstance(hash);
    if (!db)
        return DBErrorCode::NoInstance;
    // No DB_Init: a database this run never opened answers the store's error and stays.
    db->DB_openTran(false);
    // The backup has to succeed before the files go, because the restore below works from it. On
    // an error here nothing has been deleted yet.
    DBErrorCode code = db->DB_CreateDBBackup();
    if (code != DBErrorCode::Ok)
        return code;
    code = db->DB_DeleteDBFiles();
    if (code != DBErrorCode::Ok) {
        qWarning().noquote() << "[VaultKeeper] partial factory reset cannot delete db of hash: " << hash;
        return code;
    }
    m_vaultKeeper.restoreFromBackupFiles({hash});
    code = m_vaultKeeper.completeRestore();
    if (code == DBErrorCode::Ok)
        m_vaultKeeper.partialFill(hash, name);
    return code;
}

DBErrorCode dBusDbAPI::resetAll()
{
    qCInfo(svc) << "[VaultKeeper] delete all data";
    // Set before the first deletion, so that a start after a cut-off reset can tell that survivors
    // still have to be restored.
    setAfterFactoryResetFlag();
    DBErrorCode result = Api_DB::DB_DeleteAllInstances();
    if (result == DBErrorCode::Ok) {
        // The name map is filled again after the deletion and before the hashes are taken from the
        // same manager; those hashes choose what is restored.
        m_registerManager.fillNameIDMap();
        QList<quint32> hashes;
        m_registerManager.getAllHashes(hashes);
        m_vaultKeeper.restoreFromBackupFiles(hashes);
        result = m_vaultKeeper.completeRestore();
    }
    bool unused = false;
    readAfterFactoryResetFlag(unused);
    // The script runs and the signal goes out after a failed deletion or restore too. The script's
    // outcome does not enter result.
    updateConfigOnFactoryReset();
    Q_EMIT FactoryResetReinit(toInt(result));
    return result;
}

void dBusDbAPI::updateConfigOnFactoryReset()
{
    qCInfo(svc) << "[VaultKeeper] Update all config files with factoryconfig settings";
    const QString script = station::qpath(QString::fromLatin1(kResetScript));
    if (!QFileInfo::exists(script)) {
        qWarning().noquote() << "[VaultKeeper] script" << script << "not available";
        return;
    }
    const int waitMs = scriptWaitMs();
    libCommon::CGroupProcess process;
    process.start(QStringLiteral("sudo"), {script}, QIODevice::ReadWrite);
    // Start and finish have separate waits, so with the default a caller can be held for about 60
    // seconds, plus one more after a kill.
    if (!process.waitForStarted(waitMs)) {
        qCWarning(svc) << "[VaultKeeper] updateConfigOnFactoryReset process process did not start!";
        qCritical().noquote() << "[VaultKeeper] readAll" << QString::fromUtf8(process.readAll());
        return;
    }
    if (!process.waitForFinished(waitMs)) {
        // The reset does not wait longer; the script, and what it started, is not left running
        // behind it.
        qWarning() << "[VaultKeeper] updateConfigOnFactoryReset process did not finish in time, stopped";
        process.killGroup();
        process.waitForFinished(1000);
        return;
    }
    process.close();
    // The crash test comes first because an exit code means something only after a normal exit.
    if (process.exitStatus() == QProcess::CrashExit)
        qCritical() << "[VaultKeeper] updateConfigOnFactoryReset process crashed.";
    else if (process.exitCode() != 0)
        qInfo() << "[VaultKeeper] updateConfigOnFactoryReset process did not execute successfully.";
    else
        qInfo() << "[VaultKeeper] updateConfigOnFactoryReset process executed successfully.";
}
