#pragma once

#include "facade/IObjFactory.h"

class PersistMgrObjFactory : public IObjFactory
{
public:
    Api_DB* createDatabase(quint32 hash) override;
    IApi_DBAddOns* createAddOns() override;
    IApi_DBStatic* createStatic() override;
    // Defined with the daemon program, beside the reader and the reporter they create.
    IUpdateControllerReader* createUpdateControllerReader() override;
    iErrorHandler* createErrorHandler() override;
};
