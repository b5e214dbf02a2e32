#include "facade/PersistMgrObjFactory.h"

#include "facade/Api_DB.h"
#include "facade/Api_DBAddOns.h"
#include "facade/Api_DBStatic.h"
#include "lmdb_db/LMDB_DB.h"

Api_DB* PersistMgrObjFactory::createDatabase(quint32 hash)
{
    return new Api_DB(new LMDB_DB(hash));
}

IApi_DBAddOns* PersistMgrObjFactory::createAddOns()
{
    return new Api_DBAddOns;
}

IApi_DBStatic* PersistMgrObjFactory::createStatic()
{
    return new Api_DBStatic;
}
