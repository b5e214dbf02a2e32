#include "VaultCalls.h"

#include "buslink/iBusLink.h"

#include <QDBusMessage>
#include <QDebug>

namespace PersClient::calls {

namespace {

struct KindInfo
{
    const char* readMethod;
    const char* writeMethod;
    int type; // the type the reply value must have
};

const KindInfo kKinds[] = {
    {"readMsgFromDB", "writeMsgToDB", QMetaType::QString},
    {"readRawFromDB", "writeRawToDB", QMetaType::QByteArray},
    {"readIntFromDB", "writeIntToDB", QMetaType::Int},
    {"readUIntFromDB", "writeUIntToDB", QMetaType::UInt},
    {"readInt64FromDB", "writeInt64ToDB", QMetaType::LongLong},
    {"readUInt64FromDB", "writeUInt64ToDB", QMetaType::ULongLong},
};

struct StoreFailure
{
    const char* prefix;
    bool withValue;
    const char* suffix;
};

// Log texts per flavour; per kind in the order of Kind.
struct Texts
{
    const char* readError[6];
    const char* storeError[6];
    StoreFailure storeFailed[6];
    const char* noCode;
    const char* noValue;
    const char* registerError;
    const char* deleteFailed;
    const char* deleteError;
    const char* resetFailed;
};

const StoreFailure kStoreWithValue = {"Could not store ", true, "in Persistency"};

const Texts kPlain = {
    {"[VaultClient] Could not read qstring MSG from DB", "[VaultClient] Could not read raw MSG from DB",
     "[VaultClient] Could not read int MSG from DB", "[VaultClient] Could not read unsigned int MSG from DB",
     "[VaultClient] Could not read 64b int MSG from DB", "[VaultClient] Could not read 64b unsigned int MSG from DB"},
    {"[VaultClient] Failure when storing string to Persistency ", "[VaultClient] Failure when storing raw to Persistency ",
     "[VaultClient] Failure when storing int to Persistency ", "Failure when storing unsigned int to Persistency ",
     "Failure when storing 64b integer to Persistency ", "Failure when storing 64b unsigned int to Persistency "},
    {{"[VaultClient] Could not store string ", false, " in Persistency"},
     {"[VaultClient] Could not store raw ", false, " in Persistency"},
     {"Could not store int ", false, " in Persistency"},
     kStoreWithValue, kStoreWithValue, kStoreWithValue},
    "[VaultClient] Not enough arguments to find ret Code",
    "[VaultClient] Not enough arguments to find ret Code from reply",
    "[VaultClient] Could not read register MSG from DB",
    "[VaultClient] Could not delete record from Persistency ",
    "[VaultClient] Failure when deleting key from Persistency",
    "[VaultClient] Could not perform factory Reset for",
};

const Texts kDI = {
    {"Could not read MSG from DB", "Could not read MSG from DB", "Could not read MSG from DB",
     "[VaultClientDI] Could not read unsigned int MSG from DB", "[VaultClientDI] Could not read 64b int MSG from DB",
     "[VaultClientDI] Could not read 64b unsigned int MSG from DB"},
    {"Failure when storing string to Persistency ", "Failure when storing raw to Persistency ",
     "Failure when storing integer to Persistency ", "Failure when storing unsigned int to Persistency ",
     "Failure when storing 64b integer to Persistency ", "Failure when storing 64b unsigned int to Persistency "},
    {kStoreWithValue, kStoreWithValue, kStoreWithValue, kStoreWithValue, kStoreWithValue, kStoreWithValue},
    "Not enough arguments to find ret Code",
    "Not enough arguments to find ret Code",
    "Could not read MSG from DB",
    "Could not delete record from Persistency ",
    "Failure when deleting key from Persistency",
    "Could not perform factory Reset for",
};

const Texts& texts(Flavour flavour)
{
    return flavour == Flavour::DI ? kDI : kPlain;
}

const KindInfo& info(Kind kind)
{
    return kKinds[int(kind)];
}

bool isReply(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

void logErrorReply(const char* text, const QDBusMessage& reply)
{
    qWarning() << text << int(reply.type()) << reply.errorMessage();
}

QDBusMessage noLink()
{
    return QDBusMessage::createError(QStringLiteral("ServiceUnknown"), QStringLiteral("No link to the persistency service"));
}

QDBusMessage call(iBusLink* link, const char* method, const QVariant& a1, const QVariant& a2 = QVariant(),
                  const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                  const QVariant& a6 = QVariant())
{
    if (!link)
        return noLink();
    return link->callMethod(QString::fromLatin1(method), a1, a2, a3, a4, a5, a6);
}

QVariant hashArg(uint hash)
{
    return QVariant::fromValue<uint>(hash);
}

} // namespace

bool isConnected(const iBusLink* link)
{
    return link && link->isServiceAvailable();
}

int dbErrorCode(const QDBusMessage& reply, Flavour flavour)
{
    const QVariantList args = reply.arguments();
    if (args.isEmpty()) {
        qWarning() << texts(flavour).noCode;
        return -94;
    }
    const QVariant& code = args.first();
    if (!code.isValid() || code.isNull() || code.userType() != QMetaType::Int) {
        qWarning() << "[VaultClient] Could not parse DBus return code";
        return -94;
    }
    return code.toInt();
}

QVariant returnValue(const QDBusMessage& reply, Flavour flavour)
{
    const QVariantList args = reply.arguments();
    if (args.size() < 2) {
        qWarning() << texts(flavour).noValue;
        return QVariant();
    }
    return args.at(1);
}

bool read(iBusLink* link, Flavour flavour, uint hash, Kind kind, const QString& key, QVariant& value)
{
    const QDBusMessage reply = call(link, info(kind).readMethod, hashArg(hash), key);
    if (!isReply(reply)) {
        logErrorReply(texts(flavour).readError[int(kind)], reply);
        return false;
    }
    const int code = dbErrorCode(reply, flavour);
    if (code != 1) {
        if (flavour == Flavour::Plain && kind == Kind::Int)
            qInfo() << "read" << "readIntFromDB: failed" << "on key" << key << "with DBErrorCode" << code;
        return false;
    }
    const QVariant stored = returnValue(reply, flavour);
    if (stored.userType() != info(kind).type)
        return false;
    value = stored;
    return true;
}

bool store(iBusLink* link, Flavour flavour, uint hash, Kind kind, const QString& key, const QVariant& value,
           bool update, bool commit, MetadataSurviveFlagType survive)
{
    const char* method = info(kind).writeMethod;
    // Without survive argument the key's mark stays; any value but Set clears it.
    const QVariant surviveArg = survive == SurviveFlagUnchanged ? QVariant() : QVariant(survive == SurviveFlagSet);
    const QDBusMessage reply = call(link, method, hashArg(hash), key, value, update, commit, surviveArg);
    const Texts& t = texts(flavour);
    if (!isReply(reply)) {
        logErrorReply(t.storeError[int(kind)], reply);
        return false;
    }
    if (dbErrorCode(reply, flavour) == 1)
        return true;

    const StoreFailure& failure = t.storeFailed[int(kind)];
    QDebug line = qWarning();
    line << failure.prefix << key;
    if (failure.withValue) {
        line << ":";
        // Texts and bytes may hold credentials: only their size goes to the log.
        if (kind == Kind::String || kind == Kind::Raw)
            line << "size" << (kind == Kind::String ? value.toString().size() : value.toByteArray().size());
        else if (kind == Kind::UInt64)
            line << value.toULongLong();
        else
            line << value.toLongLong();
    }
    line << failure.suffix;
    return false;
}

bool registerApp(iBusLink* link, Flavour flavour, const QString& appName, uint& hash)
{
    const QDBusMessage reply = call(link, "registerToDB", appName);
    if (!isReply(reply)) {
        logErrorReply(texts(flavour).registerError, reply);
        return false;
    }
    if (dbErrorCode(reply, flavour) != 1)
        return false;
    const QVariant value = returnValue(reply, flavour);
    if (value.userType() != QMetaType::UInt)
        return false;
    hash = value.toUInt();
    return true;
}

bool deleteRecord(iBusLink* link, Flavour flavour, uint hash, const QString& key)
{
    const QDBusMessage reply = call(link, "deleteKeyDB", hashArg(hash), key);
    if (!isReply(reply)) {
        logErrorReply(texts(flavour).deleteError, reply);
        return false;
    }
    const int code = dbErrorCode(reply, flavour);
    if (code != 1) {
        qWarning() << texts(flavour).deleteFailed << code;
        return false;
    }
    return true;
}

bool factoryReset(iBusLink* link, Flavour flavour, uint hash)
{
    const QDBusMessage reply = call(link, "factoryReset", hashArg(hash));
    if (!isReply(reply)) {
        logErrorReply("[VaultClient] Failure when factory reset calling", reply);
        return false;
    }
    if (dbErrorCode(reply, flavour) != 1) {
        qWarning() << texts(flavour).resetFailed << hash;
        return false;
    }
    return true;
}

void commitDB(iBusLink* link, uint hash)
{
    const QDBusMessage reply = call(link, "commitDB", hashArg(hash));
    if (!isReply(reply)) {
        logErrorReply("Could not commitToDB", reply);
        return;
    }
    if (dbErrorCode(reply, Flavour::DI) != 1)
        qWarning() << "Could not commit DB";
}

} // namespace PersClient::calls
