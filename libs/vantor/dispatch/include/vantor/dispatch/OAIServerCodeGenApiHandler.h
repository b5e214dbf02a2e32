#pragma once
// The handler base: one virtual slot per operation, each answering its sender with the
// operation's empty reply. The REST daemon overrides the slots it serves.

#include <vantor/dispatch/OAIOperations.h>

#include <QObject>

namespace OpenAPI {

#define VANTOR_HANDLER_SLOT(name, method, path, in, params, args, rk, rt) virtual void name params;

class OAIServerCodeGenApiHandler : public QObject
{
    Q_OBJECT

public:
    OAIServerCodeGenApiHandler();
    ~OAIServerCodeGenApiHandler() override;

public Q_SLOTS:
    VANTOR_OPERATIONS(VANTOR_HANDLER_SLOT)
};

} // namespace OpenAPI
