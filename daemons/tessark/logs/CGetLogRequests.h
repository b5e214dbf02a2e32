#pragma once
// The charge point's side of GetLog: whether a request may start a job (answered before the
// job starts), and one LogStatusNotification per status of the log collection. The charge
// point's OnGetLogRequest and its status slot forward here.

#include "messages/Firmware.h"
#include "sendal/Timeout.h"

#include <QObject>
#include <QString>

namespace ocpp2 {

class CCentralSystemProxy;
class CLogsHandler;
class ILogCollectionHost;

struct LastLogStatusNotification
{
    message::LogStatusNotificationRequest request; // status unset (-1) until the first status
    QString messageId;
    utils::Timeout sendTime;
};

class CGetLogRequests : public QObject
{
    Q_OBJECT
public:
    // Follows the handler's status signal, queued.
    CGetLogRequests(CLogsHandler& logs, ILogCollectionHost& host, QObject* parent = nullptr);

    void OnGetLogRequest(CCentralSystemProxy& proxy, const QString& msgId, const message::GetLogRequest& request);

    bool IsLogUploadRunning() const { return m_logUploadRunning; }
    int LogRequestId() const { return m_logRequestId; }
    // What TriggerMessage sends again.
    const LastLogStatusNotification& LastNotification() const { return m_last; }

public slots:
    void onSendLogStatusNotification(ocpp2::type::UploadLogStatusEnum status, bool isGetLogProcessing);

private:
    CLogsHandler& m_logs;
    ILogCollectionHost& m_host;
    bool m_logUploadRunning = false;
    int m_logRequestId = 0;
    LastLogStatusNotification m_last;
};

} // namespace ocpp2
