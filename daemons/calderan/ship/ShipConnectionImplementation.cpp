#include "ShipConnectionImplementation.h"

#include "logging/CEasierLogger.h"

#include <QDebug>
#include <QString>

#include <cinttypes>
#include <cstdio>

namespace {

const char* andOr(bool first, bool second) { return !first && !second ? "and" : "or"; }

} // namespace

ShipConnectionImplementation::ShipConnectionImplementation(zez_spine::TransportConnectionHandler* handler,
                                                           iShipControl* listener)
    : m_handler(handler), m_listener(listener)
{
    if (!handler || !listener)
        qWarning("[ShipConnImpl] Connection Handler %s Listener NULL", andOr(handler, listener));
}

std::string ShipConnectionImplementation::getId() const
{
    char address[2 + 2 * sizeof(uintptr_t) + 1];
    std::snprintf(address, sizeof address, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    return ID_PREFIX + zez_ship::ShipNode::getId() + "_" + address;
}

void ShipConnectionImplementation::sendDatagram(const zez_datagram::Datagram& datagram)
{
    if (datagram.isEmpty()) {
        qWarning() << "[ShipConnImpl] Sending invalid datagram discarded";
        return;
    }
    const std::string id = getId();
    if (m_encoderType == Binary) {
        qCritical() << "[ShipConnImpl] Cannot send binary message. Not supported." << QString::fromStdString(id);
        return;
    }
    const std::string text = datagram.toJson();
    if (text.empty()) {
        qCritical() << "[ShipConnImpl] Message is empty!";
        return;
    }
    const zez_ship::Bytes bytes(text.begin(), text.end());
    if (!sendWrittenMessage(bytes)) {
        qWarning() << "[ShipConnImpl] Could not sent message - retry";
        if (!sendWrittenMessage(bytes))
            qWarning() << "[ShipConnImpl] Retry Failed!";
    }
    // Traced once the message is queued: the trace's socket work does not hold it back.
    CEasierLogger::Instance().TraceSendMsg(id, text);
}

void ShipConnectionImplementation::onMessage(const zez_ship::Bytes& payload)
{
    const std::string id = getId();
    if (m_encoderType == Binary) {
        qCritical().nospace() << "[ShipConnImpl] Received binary msg from '" << QString::fromStdString(id)
                              << "'. Not supported!";
        return;
    }
    const std::string text(payload.begin(), payload.end());
    CEasierLogger::Instance().TraceRecvMsg(id, text);
    const zez_datagram::Datagram datagram = zez_datagram::Datagram::fromJson(text);
    if (!m_handler) {
        qCritical() << "[ShipConnImpl] onMessage fail - connectionHandler not set";
        return;
    }
    m_handler->onDatagramReceived(datagram, id);
}

void ShipConnectionImplementation::closeConnection() { close(); }

void ShipConnectionImplementation::onConnect()
{
    if (m_listener)
        m_listener->onConnect(this);
    else
        qWarning() << "[ShipConnImpl] onConnect fail - shipListener not set!";
}

void ShipConnectionImplementation::onClose(int code, const std::string& reason)
{
    if (m_listener)
        m_listener->onClose(this, code, reason, m_dataExchange);
    else
        qWarning() << "[ShipConnImpl] onClose fail - shipListener not set";
    m_dataExchange = false;
}

void ShipConnectionImplementation::onDataExchangeEnabled()
{
    m_dataExchange = true;
    if (m_listener)
        m_listener->onDataExchangeEnabled(this);
    else
        qWarning() << "[ShipConnImpl] onDataExchangeEnabled fail - shipListener not set";
}

zez_ship::TrustLevel ShipConnectionImplementation::onTrustCertificate(const std::string& ski,
                                                                      const zez_ship::X509Certificate& certificate)
{
    if (m_listener)
        return m_listener->onTrustCertificate(this, ski, certificate);
    qWarning() << "[ShipConnImpl] onTrustCertificate fail - shipListener not set";
    zez_ship::TrustLevel untrusted;
    untrusted.user = zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED;
    return untrusted;
}

uint16_t ShipConnectionImplementation::onValidatePin(const std::string& pin)
{
    if (m_listener)
        return m_listener->onValidatePin(this, pin);
    qWarning() << "[ShipConnImpl] onValidatePin fail - shipListener not set";
    return zez_ship::TrustLevel::TRUST_VALUE_2NDFACTOR_NONE;
}

void ShipConnectionImplementation::onPinRequest()
{
    if (m_listener)
        m_listener->onPinRequest(this);
    else
        qWarning() << "[ShipConnImpl] onPinRequest fail - shipListener not set";
}

void ShipConnectionImplementation::onPinRecallTimeout()
{
    if (m_listener)
        m_listener->onPinRecallTimeout(this);
    else
        qWarning() << "[ShipConnImpl] onPinRecallTimeout shipListener not set";
}

void ShipConnectionImplementation::onPinWrong()
{
    if (m_listener)
        m_listener->onPinWrong(this);
    else
        qWarning() << "[ShipConnImpl] onPinWrong fail - shipListener not set";
}

std::string ShipConnectionImplementation::getSki() const { return zez_ship::ShipNode::getSki(); }

bool ShipConnectionImplementation::isClient() const { return zez_ship::ShipNode::isClient(); }

zez_ship::TrustLevel ShipConnectionImplementation::getTrustLevel() const { return zez_ship::ShipNode::getTrustLevel(); }

zez_ship::PinRequirement ShipConnectionImplementation::getPinRequirement() const
{
    return zez_ship::ShipNode::getPinRequirement();
}

void ShipConnectionImplementation::setPin(const std::string& pin) { zez_ship::ShipNode::setPin(pin); }

void ShipConnectionImplementation::setPinPenaltyTime(long penaltyTime)
{
    zez_ship::ShipNode::setPinPenaltyTime(penaltyTime < 0 ? 0u : static_cast<uint32_t>(penaltyTime));
}
