#include "bus/cEthernetInterface.h"

#include <QDebug>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
void putLe16(QByteArray& frame, int at, int value)
{
    frame[at] = char(value & 0xFF);
    frame[at + 1] = char((value >> 8) & 0xFF);
}

bool interfaceRequest(int fd, const QString& name, unsigned long request, ifreq& req)
{
    std::memset(&req, 0, sizeof(req));
    const QByteArray n = name.toLatin1();
    if (n.size() >= IFNAMSIZ)
        return false;
    std::memcpy(req.ifr_name, n.constData(), size_t(n.size()));
    return ::ioctl(fd, request, &req) == 0;
}
} // namespace

cEthernetInterface::cEthernetInterface(QObject* parent) : QObject(parent)
{
}

cEthernetInterface::~cEthernetInterface()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QByteArray cEthernetInterface::buildFrame(const std::array<quint8, 6>& source, quint8 flags, int dutyPerMille,
                                          int levelMv)
{
    QByteArray frame(kFrameSize, '\0');
    for (int i = 0; i < 6; ++i) {
        frame[i] = char(0xFF);
        frame[6 + i] = char(source[size_t(i)]);
    }
    frame[12] = char(0x88);
    frame[13] = char(0xE1);
    frame[14] = 0x01;
    frame[15] = 0x0E;
    frame[16] = char(0xA1);
    frame[19] = 0x00;
    frame[20] = 0x13;
    frame[21] = char(0xD7);
    frame[22] = char(flags & (kPwmChanged | kLevelChanged));
    putLe16(frame, 23, dutyPerMille >= 1 && dutyPerMille <= 999 ? 1000 : 0);
    putLe16(frame, 25, dutyPerMille);
    putLe16(frame, 27, levelMv);
    return frame;
}

bool cEthernetInterface::Init(const QString& iface)
{
    qInfo().noquote() << "[cEthernetInterface] Initializing CP Traces socket...";
    if (m_socket < 0)
        m_socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));
    if (m_socket < 0) {
        qCritical().noquote() << "[cEthernetInterface] Error opening CP Traces socket";
        return false;
    }
    ifreq req;
    if (!interfaceRequest(m_socket, iface, SIOCGIFHWADDR, req)) {
        qCritical().noquote() << QStringLiteral("[cEthernetInterface] %1 Interface not available!").arg(iface);
        return false;
    }
    std::memcpy(m_ownAddress.data(), req.ifr_hwaddr.sa_data, 6);
    if (!interfaceRequest(m_socket, iface, SIOCGIFFLAGS, req) || !(req.ifr_flags & IFF_UP)) {
        qCritical().noquote() << QStringLiteral("[cEthernetInterface] Error: interface '%1' is down").arg(iface);
        return false;
    }
    const unsigned index = ::if_nametoindex(iface.toLatin1().constData());
    if (index == 0) {
        qWarning().noquote() << QStringLiteral("[EthListener] Failed to get interface index for %1: %2")
                                    .arg(iface, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_address = sockaddr_ll{};
    m_address.sll_family = AF_PACKET;
    m_address.sll_protocol = htons(kEtherType);
    m_address.sll_ifindex = int(index);
    m_address.sll_pkttype = PACKET_BROADCAST;
    m_address.sll_halen = 6;
    std::memcpy(m_address.sll_addr, m_ownAddress.data(), 6);
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof(m_address)) != 0) {
        qCritical().noquote() << "[cEthernetInterface] Error on binding CP Traces socket.";
        return false;
    }
    qInfo().noquote() << "[cEthernetInterface] CP Traces socket successfully initialized.";
    m_initialized = true;
    return true;
}

void cEthernetInterface::publish(int pwmPercent, double cpHighVolts)
{
    if (!m_initialized)
        m_initialized = Init(m_interface);
    if (!m_initialized)
        return;
    const int duty = pwmPercent * 10;
    const int level = int(std::trunc(cpHighVolts * 1000.0));
    const int delta = std::abs(level - m_lastLevel);
    quint8 flags = 0;
    if (duty == m_lastPwm) {
        if (level == m_lastLevel)
            return;
        m_lastLevel = level;
        if (delta < kLevelHysteresisMv)
            return;
        flags = kLevelChanged;
    } else {
        m_lastPwm = duty;
        flags = kPwmChanged;
        if (level != m_lastLevel) {
            m_lastLevel = level;
            if (delta >= kLevelHysteresisMv)
                flags |= kLevelChanged;
        }
    }
    send(flags);
}

void cEthernetInterface::send(quint8 flags)
{
    const QByteArray frame = buildFrame(m_ownAddress, flags, m_lastPwm, m_lastLevel);
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));
    if (fd < 0) {
        // Taken before the first log line, which may change it.
        const int error = errno;
        qCritical().noquote() << "[cEthernetInterface] Error opening CP Trace socket.";
        qWarning().noquote() << "[cEthernetInterface] Failed to send frame:" << std::strerror(error);
        return;
    }
    if (::sendto(fd, frame.constData(), size_t(frame.size()), 0, reinterpret_cast<const sockaddr*>(&m_address),
                 sizeof(m_address)) < 0)
        qWarning().noquote() << "[cEthernetInterface] Failed to send frame:" << std::strerror(errno);
    ::close(fd);
}
