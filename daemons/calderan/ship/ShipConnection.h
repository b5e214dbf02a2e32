#pragma once
// The program's view of one SHIP connection, the listener its node reports to, and the
// record of the one energy manager that data is exchanged with.

#include <zez/zez_ship.h>

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class ShipConnection
{
public:
    virtual ~ShipConnection() = default;
    virtual std::string getId() const = 0;
    virtual std::string getSki() const = 0;
    virtual zez_ship::TrustLevel getTrustLevel() const = 0;
    virtual bool isClient() const = 0;
    virtual void closeConnection() = 0;
    virtual zez_ship::PinRequirement getPinRequirement() const = 0;
    virtual void setPin(const std::string& pin) = 0;
    virtual void setPinPenaltyTime(long penaltyTime) = 0;
};

// Called in the connection's thread.
class iShipControl
{
public:
    virtual ~iShipControl() = default;
    virtual void onConnect(ShipConnection* connection) = 0;
    virtual void onClose(ShipConnection* connection, int code, const std::string& reason,
                         bool dataExchangeWasEnabled) = 0;
    virtual void onDataExchangeEnabled(ShipConnection* connection) = 0;
    virtual zez_ship::TrustLevel onTrustCertificate(ShipConnection* connection, const std::string& ski,
                                                    const zez_ship::X509Certificate& certificate) = 0;
    virtual uint16_t onValidatePin(ShipConnection* connection, const std::string& pin) = 0;
    virtual void onPinRequest(ShipConnection* connection) = 0;
    virtual void onPinRecallTimeout(ShipConnection* connection) = 0;
    virtual void onPinWrong(ShipConnection* connection) = 0;
};

class cActiveEMSClient
{
public:
    using Closer = std::function<void(const std::string& id)>;

    explicit cActiveEMSClient(ShipConnection* connection);
    // Keeps the connection's identity only and closes through the closer by identifier, so a
    // record that outlives its connection never touches the freed node.
    cActiveEMSClient(ShipConnection* connection, Closer closer);
    void setDetails(QJsonObject& details);
    QJsonObject serialize() const;
    QString getId() const;
    // Lower case, so it compares with the discovery table's keys.
    QString getSki() const;
    void closeConnection();

private:
    ShipConnection* m_connection; // not owned; null with a closer
    std::string m_id;
    std::string m_ski;
    Closer m_closer;
    QJsonObject m_details;
};
