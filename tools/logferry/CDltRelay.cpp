/*
 * Keeps the process registered with libdlt under the ids of the latest datagram and writes texts
 * there. select() settles the application first, then context() finds or adds the context in a
 * fixed array, so the returned references stay valid as long as the relay lives. The destructor
 * unregisters contexts before the application.
 */
#include "CDltRelay.h"

#include <cstring>

namespace logferry {

namespace {
const char kAppDescription[] = "PU_DLT_APP_DESC";
const char kContextDescription[] = "PU_DLT_CONTEXT_DESC";
const char kOverflowContext[] = "UDPC";

bool sameId(const char* a, const char* b)
{
    return std::strncmp(a, b, 4) == 0;
}
} // namespace

CDltRelay::~CDltRelay()
{
    for (std::size_t i = 0; i < m_count; ++i)
        dlt_unregister_context(&m_contexts[i].context);
    if (m_app[0] != '\0')
        dlt_unregister_app();
}

DltContext& CDltRelay::select(const char* appId, const char* contextId)
{
    if (m_app[0] == '\0' || !sameId(m_app, appId)) {
        dlt_register_app(appId, kAppDescription);
        // strncpy pads with NULs, so a shorter id fully replaces a longer one, and the fifth byte
        // stays NUL.
        std::strncpy(m_app, appId, sizeof(m_app) - 1);
    }
    return context(contextId);
}

DltContext& CDltRelay::context(const char* id)
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (sameId(m_contexts[i].id, id))
            return m_contexts[i].context;
    }
    // With 64 entries taken, a new id recurses once with "UDPC", which is either found or takes
    // the 65th slot.
    if (m_count >= kMaxContexts && !sameId(id, kOverflowContext))
        return context(kOverflowContext);
    Entry& entry = m_contexts[m_count++];
    std::strncpy(entry.id, id, sizeof(entry.id) - 1);
    dlt_register_context(&entry.context, entry.id, kContextDescription);
    return entry.context;
}

void CDltRelay::write(DltContext& context, int level, const char* text)
{
    DltContextData record;
    if (dlt_user_log_write_start(&context, &record, static_cast<DltLogLevelType>(level)) == DLT_RETURN_TRUE) {
        dlt_user_log_write_string(&record, text);
        dlt_user_log_write_finish(&record);
    }
}

} // namespace logferry
