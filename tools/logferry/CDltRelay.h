#pragma once

#include <dlt.h>

#include <array>
#include <cstddef>

namespace logferry {

// Writes datagram texts to DLT under the datagram's ids. libdlt adds a context entry on every
// registration, so each context id is registered once and its handle kept; beyond
// kMaxContexts ids, new ones go to "UDPC". The application is registered again only when the
// id changes.
class CDltRelay
{
public:
    static constexpr std::size_t kMaxContexts = 64;

    CDltRelay() = default;
    ~CDltRelay();
    CDltRelay(const CDltRelay&) = delete;
    CDltRelay& operator=(const CDltRelay&) = delete;

    // Registers the ids (as needed) and returns the context to log on.
    DltContext& select(const char* appId, const char* contextId);
    static void write(DltContext& context, int level, const char* text);

    std::size_t contextCount() const { return m_count; }

private:
    struct Entry
    {
        char id[5];
        DltContext context;
    };
    DltContext& context(const char* id);

    char m_app[5] = {};
    // One more than the limit: room for "UDPC" once the limit is reached.
    std::array<Entry, kMaxContexts + 1> m_contexts{};
    std::size_t m_count = 0;
};

} // namespace logferry
