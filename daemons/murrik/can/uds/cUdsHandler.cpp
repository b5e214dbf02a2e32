#include "uds/cUdsHandler.h"

#include "uds/UdsRequest.h"
#include "uds/cSocketCan.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QSocketNotifier>

cUdsHandler::cUdsHandler(IUdsEntry* application, cSocketCan* socket, QObject* parent)
    : QObject(parent), m_application(application), m_socket(socket ? socket : cSocketCan::instance())
{
}

void cUdsHandler::InitializeSocketUDS()
{
    if (!m_socket)
        return;
    // The socket was first tried while the daemon was built, maybe before can0 was there.
    if (!m_socket->open() || m_notifier)
        return;
    m_notifier = new QSocketNotifier(m_socket->descriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &cUdsHandler::UDSHandling);
    qInfo().noquote() << "[InitializeSocketUDS] UDS Socket Initialized Successfully.";
}

void cUdsHandler::UDSHandling()
{
    const QByteArray bytes = m_socket ? m_socket->readFromCAN() : QByteArray();
    if (bytes.isEmpty()) {
        qCWarning(svc).noquote() << "[UDSHandling] Failed To Receive Data From CAN Socket.";
        return;
    }
    const UdsRequest request = parseUdsRequest(bytes);
    qInfo().noquote() << "[UDSHandling] Data is " << udsLogText(bytes, request.identifier);
    switch (request.kind) {
    case UDS_KIND_READ:
        qInfo().noquote() << "[UDSHandling] Receive Read Data By ID Frame";
        break;
    case UDS_KIND_WRITE:
        qInfo().noquote() << "[UDSHandling] Receive Write Data By ID Frame";
        break;
    case UDS_KIND_IOC:
        qInfo().noquote() << "[UDSHandling] Receive IOC Data By ID Frame";
        break;
    case UDS_KIND_ROUTINE:
        qInfo().noquote() << "[UDSHandling] Receive ISTOP Data By ID Frame";
        break;
    default:
        qWarning().noquote() << "[UDSHandling] Invalid type";
        break;
    }
    if (m_application)
        m_application->iCanUdsApplication(request.service, request.identifier, request.kind, request.data, kUdsNoItem);
}
