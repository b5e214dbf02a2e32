/*
 * Decides whether a GetLog request becomes a job and reports that job's progress to the CSMS.
 * OnGetLogRequest runs its checks and sends the answer, and only an accepted request is handed to
 * the log handler. The handler's statuses come back through a queued signal. The flag sent with
 * each status updates m_logUploadRunning, so the last status of a job lets the next request in.
 */
#include "logs/CGetLogRequests.h"

#include "logs/CLogsHandler.h"
#include "logs/ILogCollectionHost.h"

#include "csms/CCentralSystemProxy.h"

#include <QDebug>
#include <QUrl>

namespace ocpp2 {

CGetLogRequests::CGetLogRequests(CLogsHandler& logs, ILogCollectionHost& host, QObject* parent)
    : QObject(parent), m_logs(logs), m_host(host)
{
    connect(&m_logs, &CLogsHandler::sigSendLogStatusNotification, this, &CGetLogRequests::onSendLogStatusNotification,
            Qt::QueuedConnection);
}

void CGetLogRequests::OnGetLogRequest(CCentralSystemProxy& proxy, const QString& msgId,
                                      const message::GetLogRequest& request)
{
    message::GetLogResponse response;
    response.status = type::LogStatusEnum::Enum::Rejected;
    response.filename = m_logs.GetFileName();
    const bool guaranteed = m_host.QueueAllMessages();
    const QString scheme = QUrl(request.log.remoteLocation).scheme();

    // The checks without side effects come first. PrepareLogCollection stands last because it sets
    // the handler's file name and log kind, which would disturb a job that is still running.
    if (!m_host.IsNormalOp()) {
        qWarning().noquote() << "[ChargePointImpl] GetLogRequest is rejected in state: " + m_host.RegistrationStateName();
    } else if (m_logUploadRunning) {
        qInfo().noquote() << "[ChargePointImpl] GetLogRequest while uploading" << m_logs.GetFileName();
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")
               && scheme != QLatin1String("ftps")) {
        qWarning() << "[ChargePointImpl]: Requested scheme is not supported";
    } else if (!m_logs.PrepareLogCollection(request)) {
        qInfo() << "[ChargePointImpl] GetLog is rejected as it can't be processed now, Try again later";
    } else {
        response.status = type::LogStatusEnum::Enum::Accepted;
        // Read again because PrepareLogCollection has just fixed a new name; a rejection keeps the
        // name read at the top.
        response.filename = m_logs.GetFileName();
        proxy.Response(msgId, response, guaranteed);
        m_logUploadRunning = true;
        m_logRequestId = request.requestId;
        m_logs.HandleGetLogRequest(request);
        return;
    }
    proxy.Response(msgId, response, guaranteed);
}

void CGetLogRequests::onSendLogStatusNotification(type::UploadLogStatusEnum status, bool isGetLogProcessing)
{
    m_last.request.status = status;
    m_last.request.requestId = m_logRequestId;
    // sendTime moves only when Request returns true, while m_last.request already holds the new
    // status either way.
    if (m_host.CsmsLink().Request(m_last.request, &m_last.messageId, m_host.QueueAllMessages(), 0, true, 1))
        m_last.sendTime = utils::Timeout::Now();
    m_logUploadRunning = isGetLogProcessing;
}

} // namespace ocpp2
