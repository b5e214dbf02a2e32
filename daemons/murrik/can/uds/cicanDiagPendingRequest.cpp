#include "uds/cicanDiagPendingRequest.h"

#include "core/cSequenceNumber.h"
#include "frames/MessageTypes.h"
#include "frames/TpPayloads.h"

#include <QDebug>
#include <QMutex>

cicanDiagPendingRequest* cicanDiagPendingRequest::instance()
{
    static QPointer<cicanDiagPendingRequest> object;
    static QBasicMutex mutex;
    QMutexLocker lock(&mutex);
    if (!object)
        object = new cicanDiagPendingRequest();
    return object;
}

cicanDiagPendingRequest::cicanDiagPendingRequest(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &cicanDiagPendingRequest::onPendingTimeout);
    connect(this, &cicanDiagPendingRequest::sigTimerStop, m_timer, &QTimer::stop);
    connect(this, &cicanDiagPendingRequest::sigTimerStart, m_timer, qOverload<int>(&QTimer::start));
}

void cicanDiagPendingRequest::onwaitForResponse(int timeout)
{
    if (m_state == Stopped) {
        m_state = Idle;
        return;
    }
    if (m_state == Waiting)
        return;
    m_state = Waiting;
    Q_EMIT sigTimerStart(timeout);
}

void cicanDiagPendingRequest::onStopPending()
{
    Q_EMIT sigTimerStop();
    m_state = Stopped;
}

void cicanDiagPendingRequest::onPendingTimeout()
{
    cIcanTpReadIdInd indication;
    indication.fromByteArray(m_request.payload);
    cIcanTpReadIdResp answer;
    answer.init(indication.dataId, indication.bufnr, 0, 0, kPendingStatus, {});
    qInfo().noquote() << "void cicanDiagPendingRequest::onPendingTimeout()" << "ICAN_TP_READ_ID_RESP:"
                      << answer.toString();
    Q_EMIT sendPendingM4Message(CTTYMessage(ICAN_TP_READ_ID_RESP, M4_SOURCE_A7, m_request.source,
                                            cSequenceNumber::next(), answer.toByteArray()));
    Q_EMIT PendingTimeout();
    Q_EMIT sigTimerStop();
    m_state = Idle;
}
