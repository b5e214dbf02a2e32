#include "registration/registerManager.h"

#include "facade/Api_DB.h"
#include "facade/Api_DBStatic.h"
#include "facade/IObjFactory.h"

#include <QDebug>

#include <memory>

namespace {

QString indexKey(int n)
{
    return QStringLiteral("key") + QString::number(n);
}
} // namespace

registerManager::registerManager(IObjFactory* factory)
    : m_factory(factory)
{
}

DBErrorCode registerManager::fillNameIDMap()
{
    static const char* const function = "DBErrorCode registerManager::fillNameIDMap()";
    qInfo().noquote() << function;

    const std::unique_ptr<IApi_DBStatic> statics(m_factory ? m_factory->createStatic() : nullptr);
    const DBErrorCode mount = statics ? statics->checkDBDirMount() : DBErrorCode::NoInstance;
    if (mount != DBErrorCode::Ok) {
        qCritical().noquote() << function << "checkDbDirMount" << "parition mount error";
        return mount;
    }

    DBErrorCode code = DBErrorCode::Ok;
    Api_DB* db = Api_DB::getInstance(Api_DB::kRegistrationHash);
    if (!db) {
        qInfo().noquote() << "fillNameIDMap" << "db_instance is nullptr";
    } else {
        code = db->DB_Init();
        if (code != DBErrorCode::Ok) {
            qCritical().noquote() << function << "DB_Init" << "could not init registeration db";
            return code;
        }
        code = db->DB_openTran(false);
        if (code != DBErrorCode::Ok) {
            qCritical().noquote() << function << "DB_openTran" << "could not open transaction with reg db";
            return code;
        }
        int n = 0;
        for (;; ++n) {
            QString name;
            code = db->DB_Read(indexKey(n), name);
            if (code != DBErrorCode::Ok)
                break;
            qint32 hash = 0;
            db->DB_ReadInt32(name, hash); // a missing hash leaves 0
            m_names.insert(name, quint32(hash));
        }
        if (n == 0) {
            m_virgin = true;
            qInfo().noquote() << "[VaultKeeper] virgin database";
        }
    }
    qInfo().noquote() << function << "will return:" << code;
    return code;
}

bool registerManager::isIndexKeyName(const QString& name)
{
    // The name -> hash record of such a name would sit where a later index record goes.
    if (!name.startsWith(QLatin1String("key")) || name.size() == 3)
        return false;
    for (int i = 3; i < name.size(); ++i) {
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

DBErrorCode registerManager::registerApplication(const QString& name, quint32& hash)
{
    if (isIndexKeyName(name)) {
        qWarning().noquote() << "registerApplication" << "refused appname of the table's index form:" << name;
        return DBErrorCode::NotAllowed;
    }
    const auto known = m_names.constFind(name);
    if (known != m_names.constEnd()) {
        hash = known.value();
        qInfo().noquote() << "registerApplication" << "appname : " << name << " initialized before with Hash:" << hash;
        return DBErrorCode::Ok;
    }

    quint32 chosen = 0;
    int draws = 0;
    do {
        chosen = Api_DB::generateNewHash();
        ++draws;
    } while ((chosen == 0 || isHashRegistered(chosen)) && draws < kMaxHashDraws);
    if (chosen == 0 || isHashRegistered(chosen)) {
        qCritical().noquote() << "registerApplication" << "could not find good hash ID";
        return DBErrorCode::NoFreeHash;
    }

    const int n = m_names.size();
    m_names.insert(name, chosen);

    Api_DB* db = Api_DB::getInstance(Api_DB::kRegistrationHash);
    const QString key = indexKey(n);
    const char* step = "getInstance";
    DBErrorCode code = DBErrorCode::NoInstance;
    bool indexWritten = false;
    if (db) {
        step = "DB_Init";
        code = db->DB_Init();
        if (code == DBErrorCode::Ok) {
            step = "DB_openTran";
            code = db->DB_openTran(false);
        }
        if (code == DBErrorCode::Ok) {
            step = "DB_Write";
            code = db->DB_Write(key, name);
            indexWritten = code == DBErrorCode::Ok;
        }
        if (code == DBErrorCode::Ok) {
            step = "DB_WriteInt32";
            code = db->DB_WriteInt32(name, qint32(chosen));
        }
        if (code == DBErrorCode::Ok) {
            step = "DB_WriteKeyToSurviveList";
            code = db->DB_WriteKeyToSurviveList(key);
        }
        if (code == DBErrorCode::Ok) {
            code = db->DB_WriteKeyToSurviveList(name);
        }
        if (code == DBErrorCode::Ok) {
            step = "DB_commit";
            code = db->DB_commit();
        }
    }
    if (code != DBErrorCode::Ok) {
        qCritical().noquote() << "registerApplication" << step << "error:" << code << Api_DB::kRegistrationHash;
        // Nothing was stored: forget the entry, so that no later call answers with a hash
        // that has no record, and take back the index record if it is still pending.
        m_names.remove(name);
        if (indexWritten)
            db->DB_Delete(key);
        return code;
    }

    hash = chosen;
    qInfo().noquote() << "registerApplication" << "registered appname: " << name << "with hash" << hash;
    return DBErrorCode::Ok;
}

bool registerManager::isHashRegistered(quint32 hash) const
{
    QString unused;
    return findNameByHash(hash, unused);
}

bool registerManager::findNameByHash(quint32 hash, QString& name) const
{
    if (m_names.isEmpty())
        return false;
    for (auto it = m_names.constBegin(); it != m_names.constEnd(); ++it) {
        if (it.value() == hash) {
            name = it.key();
            return true;
        }
    }
    return Api_DB::isReservedHash(hash);
}

bool registerManager::findHashByName(const QString& name, quint32& hash) const
{
    const auto found = m_names.constFind(name);
    if (found == m_names.constEnd())
        return false;
    hash = found.value();
    return true;
}

void registerManager::getAllHashes(QList<quint32>& hashes) const
{
    hashes = m_names.values();
}
