#include "ShipConnectionHandler.h"

#include <QDebug>
#include <QJsonObject>

#include <vector>

namespace {

QString idText(const std::string& value) { return QString::fromStdString(value); }

} // namespace

std::shared_ptr<zez_ship::ShipNode> ShipConnectionHandler::ShipConnectionNodeFactory::createShipNode()
{
    qInfo() << "[ShipConnHandler-Factory] createShipNode";
    std::lock_guard<std::mutex> lock(m_handler.m_mutex);
    auto node = std::make_shared<ShipConnectionImplementation>(m_handler.m_handler, m_handler.m_listener);
    for (int i = 0; i < m_handler.m_connections.size(); ++i) {
        const auto& listed = m_handler.m_connections.at(i);
        qInfo() << "[ShipConnHandler-Factory] List contains" << idText(listed->getId()) << idText(listed->getSki()) << "at"
                << i;
    }
    m_handler.m_connections.append(node);
    return node;
}

ShipConnectionHandler::ShipConnectionHandler(zez_spine::TransportConnectionHandler* handler, iShipControl* listener)
    : m_handler(handler), m_listener(listener), m_factory(std::make_shared<ShipConnectionNodeFactory>(*this))
{
    if (!handler || !listener)
        qWarning("[ShipConnHandler] Handler %s listener Null - function not guaranteed",
                 !handler && !listener ? "and" : "or");
}

ShipConnectionHandler::~ShipConnectionHandler() { removeAllConnections(); }

QJsonArray ShipConnectionHandler::getJsonList()
{
    QJsonArray list;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& connection : qAsConst(m_connections))
        list.append(QJsonObject{{QStringLiteral("id"), idText(connection->getId())},
                                {QStringLiteral("ski"), idText(connection->getSki())}});
    return list;
}

void ShipConnectionHandler::onDataExchangeEnabled(ShipConnection* connection)
{
    qInfo() << "[ShipConnHandler] onDataExchangeEnabled for" << idText(connection->getId());
    std::shared_ptr<ShipConnectionImplementation> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& listed : qAsConst(m_connections)) {
            if (static_cast<ShipConnection*>(listed.get()) == connection) {
                found = listed;
                break;
            }
        }
    }
    // The SPINE link shares the node from here on.
    if (found && m_handler)
        m_handler->onTransportConnectionAdded(std::static_pointer_cast<zez_spine::TransportConnection>(found));
}

void ShipConnectionHandler::removeConnection(ShipConnection* connection, bool dataExchangeWasEnabled)
{
    qInfo() << "[ShipConnHandler] remove connection" << idText(connection->getId());
    std::string id;
    std::shared_ptr<ShipConnectionImplementation> released; // let go after the mutex
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_connections.size(); ++i) {
            if (static_cast<ShipConnection*>(m_connections.at(i).get()) != connection)
                continue;
            if (dataExchangeWasEnabled)
                id = m_connections.at(i)->getId();
            qInfo() << "[ShipConnHandler] Found connection to remove" << idText(id);
            released = m_connections.takeAt(i);
            break;
        }
    }
    if (dataExchangeWasEnabled) {
        qInfo() << "[ShipConnHandler] Data Exchange enabled, close connection for" << idText(id);
        if (m_handler)
            m_handler->onTransportConnectionClosed(id);
    }
}

void ShipConnectionHandler::closeConnection(const std::string& id)
{
    qInfo() << "[ShipConnHandler] Close connection id=" << idText(id);
    std::shared_ptr<ShipConnectionImplementation> found;
    int size;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& listed : qAsConst(m_connections)) {
            if (listed->getId() == id) {
                found = listed;
                break;
            }
        }
        size = m_connections.size();
    }
    if (found) {
        qInfo() << "[ShipConnHandler] Found item - closing" << idText(id);
        found->close();
    }
    qWarning() << "[ShipConnHandler] Transport List contains" << size << "items";
}

void ShipConnectionHandler::closeConnections()
{
    qInfo() << "[ShipConnHandler] Close all connections";
    QList<std::shared_ptr<ShipConnectionImplementation>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections = m_connections;
    }
    for (const auto& connection : qAsConst(connections))
        connection->close();
}

void ShipConnectionHandler::removeAllConnections()
{
    qInfo() << "[ShipConnHandler] Remove all connections";
    closeConnections();
    QList<std::shared_ptr<ShipConnectionImplementation>> released;
    std::lock_guard<std::mutex> lock(m_mutex);
    released.swap(m_connections);
}
