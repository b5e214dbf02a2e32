/*
 * Announces the own SHIP service over mDNS through the Avahi daemon and reports the services of
 * others to a listener. ShipDiscovery checks the caller's values and passes calls on to
 * DiscoveryCore, which connects to the daemon on first use. Results come back later in Avahi's
 * poll thread: groupChanged confirms the announcement or picks another name, while browsed starts
 * a resolver per sighting and resolved turns its answer into a ShipService. Both sides share the
 * Avahi objects, m_own, m_name and m_found under the poll's lock.
 */
#include "zez/zez_ship_discovery.h"

#include "zez/zez_logging.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <dirent.h>
#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

namespace zez_ship_discovery {

namespace {
const char* const kDiscoveryLogId = "ship-discovery";

// The line breaks keep the three parts apart, so that shifted texts do not give the same key.
// Interface and protocol are left out on purpose of the map: sightings of one instance on two
// interfaces share an entry.
std::string key(const char* name, const char* type, const char* domain)
{
    return std::string(name ? name : "") + "\n" + (type ? type : "") + "\n" + (domain ? domain : "");
}

std::set<int> openDescriptors()
{
    std::set<int> open;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        // The listing's own descriptor is left out, as closedir ends it right after.
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
                open.insert(std::atoi(entry->d_name));
        ::closedir(folder);
    }
    return open;
}

// The library opens its poll's wake-up pipe without close-on-exec: what opened meanwhile gets it
// (a descriptor of another thread too, which should have it anyway).
AvahiThreadedPoll* newPollCloseOnExec()
{
    const std::set<int> before = openDescriptors();
    AvahiThreadedPoll* poll = avahi_threaded_poll_new();
    // Compares the descriptors before and after: with {0, 1, 2, 5} before and {0, 1, 2, 5, 7, 8}
    // after, 7 and 8 get the flag. It is added to the flags read back, so others stay set.
    for (int fd : openDescriptors())
        if (!before.count(fd))
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return poll;
}
} // namespace

namespace detail {

// Every avahi object lives in the threaded poll; calls from outside take its lock.
class DiscoveryCore
{
public:
    DiscoveryCore(std::string serviceType, std::string domain, std::shared_ptr<ShipDiscoveryListener> listener)
        : m_type(serviceType.empty() ? "_ship._tcp" : std::move(serviceType)), m_domain(std::move(domain)),
          m_listener(std::move(listener))
    {
    }
    ~DiscoveryCore()
    {
        // The thread must stop first, since its callbacks use this object and everything freed
        // below. The browser and the group belong to the client and go before it; the poll goes
        // last because the client is built on it. Destruction must not happen in a listener call,
        // as the poll thread cannot stop itself.
        if (m_poll)
            avahi_threaded_poll_stop(m_poll);
        // The poll thread has ended: the objects go without locks.
        if (m_browser)
            avahi_service_browser_free(m_browser);
        if (m_group)
            avahi_entry_group_free(m_group);
        if (m_client)
            avahi_client_free(m_client);
        if (m_poll)
            avahi_threaded_poll_free(m_poll);
        avahi_free(m_name);
    }

    // Connects once; false when no daemon answers.
    bool connect()
    {
        if (m_client)
            return true;
        // The poll outlives a failed connection, so a later call finds it running and retries just
        // the client.
        if (!m_poll) {
            m_poll = newPollCloseOnExec();
            if (!m_poll || avahi_threaded_poll_start(m_poll) < 0) {
                ZEZ_LOG(ERROR, kDiscoveryLogId, "cannot start the mDNS thread");
                return false;
            }
        }
        int error = 0;
        avahi_threaded_poll_lock(m_poll);
        // Avahi can call clientChanged from inside this call, before m_client is assigned; the
        // callback must not rely on that member.
        m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), &DiscoveryCore::clientChanged,
                                    this, &error);
        avahi_threaded_poll_unlock(m_poll);
        if (!m_client) {
            ZEZ_LOG(WARN, kDiscoveryLogId, "no mDNS daemon: " << avahi_strerror(error));
            return false;
        }
        return true;
    }

    // What the TXT setters gave, kept for the next registration.
    ShipService m_settings;

    bool registerService(ShipService own)
    {
        if (!connect())
            return false;
        // The setters' values replace whatever the caller's service carries in these fields;
        // without a label the SHIP identifier becomes the instance name.
        own.brand = m_settings.brand;
        own.model = m_settings.model;
        own.type = m_settings.type;
        own.registerFlag = m_settings.registerFlag;
        own.instanceName = m_settings.instanceName.empty() ? own.shipId : m_settings.instanceName;
        own.serviceType = m_type;
        own.domain = m_domain;
        // groupChanged reads m_own and m_name in the poll thread, so both change under the lock.
        // m_name starts again from the wanted name, dropping an alternative taken after an earlier
        // collision.
        avahi_threaded_poll_lock(m_poll);
        m_own = own;
        avahi_free(m_name);
        m_name = avahi_strdup(own.instanceName.c_str());
        // True means handed to the daemon; the service counts as registered once groupChanged sees
        // the group established.
        const bool ok = publish();
        avahi_threaded_poll_unlock(m_poll);
        return ok;
    }

    void unregisterService()
    {
        if (!m_poll)
            return;
        avahi_threaded_poll_lock(m_poll);
        if (m_group) {
            avahi_entry_group_free(m_group);
            m_group = nullptr;
            // Removal is reported just for an announcement that was confirmed before. The listener
            // runs with the poll's lock held here, so it must not call back into methods that take
            // this lock.
            if (m_registered) {
                m_registered = false;
                m_listener->onOwnServiceRemoved(m_own);
            }
        }
        avahi_threaded_poll_unlock(m_poll);
    }

    bool startResolver()
    {
        if (!connect())
            return false;
        avahi_threaded_poll_lock(m_poll);
        // A second start keeps the running browser, so known services are not reported again.
        if (!m_browser)
            m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, m_type.c_str(),
                                                  m_domain.empty() ? nullptr : m_domain.c_str(), AvahiLookupFlags(0),
                                                  &DiscoveryCore::browsed, this);
        const bool ok = m_browser != nullptr;
        m_resolving = ok;
        avahi_threaded_poll_unlock(m_poll);
        return ok;
    }

    void stopResolver()
    {
        if (!m_poll)
            return;
        avahi_threaded_poll_lock(m_poll);
        if (m_browser)
            avahi_service_browser_free(m_browser);
        m_browser = nullptr;
        m_resolving = false;
        // The listener gets no removals for these entries; a later start reports the services as
        // new.
        m_found.clear();
        avahi_threaded_poll_unlock(m_poll);
    }

    bool registered() const { return m_registered; }
    bool resolving() const { return m_resolving; }

private:
    // In the poll thread or under its lock.
    bool publish()
    {
        if (!m_group)
            m_group = avahi_entry_group_new(m_client, &DiscoveryCore::groupChanged, this);
        if (!m_group)
            return false;
        // Empties the group, so that the same one serves a repeated registration and a retry under
        // another name.
        avahi_entry_group_reset(m_group);
        AvahiStringList* txt = nullptr;
        for (const std::string& entry : writeTxtRecord(m_own))
            txt = avahi_string_list_add(txt, entry.c_str());
        // Added in reverse; announced in our order.
        txt = avahi_string_list_reverse(txt);
        // Null as the host stands for this machine's own host name, and null as the domain for the
        // daemon's default.
        const int result = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_name, m_type.c_str(),
            m_domain.empty() ? nullptr : m_domain.c_str(), nullptr, m_own.port, txt);
        avahi_string_list_free(txt);
        if (result < 0 || avahi_entry_group_commit(m_group) < 0) {
            ZEZ_LOG(WARN, kDiscoveryLogId, "cannot announce '" << m_name << "': " << avahi_strerror(result));
            return false;
        }
        return true;
    }

    static void clientChanged(AvahiClient*, AvahiClientState state, void* data)
    {
        auto* self = static_cast<DiscoveryCore*>(data);
        if (state == AVAHI_CLIENT_FAILURE)
            ZEZ_LOG(WARN, kDiscoveryLogId, "mDNS daemon gone");
        (void)self;
    }

    static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* data)
    {
        auto* self = static_cast<DiscoveryCore*>(data);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            self->m_registered = true;
            // The listener gets a copy with the name really announced, which may be an
            // alternative; m_own keeps the wanted one.
            ShipService own = self->m_own;
            own.instanceName = self->m_name;
            own.own = true;
            self->m_listener->onOwnServiceRegistered(own);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Avahi derives the next name, for example "Box #2" from "Box", as a new string that
            // m_name then owns. Publishing again can collide again, which leads back here with the
            // next name. No lock is taken, since this already runs in the poll thread.
            char* alternative = avahi_alternative_service_name(self->m_name);
            ZEZ_LOG(INFO, kDiscoveryLogId, "name taken, announcing as '" << alternative << "'");
            avahi_free(self->m_name);
            self->m_name = alternative;
            self->publish();
        }
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data)
    {
        auto* self = static_cast<DiscoveryCore*>(data);
        if (event == AVAHI_BROWSER_NEW) {
            // The resolver is not stored: resolved receives it and frees it after its one event.
            if (!avahi_service_resolver_new(self->m_client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                            AvahiLookupFlags(0), &DiscoveryCore::resolved, self))
                ZEZ_LOG(WARN, kDiscoveryLogId, "cannot resolve '" << name << "'");
        } else if (event == AVAHI_BROWSER_REMOVE) {
            // An instance that was never reported, such as one with an unreadable TXT record, has
            // no entry and its removal stays silent.
            const auto found = self->m_found.find(key(name, type, domain));
            if (found != self->m_found.end()) {
                // Copied first, because erase destroys the entry the listener is to be told about.
                const ShipService gone = found->second;
                self->m_found.erase(found);
                self->m_listener->onServiceRemoved(gone);
            }
        }
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char* type, const char* domain, const char* hostName,
                         const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags flags, void* data)
    {
        auto* self = static_cast<DiscoveryCore*>(data);
        if (event == AVAHI_RESOLVER_FOUND) {
            std::vector<std::string> entries;
            // TXT entries are counted bytes, so the size is passed along and a zero byte does not
            // cut an entry short.
            for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry))
                entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                     avahi_string_list_get_size(entry));
            ShipService service;
            if (!readTxtRecord(entries, service)) {
                ZEZ_LOG(WARN, kDiscoveryLogId, "ignored '" << name << "': TXT record not SHIP");
            } else {
                char text[AVAHI_ADDRESS_STR_MAX] = {0};
                avahi_address_snprint(text, sizeof(text), address);
                service.instanceName = name;
                service.serviceType = type;
                service.domain = domain;
                service.hostName = hostName ? hostName : "";
                service.address = text;
                service.port = port;
                service.interfaceIndex = interface;
                // The browser can also find the own announcement; it is reported like the others,
                // and this mark lets the listener tell it apart.
                service.own = (flags & AVAHI_LOOKUP_RESULT_OUR_OWN) != 0;
                // The first answer wins: if the instance resolves again on another interface,
                // emplace changes nothing and the first address and interface index stay.
                const std::string id = key(name, type, domain);
                // One report per instance, also when it resolves on several interfaces.
                if (self->m_found.emplace(id, service).second)
                    self->m_listener->onServiceAdded(service);
            }
        }
        // Reached after a failed lookup and an ignored record too, so each resolver ends with its
        // first event.
        avahi_service_resolver_free(resolver);
    }

    std::string m_type;
    std::string m_domain;
    std::shared_ptr<ShipDiscoveryListener> m_listener;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    char* m_name = nullptr;
    ShipService m_own;
    std::map<std::string, ShipService> m_found;
    // Atomic because the state queries read these two without the poll's lock while the poll
    // thread may be setting them.
    std::atomic<bool> m_registered{false};
    std::atomic<bool> m_resolving{false};
};

} // namespace detail

ShipDiscovery::ShipDiscovery(std::string serviceType, std::string domain, std::shared_ptr<ShipDiscoveryListener> listener)
    : m_core(std::make_unique<detail::DiscoveryCore>(std::move(serviceType), std::move(domain), std::move(listener)))
{
}

ShipDiscovery::~ShipDiscovery() = default;

// The setters take effect with the next registerService.
void ShipDiscovery::setBrand(const std::string& brand) { m_core->m_settings.brand = brand; }
void ShipDiscovery::setModel(const std::string& model) { m_core->m_settings.model = model; }
void ShipDiscovery::setType(const std::string& type) { m_core->m_settings.type = type; }
void ShipDiscovery::setRegister(bool registerFlag) { m_core->m_settings.registerFlag = registerFlag; }
void ShipDiscovery::setServiceInstanceLabel(const std::string& label) { m_core->m_settings.instanceName = label; }

bool ShipDiscovery::registerService(const std::string& shipId, const std::string& path, const std::string& ski,
                                    const std::string& address, uint16_t port)
{
    ShipService own;
    own.shipId = shipId;
    own.path = path;
    own.ski = ski;
    own.address = address;
    own.port = port;
    // Our own TXT record must be one a peer reads.
    ShipService check;
    // Writes the record and reads it back before anything is connected, so refused values neither
    // start the mDNS thread nor disturb an existing announcement.
    if (!readTxtRecord(writeTxtRecord(own), check)) {
        ZEZ_LOG(WARN, kDiscoveryLogId, "not announced: SHIP identifier, path or SKI not valid");
        return false;
    }
    return m_core->registerService(own);
}

void ShipDiscovery::unregisterService() { m_core->unregisterService(); }
bool ShipDiscovery::startServiceResolver() { return m_core->startResolver(); }
void ShipDiscovery::stopServiceResolver() { m_core->stopResolver(); }
bool ShipDiscovery::isServiceRegistered() const { return m_core->registered(); }
bool ShipDiscovery::isServiceResolverRunning() const { return m_core->resolving(); }

} // namespace zez_ship_discovery
