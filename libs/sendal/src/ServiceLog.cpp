#include "ServiceLog.h"

namespace sendal {

const QLoggingCategory& svc()
{
    static const QLoggingCategory category("svc");
    return category;
}

} // namespace sendal
