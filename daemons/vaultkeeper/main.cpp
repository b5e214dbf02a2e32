// The persistency daemon: serves "de.tolvik.PMNG" at "/" on the private bus.

#include "facade/Api_DBStatic.h"
#include "facade/PersistMgrObjFactory.h"
#include "lmdb_db/DBErrorCode.h"
#include "service/cPMNGAdaptorInterface.h"
#include "service/dBusDbAPI.h"

#include "CProcess.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "station/LocaleCodec.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

#include <memory>

namespace {
const QString kServiceName = QStringLiteral("de.tolvik.PMNG");
const QString kConnectionName = QStringLiteral("/");

// Whether this process may serve: connected, and the name not held by another instance.
bool mayServe(QDBusConnection& connection)
{
    if (!connection.isConnected()) {
        qCWarning(svc) << "[VaultKeeper] not connected to bus";
        return false;
    }
    if (quorra::nameHasOwner(connection, kServiceName).value_or(false)) {
        qCWarning(svc) << "[VaultKeeper] interface already registered";
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("PCT"), QStringLiteral("VaultKeeper"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("PCT"), QStringLiteral("VaultKeeper"));

    int result = toInt(DBErrorCode::Ok);
    {
        CProcess process(argc, argv);
        process.setupSignalHandler(QStringLiteral("VaultKeeper"));

        auto* factory = new PersistMgrObjFactory; // kept for the whole run
        setProcessObjFactory(factory);

        QDBusConnection connection = station::connectPrivateBus(kConnectionName);

        // Nothing is requested on the bus without the persistence partition.
        const std::unique_ptr<IApi_DBStatic> directory(factory->createStatic());
        if (directory->checkDBDirMount() != DBErrorCode::Ok) {
            qCWarning(svc) << "[VaultKeeper] not mounted database directory";
            result = toInt(DBErrorCode::NotMounted);
        } else {
            // The name is tested before any database opens: a second instance would wait on
            // the first one's LMDB writer lock. Without serving, the daemon idles.
            std::unique_ptr<dBusDbAPI> service;
            if (mayServe(connection)) {
                service.reset(new dBusDbAPI(factory));
                new cPMNGAdaptorInterface(service.get());
                if (!connection.registerObject(QStringLiteral("/"), service.get(),
                                               QDBusConnection::ExportAdaptors))
                    qCWarning(svc) << "[VaultKeeper] Could not register object!";
                if (!connection.registerService(kServiceName))
                    qCWarning(svc) << "[VaultKeeper] Could not register service!";
            }
            process.onInitDone();
            process.exec();
            if (service)
                connection.unregisterObject(QStringLiteral("/"));
        }
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
    return result;
}
