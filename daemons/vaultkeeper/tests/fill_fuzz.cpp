// A content fill's records of one application and the survive backup file, over any bytes,
// on a real store in a scratch root. The fill is aborted, never committed, so the store stays
// small however long the run.

#include "lmdb_db/LMDB_DB.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

LMDB_DB& store()
{
    static QTemporaryDir root;
    static LMDB_DB* db = [] {
        qInstallMessageHandler(quiet);
        qputenv("STATION_ROOT", QFile::encodeName(root.path()));
        QDir(root.path()).mkpath(QStringLiteral("media/persistence"));
        auto* created = new LMDB_DB(4711);
        created->initDB();
        return created;
    }();
    return *db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LMDB_DB& db = store();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    if (db.openTranDB(false) == DBErrorCode::Ok) {
        db.dataFill(QJsonDocument::fromJson(bytes).object());
        db.closeEnv();
        db.initDB();
    }

    QFile backup(db.backupFilePath());
    if (backup.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        backup.write(bytes);
        backup.close();
        QJsonObject loaded;
        db.checkAndLoadBackupJson(loaded);
    }
    return 0;
}
