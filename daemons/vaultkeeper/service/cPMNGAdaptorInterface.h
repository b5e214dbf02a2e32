#pragma once
// The D-Bus face of the service object: interface "de.tolvik.PMNG" at "/". Each writer
// exists twice under one name (five and six arguments); QtDBus picks the slot whose
// parameters match the call's signature, and the description lists both. The service
// object's DbInitProblem, FactoryResetReinit and demoModeChanged are relayed; DbError is
// internal and has no counterpart here.

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QString>

class dBusDbAPI;

class cPMNGAdaptorInterface : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.tolvik.PMNG")
    Q_CLASSINFO("D-Bus Introspection", ""
        "  <interface name=\"de.tolvik.PMNG\">\n"
        "    <property name=\"encryptedContents\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"defaultConfig\" type=\"s\" access=\"readwrite\"/>\n"
        "    <property name=\"demoModeEnable\" type=\"b\" access=\"readwrite\"/>\n"
        "    <signal name=\"DbInitProblem\">\n"
        "      <arg name=\"resultStatus\" type=\"i\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <signal name=\"FactoryResetReinit\">\n"
        "      <arg name=\"ErrorCode\" type=\"i\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <signal name=\"demoModeChanged\">\n"
        "      <arg name=\"demoModeStatus\" type=\"b\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <method name=\"registerToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"out\"/>\n"
        "      <arg name=\"appName\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"commitDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"deleteDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"deleteKeyDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeMsgToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"data\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeMsgToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"data\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"surviveFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"readMsgFromDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"data\" type=\"s\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeRawToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"ay\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeRawToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"ay\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"surviveFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"readRawFromDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"value\" type=\"ay\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeIntToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeIntToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"surviveFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"readIntFromDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"value\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeUIntToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeUIntToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"surviveFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"readUIntFromDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"value\" type=\"u\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeInt64ToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"x\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeInt64ToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"x\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"surviveFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"readInt64FromDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"value\" type=\"x\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeUInt64ToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"t\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"writeUInt64ToDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"t\" direction=\"in\"/>\n"
        "      <arg name=\"updateFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"commitFlag\" type=\"b\" direction=\"in\"/>\n"
        "      <arg name=\"surviveFlag\" type=\"b\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"readUInt64FromDB\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"value\" type=\"t\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "      <arg name=\"key\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"factoryReset\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"DB_hash\" type=\"u\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"dumpContents\">\n"
        "      <arg name=\"retContents\" type=\"s\" direction=\"out\"/>\n"
        "      <arg name=\"passPhrase\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"fillContents\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"cipheredContent\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"encryptContents\">\n"
        "      <arg name=\"ret\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"passPhrase\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "  </interface>\n"
    )
    Q_PROPERTY(QString encryptedContents READ encryptedContents)
    Q_PROPERTY(QString defaultConfig READ defaultConfig WRITE setDefaultConfig)
    Q_PROPERTY(bool demoModeEnable READ demoModeEnable WRITE setDemoModeEnable)
public:
    explicit cPMNGAdaptorInterface(dBusDbAPI* parent);
    ~cPMNGAdaptorInterface() override;

    QString encryptedContents() const;
    QString defaultConfig() const;
    void setDefaultConfig(const QString& value);
    bool demoModeEnable() const;
    void setDemoModeEnable(bool value);

public Q_SLOTS:
    int registerToDB(const QString& appName, uint& DB_hash);
    int commitDB(uint DB_hash);
    int deleteDB(uint DB_hash);
    int deleteKeyDB(uint DB_hash, const QString& key);
    int writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag);
    int writeMsgToDB(uint DB_hash, const QString& key, const QString& data, bool updateFlag, bool commitFlag, bool surviveFlag);
    int readMsgFromDB(uint DB_hash, const QString& key, QString& data);
    int writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag);
    int writeRawToDB(uint DB_hash, const QString& key, const QByteArray& value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int readRawFromDB(uint DB_hash, const QString& key, QByteArray& value);
    int writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag);
    int writeIntToDB(uint DB_hash, const QString& key, int value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int readIntFromDB(uint DB_hash, const QString& key, int& value);
    int writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag);
    int writeUIntToDB(uint DB_hash, const QString& key, uint value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int readUIntFromDB(uint DB_hash, const QString& key, uint& value);
    int writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag);
    int writeInt64ToDB(uint DB_hash, const QString& key, qlonglong value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int readInt64FromDB(uint DB_hash, const QString& key, qlonglong& value);
    int writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag);
    int writeUInt64ToDB(uint DB_hash, const QString& key, qulonglong value, bool updateFlag, bool commitFlag, bool surviveFlag);
    int readUInt64FromDB(uint DB_hash, const QString& key, qulonglong& value);
    int factoryReset(uint DB_hash);
    QString dumpContents(const QString& passPhrase);
    int fillContents(const QString& cipheredContent);
    int encryptContents(const QString& passPhrase);

Q_SIGNALS:
    void DbInitProblem(int resultStatus);
    void FactoryResetReinit(int ErrorCode);
    void demoModeChanged(bool demoModeStatus);

private:
    dBusDbAPI* service() const;
};
