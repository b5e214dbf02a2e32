#include "core/cPendingRequest.h"

cPendingRequest::cPendingRequest(const CTTYMessage& message, int timeoutMs, QObject* parent)
    : QObject(parent), m_message(message), m_seqNr(uint(message.seqNr)), m_timer(this)
{
    connect(&m_timer, &QTimer::timeout, this, &cPendingRequest::noresponse);
    m_timer.start(timeoutMs);
}

void cPendingRequest::noresponse()
{
    m_timer.stop();
    Q_EMIT timeoutOccured(m_seqNr);
}
