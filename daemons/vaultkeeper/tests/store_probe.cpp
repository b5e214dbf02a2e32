// A separate process over the same persistence directory: loads the registration table,
// registers the names given as arguments and prints every "name=hash" of the table.

#include "facade/PersistMgrObjFactory.h"
#include "registration/registerManager.h"

#include <QCoreApplication>
#include <QList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PersistMgrObjFactory factory;
    setProcessObjFactory(&factory);
    registerManager registry(&factory);
    registry.fillNameIDMap();
    const QStringList names = app.arguments().mid(1);
    for (const QString& name : names) {
        quint32 hash = 0;
        if (registry.registerApplication(name, hash) != DBErrorCode::Ok)
            return 2;
    }
    QList<quint32> hashes;
    registry.getAllHashes(hashes);
    for (const quint32 hash : hashes) {
        QString name;
        registry.findNameByHash(hash, name);
        std::printf("%s=%u\n", name.toUtf8().constData(), hash);
    }
    return 0;
}
