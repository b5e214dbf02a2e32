#pragma once
// Creates the database objects and the daemon's worker objects. The worker objects
// (update-controller reader, error reporter) are built with the daemon program.

#include <QtGlobal>

class Api_DB;
class IApi_DBAddOns;
class IApi_DBStatic;
class IUpdateControllerReader;
class iErrorHandler;

class IObjFactory
{
public:
    virtual Api_DB* createDatabase(quint32 hash) = 0;
    virtual IApi_DBAddOns* createAddOns() = 0;
    virtual IApi_DBStatic* createStatic() = 0;
    virtual IUpdateControllerReader* createUpdateControllerReader() = 0;
    virtual iErrorHandler* createErrorHandler() = 0;
    virtual ~IObjFactory() = default;
};

// The one factory of the process, set by start-up and never freed.
IObjFactory* processObjFactory();
void setProcessObjFactory(IObjFactory* factory);
