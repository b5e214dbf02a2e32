#pragma once
// One SHIP connection: the stack's node, the SPINE link's transport connection and the
// program's ShipConnection at once. SPINE datagrams travel as JSON text both ways, each
// traced; node events go to the listener in the connection's thread.

#include "ShipConnection.h"

#include <zez/zez_ship.h>
#include <zez/zez_spine.h>

#include <atomic>
#include <string>

class ShipConnectionImplementation : public zez_ship::ShipNode,
                                     public zez_spine::TransportConnection,
                                     public ShipConnection
{
public:
    enum EncoderType { JsonText = 0, Binary = 1 };
    static constexpr const char* ID_PREFIX = "ship_";

    ShipConnectionImplementation(zez_spine::TransportConnectionHandler* handler, iShipControl* listener);

    void setMessageEncoderType(EncoderType type) { m_encoderType = type; }

    // zez_ship::ShipNode
    void onConnect() override;
    void onClose(int code, const std::string& reason) override;
    void onDataExchangeEnabled() override;
    void onMessage(const zez_ship::Bytes& payload) override;
    zez_ship::TrustLevel onTrustCertificate(const std::string& ski, const zez_ship::X509Certificate& certificate) override;
    uint16_t onValidatePin(const std::string& pin) override;
    void onPinRequest() override;
    void onPinRecallTimeout() override;
    void onPinWrong() override;

    // zez_spine::TransportConnection and ShipConnection. The identifier holds the object's
    // address, so two connections to one peer differ.
    std::string getId() const override;
    void sendDatagram(const zez_datagram::Datagram& datagram) override;
    void closeConnection() override;
    std::string getSki() const override;
    bool isClient() const override;
    zez_ship::TrustLevel getTrustLevel() const override;
    zez_ship::PinRequirement getPinRequirement() const override;
    void setPin(const std::string& pin) override;
    void setPinPenaltyTime(long penaltyTime) override;

private:
    zez_spine::TransportConnectionHandler* m_handler; // not owned
    iShipControl* m_listener;                         // not owned
    std::atomic<EncoderType> m_encoderType{JsonText};
    // Written by the node callbacks only.
    bool m_dataExchange = false;
};
