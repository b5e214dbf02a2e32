#pragma once
// What the charge point uses of the logs handler: one GetDiagnostics or GetLog job at a time,
// status notifications on request, and the security event log.

#include "logs/LogRequests.h"

#include <QString>

class ILogsHandler
{
public:
    // Prepares the job and its file name; false when the request cannot be served now.
    virtual bool startLogRequest(const logrequests::Request& request) = 0;
    virtual QString getFileName() const = 0;
    // Collects the log and starts its upload; reports every state to the CSMS.
    virtual void processLogRequest() = 0;
    virtual bool isUploadRunning() const = 0;
    // Kind 0 LogStatusNotification, kind 1 DiagnosticsStatusNotification, of the current state.
    virtual void sendStatusNotification(int kind) = 0;
    // Records event 0 to 20 of the security event table; with notify also tells the CSMS.
    virtual void addSecurityEvent(int event, bool notify, const QString& bootId) = 0;

protected:
    ~ILogsHandler() = default;
};
