#pragma once
// What the log collection needs of the charge point object. The charge point implements it
// and owns the handler; nothing here reaches into the charge point otherwise.

#include <QString>

namespace ocpp2 {

class CCentralSystemProxy;

class ILogCollectionHost
{
public:
    virtual ~ILogCollectionHost() = default;

    // GetLog is served only in the registration state NormalOp; the name goes to the refusal's log line.
    virtual bool IsNormalOp() const = 0;
    virtual QString RegistrationStateName() const = 0;
    // QueueAllMessages of OCPPCommCtrlr: the guaranteed flag of the answer and the notifications.
    virtual bool QueueAllMessages() const = 0;
    // The secret-file id selected for "X509_Certificate" or "Private_Key".
    virtual int GetSecurityFileId(const QString& key) const = 0;
    // The link that carries the GetLog answer and the LogStatusNotifications.
    virtual CCentralSystemProxy& CsmsLink() = 0;
};

} // namespace ocpp2
