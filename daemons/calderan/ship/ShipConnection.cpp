#include "ShipConnection.h"

#include <QDebug>

cActiveEMSClient::cActiveEMSClient(ShipConnection* connection) : m_connection(connection) {}

void cActiveEMSClient::setDetails(QJsonObject& details) { m_details = details; }

QJsonObject cActiveEMSClient::serialize() const { return m_details; }

QString cActiveEMSClient::getId() const
{
    return m_connection ? QString::fromStdString(m_connection->getId()) : QString();
}

QString cActiveEMSClient::getSki() const
{
    return m_connection ? QString::fromStdString(m_connection->getSki()).toLower() : QString();
}

void cActiveEMSClient::closeConnection()
{
    if (!m_connection) {
        qWarning() << "[ActiveEMSClient] No valid client connection";
        return;
    }
    m_connection->closeConnection();
}
