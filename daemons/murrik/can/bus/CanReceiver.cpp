/*
 * Reads CAN frames from a raw socket and passes their signals to the sink. initialize() opens,
 * binds and filters the socket, and only after all of that succeeds does it create the notifier
 * that drives receiveMessage(). Each complete frame is stored by its id and then decoded at once
 * through sigProcessFrame. These steps run in one thread, so the stored frames need no lock.
 */
#include "bus/CanReceiver.h"

#include "bus/ciCanDatabase.h"

#include "logwell/DLT_Logs.h"
#include "stationcan/Can.h"

#include <QDebug>

#include <linux/can/raw.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

CanReceiver::CanReceiver(IiCanSignalSink* application, QObject* parent)
    : QObject(parent), m_application(application)
{
}

CanReceiver::~CanReceiver()
{
    // Negative means that no set-up succeeded or that a failed one has already closed the socket.
    if (m_socket < 0)
        return;
    if (stationcan::close(m_socket) == 0)
        qInfo().noquote() << "[CanReceiver]: Socket has been closed";
    else
        qInfo().noquote() << "[CanReceiver]: Socket did not closed" << std::strerror(errno);
    m_socket = -1;
    m_open = false;
    if (m_notifier)
        m_notifier->deleteLater();
}

// Used by the failure paths of initialize(), before a notifier exists, so there is none to stop
// here.
void CanReceiver::closeSocket()
{
    stationcan::close(m_socket);
    m_socket = -1;
    m_open = false;
}

void CanReceiver::initialize()
{
    std::vector<can_filter> filters;
    // The mask compares the 11 bits of a standard id, so each entry lets one message id through.
    for (const quint32 id : ciCanDatabase::instance().canIdsForNode(kIcanNodeKom))
        filters.push_back(can_filter{id, CAN_SFF_MASK});

    const auto fd = stationcan::openSocket(stationcan::Kind::Raw);
    if (!fd.ok()) {
        qCCritical(svc).noquote() << "[CanReceiver]: ERROR: Socket error" << std::strerror(fd.error);
        return;
    }
    m_socket = fd.value;
    const auto index = stationcan::interfaceIndex(m_socket, m_interface.toLatin1().constData());
    if (!index.ok()) {
        qCCritical(svc).noquote() << "[CanReceiver]: ERROR: IOCTL Error" << std::strerror(index.error);
        closeSocket();
        return;
    }
    const auto bound = stationcan::bindRaw(m_socket, index.value);
    if (!bound.ok()) {
        qCWarning(svc).noquote() << "[CanReceiver]: ERROR: Bind Error" << std::strerror(bound.error);
        closeSocket();
        return;
    }
    // The kernel applies the list, so unwanted frames do not wake this thread. An empty list would
    // make the socket receive nothing.
    const auto filtered = stationcan::setOption(m_socket, SOL_CAN_RAW, CAN_RAW_FILTER, filters.data(),
                                                socklen_t(filters.size() * sizeof(can_filter)));
    if (!filtered.ok()) {
        qCWarning(svc).noquote() << "[CanReceiver]: Error while filtering the PWR_B messages"
                                 << std::strerror(filtered.error);
        closeSocket();
        return;
    }
    m_filterCount = int(filters.size());
    m_open = true;
    qInfo().noquote() << "[CanReceiver]: Bind succesffuly, Socket number " << m_socket;
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    // Direct, so a frame is decoded before receiveMessage() returns and before the next frame can
    // replace it.
    connect(this, &CanReceiver::sigProcessFrame, this, &CanReceiver::onProcessingFrame, Qt::DirectConnection);
    connect(m_notifier, &QSocketNotifier::activated, this, &CanReceiver::receiveMessage);
    qCInfo(svc).noquote() << "[CanReceiver]: Can Receiver is running";
}

// Takes one frame per call; the notifier fires again while more are waiting.
void CanReceiver::receiveMessage()
{
    can_frame frame{};
    const ssize_t got = stationcan::read(m_socket, &frame, sizeof(frame));
    if (got < 0) {
        qCWarning(svc).noquote() << "[CanReceiver]: ERROR: Failed to read from socket" << std::strerror(errno);
        return;
    }
    if (size_t(got) < sizeof(frame)) {
        qCWarning(svc).noquote() << "[CanReceiver]: ERROR: incomplete CAN frame";
        return;
    }
    // The ISO-TP request id is skipped, since those frames belong to the UDS socket and carry no
    // signals for the decoder.
    if (frame.can_id == kIsoTpRequestId)
        return;
    // Stored before the signal goes out, because the slot gets just the id and looks the frame up.
    // One frame is kept per id, the latest.
    m_frames[frame.can_id] = frame;
    Q_EMIT sigProcessFrame(frame.can_id);
}

void CanReceiver::onProcessingFrame(canid_t MessageID)
{
    const auto it = m_frames.find(MessageID);
    if (it == m_frames.end() || !m_application)
        return;
    const can_frame frame = it->second;
    const auto outcome = m_decoder.decode(frame.can_id, frame.can_dlc, frame.data, *m_application);
    // A frame can be shorter than its signals need; the decoder counts those it could not read,
    // and they keep their former value.
    if (outcome.beyondDlc > 0)
        qCWarning(svc).noquote() << "[CanReceiver]: Short frame ID" << QString::number(frame.can_id, 16)
                                 << "DLC" << frame.can_dlc << "," << outcome.beyondDlc
                                 << "signals beyond it keep their value";
}
