#include "vantor/dispatch/OAIServerCodeGenApiHandler.h"

#include "vantor/dispatch/OAIServerCodeGenApiRequest.h"

namespace OpenAPI {

OAIServerCodeGenApiHandler::OAIServerCodeGenApiHandler() = default;
OAIServerCodeGenApiHandler::~OAIServerCodeGenApiHandler() = default;

// The default answer looks at no input: the operation's empty reply to the request object that
// sent the call, nothing when the slot was called directly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// clang-format off
#define VANTOR_DEFAULT_SUCCESS(request, name, rt) request->name##Response()
#define VANTOR_DEFAULT_VALUE(request, name, rt) request->name##Response(rt())
#define VANTOR_DEFAULT_SLOT(name, method, path, in, params, args, rk, rt) \
    void OAIServerCodeGenApiHandler::name params { \
        if (auto* request = qobject_cast<OAIServerCodeGenApiRequest*>(sender())) \
            VANTOR_DEFAULT_##rk(request, name, rt); \
    }
// clang-format on
VANTOR_OPERATIONS(VANTOR_DEFAULT_SLOT)
#pragma GCC diagnostic pop

} // namespace OpenAPI
