// The daemon program defines the factory's worker creators beside the workers; the store
// tests need neither worker.
#include "facade/PersistMgrObjFactory.h"

IUpdateControllerReader* PersistMgrObjFactory::createUpdateControllerReader()
{
    return nullptr;
}

iErrorHandler* PersistMgrObjFactory::createErrorHandler()
{
    return nullptr;
}
