#include "uds/cSocketCan.h"

#include "logwell/DLT_Logs.h"
#include "stationcan/Can.h"

#include <QDebug>
#include <QMutex>

#include <linux/can/isotp.h>

#include <cerrno>
#include <cstring>

namespace {

const char* const kCtorLabel = "cSocketCan::cSocketCan()";

QMutex s_instanceMutex;
QPointer<cSocketCan> s_instance;

} // namespace

cSocketCan* cSocketCan::instance()
{
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new cSocketCan();
    return s_instance.data();
}

cSocketCan::cSocketCan(QObject* parent) : QObject(parent)
{
    open();
}

cSocketCan::~cSocketCan()
{
    close();
    qInfo().noquote() << "virtual cSocketCan::~cSocketCan()" << " Destroy";
}

bool cSocketCan::open()
{
    if (m_open)
        return true;
    close();
    const auto fd = stationcan::openSocket(stationcan::Kind::IsoTp);
    if (!fd.ok()) {
        qCCritical(svc).noquote() << kCtorLabel << "Could not create Socket";
        return false;
    }
    m_socket = fd.value;
    // A set-up line names the failed step alone.
    const auto fail = [this](const char* reason) {
        qCCritical(svc).noquote() << kCtorLabel << reason;
        close();
        return false;
    };
    can_isotp_fc_options fc{};
    fc.bs = 16;
    fc.stmin = 20;
    fc.wftmax = 0;
    const auto fcSet = stationcan::setOption(m_socket, SOL_CAN_ISOTP, CAN_ISOTP_RECV_FC, &fc, sizeof(fc));
    if (!fcSet.ok())
        return fail("Could not set ISO TP Option CAN_ISOTP_RECV_FC");
    can_isotp_ll_options ll{};
    ll.mtu = 16;
    ll.tx_dl = 8;
    ll.tx_flags = 0;
    const auto llSet = stationcan::setOption(m_socket, SOL_CAN_ISOTP, CAN_ISOTP_LL_OPTS, &ll, sizeof(ll));
    if (!llSet.ok())
        return fail("Could not set ISO TP Option CAN_ISOTP_LL_OPTS");
    const auto index = stationcan::interfaceIndex(m_socket, m_interface.toLatin1().constData());
    if (!index.ok())
        return fail("Could not bind to socket");
    const auto bound = stationcan::bindIsoTp(m_socket, index.value, kRxId, kTxId);
    if (!bound.ok())
        return fail("Could not bind to socket");
    qCInfo(svc).noquote() << kCtorLabel << "Successfully initialized CAN";
    m_open = true;
    return true;
}

void cSocketCan::close()
{
    if (m_socket >= 0)
        stationcan::close(m_socket);
    m_socket = -1;
    m_open = false;
}

QByteArray cSocketCan::readFromCAN()
{
    if (!m_open) {
        qCWarning(svc).noquote() << "[CSocketCAN] " << "Not initialized - run init() first";
        return {};
    }
    QByteArray buffer(kReadBufferSize, '\0');
    const ssize_t n = stationcan::read(m_socket, buffer.data(), size_t(buffer.size()));
    if (n < 1) {
        qCWarning(svc).noquote() << "[CSocketCAN] Error reading from socket: " << std::strerror(errno);
        return {};
    }
    buffer.truncate(int(n));
    return buffer;
}

void cSocketCan::writeToCAN(const void* buf, size_t n)
{
    // Unlike the read's, this line is no service log.
    if (!m_open) {
        qWarning().noquote() << "[CSocketCAN] " << "Not initialized - run init() first";
        return;
    }
    const ssize_t written = stationcan::write(m_socket, buf, n);
    if (written == -1)
        qCWarning(svc).noquote() << "[CSocketCAN] " << "Writing to iCAN failed";
    else if (size_t(written) == n)
        qInfo().noquote() << "void cSocketCan::writeToCAN(const void*, size_t)" << "Writing to iCAN is done successfully";
    else
        qCWarning(svc).noquote() << "[CSocketCAN] " << "Could not write all bytes " << written << " of " << n;
}
