#include "bus/CanSender.h"

#include "logwell/DLT_Logs.h"
#include "stationcan/Can.h"

#include <QDebug>

#include <cerrno>
#include <cstring>

namespace {
QString hexBytes(const quint8* data, int size)
{
    return QByteArray(reinterpret_cast<const char*>(data), size).toHex(' ');
}
} // namespace

CanSender::CanSender(const ciCanMessageDef& message, QObject* parent)
    : QObject(parent), m_message(message), m_cyclic(message.cycle != 0)
{
}

CanSender::~CanSender()
{
    if (m_socket < 0)
        return;
    if (stationcan::close(m_socket) == 0)
        qInfo().noquote() << "[CanSender]: Socket for" << m_message.name << "has been closed";
    else
        qInfo().noquote() << "[CanSender]: Socket for" << m_message.name << "did not closed" << std::strerror(errno);
    m_open = false;
}

QString CanSender::idText() const
{
    return QString::number(m_message.canId, 16);
}

bool CanSender::writeMessage()
{
    return stationcan::write(m_socket, m_bcm.storage, sizeof(m_bcm.storage)) == ssize_t(sizeof(m_bcm.storage));
}

void CanSender::initialize()
{
    if (m_setUpTried)
        return;
    m_setUpTried = true;
    const auto fd = stationcan::openSocket(stationcan::Kind::Bcm);
    // No early stop: the interface look-up on the missing socket fails and reports it too.
    if (!fd.ok())
        qCCritical(svc).noquote() << "[CanSender]: ERROR: Creating Socket Error" << std::strerror(fd.error);
    m_socket = fd.ok() ? fd.value : -1;
    const auto index = stationcan::interfaceIndex(m_socket, m_interface.toLatin1().constData());
    if (!index.ok()) {
        qCCritical(svc).noquote() << "[CanSender]: ERROR: IOCTL Error" << std::strerror(index.error);
        m_open = false;
        return;
    }
    const auto connected = stationcan::connectBcm(m_socket, index.value);
    if (!connected.ok()) {
        qCCritical(svc).noquote() << "[CanSender]: ERROR: Bind Error" << std::strerror(connected.error);
        m_open = false;
        return;
    }
    m_open = true;
    m_bcm = BcmMessage{};
    m_cyclic = m_message.cycle != 0;
    if (m_cyclic) {
        const quint16 c = m_message.cycle;
        qInfo().noquote() << "[CanSender]: Initialize [" << m_message.name
                          << "] as a cyclic message, with cyclic time" << c << "msec";
        m_bcm.head().opcode = TX_SETUP;
        m_bcm.head().flags = SETTIMER | STARTTIMER;
        m_bcm.head().count = 0;
        m_bcm.head().ival2.tv_sec = c / 1000;
        m_bcm.head().ival2.tv_usec = (c % 1000) * 1000;
    } else {
        qInfo().noquote() << "[CanSender]: Initialize [" << m_message.name << "] as an onChange message";
        m_bcm.head().opcode = TX_SEND;
        m_bcm.head().flags = 0;
    }
    m_bcm.head().can_id = m_message.canId;
    m_bcm.head().nframes = 1;
    m_bcm.frame().can_id = m_message.canId;
    m_bcm.frame().can_dlc = m_message.dlc;
    std::memcpy(m_bcm.frame().data, m_message.data, 8);
    if (m_cyclic) {
        if (writeMessage())
            qInfo().noquote() << "[CanSender]: Successfully Register [" << m_message.name << "] ID" << idText();
        else
            qCWarning(svc).noquote() << "[CanSender]: Error while Registering [" << m_message.name << "] ID"
                                     << idText() << std::strerror(errno) << "Socket Number" << m_socket;
    }
    dequeue();
}

void CanSender::update()
{
    std::memcpy(m_bcm.frame().data, m_message.data, 8);
    if (!m_open && !m_cyclic)
        enqueue();
    send();
}

void CanSender::enqueue()
{
    if (int(m_queue.size()) >= m_queueLimit) {
        qCWarning(svc).noquote() << "[CanSender]: Queue of [" << m_message.name << "] full, dropping the oldest"
                                 << hexBytes(m_queue.front().data(), 8);
        m_queue.pop_front();
    }
    Image image;
    std::memcpy(image.data(), m_message.data, 8);
    m_queue.push_back(image);
    m_pending = true;
    qInfo().noquote() << "[CanSender]: Enqueuing Data" << hexBytes(image.data(), 8) << "For Message ["
                      << m_message.name << "] Queue Size" << m_queue.size();
}

void CanSender::send()
{
    // Before can0 was first up: the image waits in the data image (cyclic) or the queue.
    if (!m_setUpTried)
        return;
    if (!m_open) {
        qCWarning(svc).noquote() << "[CanSender]: Cannot send" << m_message.name
                                 << "as it is not initialized properly or the socket has been closed";
        return;
    }
    if (!m_cyclic && m_pending) {
        m_bcm.head().flags = 0;
        dequeue();
        return;
    }
    m_bcm.head().flags = TX_CP_CAN_ID;
    std::memcpy(m_bcm.frame().data, m_message.data, 8);
    const QString data = hexBytes(m_bcm.frame().data, 8);
    if (writeMessage())
        qInfo().noquote() << "[CanSender]: Successfully Sent [" << m_message.name << "] ID" << idText() << "Data"
                          << data;
    else
        qCWarning(svc).noquote() << "[CanSender]: Error while writing [" << m_message.name << "] ID" << idText()
                                 << "Data" << data << std::strerror(errno) << "Socket Number" << m_socket;
}

void CanSender::dequeue()
{
    if (m_cyclic)
        return;
    while (!m_queue.empty()) {
        const Image image = m_queue.front();
        m_queue.pop_front();
        const QString data = hexBytes(image.data(), 8);
        qInfo().noquote() << "[CanSender]: DeQueuing Data" << data << "For Message [" << m_message.name
                          << "] Queue Size" << m_queue.size();
        std::memcpy(m_bcm.frame().data, image.data(), 8);
        if (writeMessage())
            qInfo().noquote() << "[CanSender]: Successfully Sent [" << m_message.name << "] ID" << idText()
                              << "With Value" << data;
        else
            qCWarning(svc).noquote() << "[CanSender]: Error while writing [" << m_message.name << "] ID" << idText()
                                     << "With Value" << data << std::strerror(errno) << "Socket Number" << m_socket;
    }
    m_pending = false;
}
