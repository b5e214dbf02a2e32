#include "service/cPMNGAdaptorInterface.h"

#include "service/dBusDbAPI.h"

#include <QVariant>

cPMNGAdaptorInterface::cPMNGAdaptorInterface(dBusDbAPI* parent)
    : QDBusAbstractAdaptor(parent)
{
    setAutoRelaySignals(true);
}

cPMNGAdaptorInterface::~cPMNGAdaptorInterface() = default;

dBusDbAPI* cPMNGAdaptorInterface::service() const
{
    return static_cast<dBusDbAPI*>(parent());
}

QString cPMNGAdaptorInterface::encryptedContents() const
{
    return parent()->property("encryptedContents").toString();
}

QString cPMNGAdaptorInterface::defaultConfig() const
{
    return parent()->property("defaultConfig").toString();
}

void cPMNGAdaptorInterface::setDefaultConfig(const QString& value)
{
    parent()->setProperty("defaultConfig", value);
}

bool cPMNGAdaptorInterface::demoModeEnable() const
{
    return parent()->property("demoModeEnable").toBool();
}

void cPMNGAdaptorInterface::setDemoModeEnable(bool value)
{
    parent()->setProperty("demoModeEnable", value);
}

int cPMNGAdaptorInterface::registerToDB(const QString& appName, uint& DB_hash)
{
    return service()->registerToDB(appName, DB_hash);
}

int cPMNGAdaptorInterface::commitDB(uint DB_hash)
{
    return service()->commitDB(DB_hash);
}

int cPMNGAdaptorInterface::deleteDB(uint DB_hash)
{
    Q_UNUSED(DB_hash);
    // Removing a whole application database is not offered.
    return -97;
}

int cPMNGAdaptorInterface::deleteKeyDB(uint DB_hash, const QString& key)
{
    return service()->deleteKeyDB(DB_hash, key);
}

int cPMNGAdaptorInterface::writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag)
{
    return service()->writeMsgToDB(DB_hash, key, data, updateFlag, commitFlag);
}

int cPMNGAdaptorInterface::writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag, bool surviveFlag)
{
    return service()->writeMsgToDB(DB_hash, key, data, updateFlag, commitFlag, surviveFlag);
}

int cPMNGAdaptorInterface::readMsgFromDB(uint DB_hash, const QString& key, QString& data)
{
    return service()->readMsgFromDB(DB_hash, key, data);
}

int cPMNGAdaptorInterface::writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag)
{
    return service()->writeRawToDB(DB_hash, key, value, updateFlag, commitFlag);
}

int cPMNGAdaptorInterface::writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag, bool surviveFlag)
{
    return service()->writeRawToDB(DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}

int cPMNGAdaptorInterface::readRawFromDB(uint DB_hash, const QString& key, QByteArray& value)
{
    return service()->readRawFromDB(DB_hash, key, value);
}

int cPMNGAdaptorInterface::writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag)
{
    return service()->writeIntToDB(DB_hash, key, value, updateFlag, commitFlag);
}

int cPMNGAdaptorInterface::writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag, bool surviveFlag)
{
    return service()->writeIntToDB(DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}

int cPMNGAdaptorInterface::readIntFromDB(uint DB_hash, const QString& key, int& value)
{
    return service()->readIntFromDB(DB_hash, key, value);
}

int cPMNGAdaptorInterface::writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag)
{
    return service()->writeUIntToDB(DB_hash, key, value, updateFlag, commitFlag);
}

int cPMNGAdaptorInterface::writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag, bool surviveFlag)
{
    return service()->writeUIntToDB(DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}

int cPMNGAdaptorInterface::readUIntFromDB(uint DB_hash, const QString& key, uint& value)
{
    return service()->readUIntFromDB(DB_hash, key, value);
}

int cPMNGAdaptorInterface::writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag)
{
    return service()->writeInt64ToDB(DB_hash, key, value, updateFlag, commitFlag);
}

int cPMNGAdaptorInterface::writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag, bool surviveFlag)
{
    return service()->writeInt64ToDB(DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}

int cPMNGAdaptorInterface::readInt64FromDB(uint DB_hash, const QString& key, qlonglong& value)
{
    return service()->readInt64FromDB(DB_hash, key, value);
}

int cPMNGAdaptorInterface::writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag)
{
    return service()->writeUInt64ToDB(DB_hash, key, value, updateFlag, commitFlag);
}

int cPMNGAdaptorInterface::writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag, bool surviveFlag)
{
    return service()->writeUInt64ToDB(DB_hash, key, value, updateFlag, commitFlag, surviveFlag);
}

int cPMNGAdaptorInterface::readUInt64FromDB(uint DB_hash, const QString& key, qulonglong& value)
{
    return service()->readUInt64FromDB(DB_hash, key, value);
}

int cPMNGAdaptorInterface::factoryReset(uint DB_hash)
{
    return service()->factoryReset(DB_hash);
}

QString cPMNGAdaptorInterface::dumpContents(const QString& passPhrase)
{
    return service()->dumpContents(passPhrase);
}

int cPMNGAdaptorInterface::fillContents(const QString& cipheredContent)
{
    return service()->fillContents(cipheredContent);
}

int cPMNGAdaptorInterface::encryptContents(const QString& passPhrase)
{
    return service()->encryptContents(passPhrase);
}
