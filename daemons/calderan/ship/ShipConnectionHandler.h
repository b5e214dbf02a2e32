#pragma once
// The living SHIP connections in creation order, the stack's node factory that makes them,
// and the hand-over to the SPINE link at data exchange and at the end. The list mutex is
// never held across the listener, the SPINE link or a node's close. The stack's threads add
// and remove connections at once; a standard mutex, whose hand-over the thread sanitizer sees
// (Qt's contended one waits inside the library).

#include "ShipConnectionImplementation.h"

#include <QJsonArray>
#include <QList>

#include <memory>
#include <mutex>
#include <string>

class ShipConnectionHandler
{
public:
    class ShipConnectionNodeFactory : public zez_ship::ShipNodeFactory
    {
    public:
        explicit ShipConnectionNodeFactory(ShipConnectionHandler& handler) : m_handler(handler) {}
        std::shared_ptr<zez_ship::ShipNode> createShipNode() override;

    private:
        ShipConnectionHandler& m_handler;
    };

    ShipConnectionHandler(zez_spine::TransportConnectionHandler* handler, iShipControl* listener);
    ~ShipConnectionHandler();
    ShipConnectionHandler(const ShipConnectionHandler&) = delete;
    ShipConnectionHandler& operator=(const ShipConnectionHandler&) = delete;

    std::shared_ptr<zez_ship::ShipNodeFactory> getShipNodeFactory() const { return m_factory; }
    QJsonArray getJsonList();
    void onDataExchangeEnabled(ShipConnection* connection);
    void removeConnection(ShipConnection* connection, bool dataExchangeWasEnabled);
    void closeConnection(const std::string& id);
    void closeConnections();
    void removeAllConnections();

private:
    zez_spine::TransportConnectionHandler* m_handler; // not owned
    iShipControl* m_listener;                         // not owned
    QList<std::shared_ptr<ShipConnectionImplementation>> m_connections;
    std::shared_ptr<ShipConnectionNodeFactory> m_factory;
    std::mutex m_mutex;
};
