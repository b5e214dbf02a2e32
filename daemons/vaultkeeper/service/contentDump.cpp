// The contents of all application databases as one encrypted text, and back in.
// Surviving keys are never part of the contents (the store leaves them out).

#include "service/dBusDbAPI.h"

#include "facade/Api_DB.h"

#include "jsonkeys.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The compact JSON text; the caller cleanses it.
QByteArray plainContents(registerManager& names)
{
    QList<quint32> hashes;
    names.getAllHashes(hashes);
    QJsonArray contents;
    for (const quint32 hash : hashes) {
        QString name;
        if (!names.findNameByHash(hash, name))
            qCritical().noquote() << "[VaultKeeper] cannot find id " << hash << " map(dump all)";
        Api_DB* db = Api_DB::getInstance(hash);
        // No DB_Init: a database this run never opened is left out.
        if (!db || db->DB_openTran(false) != DBErrorCode::Ok) {
            qWarning() << "[VaultKeeper] Could not open db for hash" << hash;
            continue;
        }
        contents.append(QJsonObject{{name, db->DB_DataDump()}});
    }
    return QJsonDocument(contents).toJson(QJsonDocument::Compact);
}

QString wrapped(const QString& encrypted)
{
    const QJsonObject wrapper{{jsonkeys_PMNG::pmngPassPhrase, QString()},
                              {jsonkeys_PMNG::pmngEncryptedContent, encrypted}};
    return QString::fromUtf8(QJsonDocument(QJsonArray{wrapper}).toJson(QJsonDocument::Compact));
}

} // namespace

DBErrorCode dBusDbAPI::buildEncryptedDump(const QString& passPhrase, QString& encrypted)
{
    QByteArray plain = plainContents(m_registerManager);
    QByteArray cipher;
    const DBErrorCode code = m_cipher.encryptText(passPhrase, plain, cipher);
    cleanse(plain);
    if (code != DBErrorCode::Ok) {
        qCWarning(svc) << "[VaultKeeper] dumpContent - encryption problem: " << code;
        encrypted.clear();
        return code;
    }
    encrypted = QString::fromLatin1(cipher.toBase64());
    return DBErrorCode::Ok;
}

QString dBusDbAPI::dumpContents(const QString& passPhrase)
{
    QString encrypted;
    buildEncryptedDump(passPhrase, encrypted);
    return wrapped(encrypted);
}

int dBusDbAPI::encryptContents(const QString& passPhrase)
{
    return toInt(buildEncryptedDump(passPhrase, m_encryptedContents));
}

int dBusDbAPI::fillContents(const QString& cipheredContent)
{
    const QJsonDocument wrapper = QJsonDocument::fromJson(cipheredContent.toUtf8());
    if (cipheredContent.isEmpty() || wrapper.isNull()) {
        qCWarning(svc) << "[VaultKeeper] input enciphered data have no json object";
        return toInt(DBErrorCode::BadContent);
    }
    if (!wrapper.isArray()) {
        qCWarning(svc) << "[VaultKeeper] ciphered inverse is NOT array";
        return toInt(DBErrorCode::BadContent);
    }
    const QJsonArray outer = wrapper.array();
    if (outer.size() != 1) {
        qCWarning(svc) << "[VaultKeeper] ciphered content array has not only one item";
        return toInt(DBErrorCode::BadContent);
    }
    if (!outer.first().isObject()) {
        qCWarning(svc) << "[VaultKeeper] ciphered content array has not object";
        return toInt(DBErrorCode::BadContent);
    }
    const QJsonObject object = outer.first().toObject();
    if (!object.contains(jsonkeys_PMNG::pmngPassPhrase)) {
        qCWarning(svc) << "[VaultKeeper] missing password in input content";
        return toInt(DBErrorCode::BadContent);
    }
    if (!object.contains(jsonkeys_PMNG::pmngEncryptedContent)) {
        qCWarning(svc) << "[VaultKeeper] missing encryptedContent in input content";
        return toInt(DBErrorCode::BadContent);
    }
    const QString passPhrase = object.value(jsonkeys_PMNG::pmngPassPhrase).toString();
    const QByteArray cipher =
        QByteArray::fromBase64(object.value(jsonkeys_PMNG::pmngEncryptedContent).toString().toLatin1());

    QByteArray plainText;
    const DBErrorCode decrypted = m_cipher.decryptText(passPhrase, cipher, plainText);
    if (decrypted != DBErrorCode::Ok) {
        qCWarning(svc) << "[VaultKeeper] fillContent - decryption problem: " << decrypted;
        return toInt(decrypted);
    }
    const QJsonDocument plain = QJsonDocument::fromJson(plainText);
    const bool parsed = !plainText.isEmpty() && !plain.isNull();
    cleanse(plainText);
    if (!parsed) {
        qCWarning(svc) << "[VaultKeeper] fillContent - input data have no json object";
        return toInt(DBErrorCode::BadContent);
    }
    if (m_demoModeEnable) {
        qWarning() << "[VaultKeeper] demo mode is enabled, no fill contents will be performed";
        return toInt(DBErrorCode::NotAllowed);
    }
    if (!plain.isArray()) {
        qCWarning(svc) << "[VaultKeeper] fillContent - deciphered data is NOT array";
        return toInt(DBErrorCode::BadContent);
    }

    const QJsonArray elements = plain.array();
    bool filled = false;
    DBErrorCode firstFailure = DBErrorCode::Ok;
    auto fail = [&firstFailure](DBErrorCode code) {
        if (firstFailure == DBErrorCode::Ok)
            firstFailure = code;
    };
    for (int i = 0; i < elements.size(); ++i) {
        if (!elements.at(i).isObject()) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - fill object on index " << i << " is not an object";
            fail(DBErrorCode::BadContent);
            continue;
        }
        const QJsonObject element = elements.at(i).toObject();
        if (element.size() != 1) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - number of fill objects on index " << i
                                     << " is different than one: " << element.size();
            fail(DBErrorCode::BadContent);
            continue;
        }
        const QString name = element.constBegin().key();
        if (!element.constBegin().value().isObject()) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - empty object on key: " << name;
            fail(DBErrorCode::BadContent);
            continue;
        }
        quint32 hash = 0;
        if (!m_registerManager.findHashByName(name, hash)) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - app: " << name << " was not in db -> cannot be updated";
            fail(DBErrorCode::UnknownHash);
            continue;
        }
        Api_DB* db = Api_DB::getInstance(hash);
        DBErrorCode code = db ? db->DB_openTran(false) : DBErrorCode::NoInstance;
        if (code != DBErrorCode::Ok) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - cannot open transaction for app: " << name;
            fail(code);
            continue;
        }
        code = db->DB_DataFill(element.constBegin().value().toObject());
        if (code != DBErrorCode::Ok) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - cannot fill data of app: " << name;
            fail(code);
            continue;
        }
        code = db->DB_commit();
        if (code != DBErrorCode::Ok) {
            qCWarning(svc).noquote() << "[VaultKeeper] fillContent - cannot commit data of app: " << name;
            fail(code);
            continue;
        }
        filled = true;
    }
    if (filled)
        Q_EMIT FactoryResetReinit(2);
    // A fill that wrote nothing is no success: the first failing element tells why
    // (UnknownHash when its application is not registered here).
    if (filled || elements.isEmpty())
        return toInt(DBErrorCode::Ok);
    return toInt(firstFailure);
}
