#pragma once
// The generated proxies of the peers, on the connection in use: made once per connection
// (a reconnection makes new ones), living on the main thread, used from any task for calls
// that touch only their names.

#include "dbusmodule/DBus.h"

#include <QCoreApplication>
#include <QDBusAbstractInterface>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace fieldbridge {

class Peers
{
public:
    // The proxy of that type for the service and path; empty without a connection.
    template <typename Proxy>
    std::shared_ptr<Proxy> proxy(const QString& service, const QString& path)
    {
        const std::string key = std::string(typeid(Proxy).name()) + '|' + service.toStdString() + '|' + path.toStdString();
        std::lock_guard<std::mutex> lock(m_lock);
        const std::uint64_t generation = InternalDBus().generation();
        if (generation != m_generation) {
            m_proxies.clear();
            m_generation = generation;
        }
        auto found = m_proxies.find(key);
        if (found != m_proxies.end())
            return std::static_pointer_cast<Proxy>(found->second);
        const std::optional<QDBusConnection> connection = InternalDBus().connection();
        if (!connection)
            return {};
        auto* made = new Proxy(service, path, *connection);
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        std::shared_ptr<Proxy> shared(made, [](Proxy* p) { p->deleteLater(); });
        m_proxies.emplace(key, shared);
        return shared;
    }

private:
    std::mutex m_lock;
    std::uint64_t m_generation = 0;
    std::map<std::string, std::shared_ptr<QDBusAbstractInterface>> m_proxies;
};

Peers& peers();

} // namespace fieldbridge
