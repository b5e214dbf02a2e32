// The factory's worker creators, beside the workers they create.
#include "facade/PersistMgrObjFactory.h"

#include "errorhandler/cErrorHandler.h"
#include "updatecontroller/cUpdateControllerReader.h"

IUpdateControllerReader* PersistMgrObjFactory::createUpdateControllerReader()
{
    return new cUpdateControllerReader;
}

iErrorHandler* PersistMgrObjFactory::createErrorHandler()
{
    return new cErrorHandler;
}
