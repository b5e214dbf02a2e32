#include "ShipConnection.h"

#include <QDebug>

cActiveEMSClient::cActiveEMSClient(ShipConnection* connection)
    : m_connection(connection), m_id(connection ? connection->getId() : std::string()),
      m_ski(connection ? connection->getSki() : std::string())
{
}

cActiveEMSClient::cActiveEMSClient(ShipConnection* connection, Closer closer) : cActiveEMSClient(connection)
{
    m_connection = nullptr;
    if (!m_id.empty())
        m_closer = std::move(closer);
}

void cActiveEMSClient::setDetails(QJsonObject& details) { m_details = details; }

QJsonObject cActiveEMSClient::serialize() const { return m_details; }

QString cActiveEMSClient::getId() const
{
    return QString::fromStdString(m_id);
}

QString cActiveEMSClient::getSki() const
{
    return QString::fromStdString(m_ski).toLower();
}

void cActiveEMSClient::closeConnection()
{
    if (m_closer) {
        m_closer(m_id);
        return;
    }
    if (!m_connection) {
        qWarning() << "[ActiveEMSClient] No valid client connection";
        return;
    }
    m_connection->closeConnection();
}
