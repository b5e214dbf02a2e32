#pragma once
// Turns one message of the CSMS into a call of one typed handler, and answers on its own what
// no handler takes. The charge point derives from it and overrides the handlers it implements.

#include "csms/Messages.h"

#include "sendal/OcppDatagram.h"

#include <QString>

namespace ocpp2 {

class CCentralSystemProxy;

class CChargePointStub
{
public:
    virtual ~CChargePointStub() = 0;

    virtual void OnDatagram(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy);
    virtual void OnCallError(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy) = 0;

#define TESSARK_RESPONSE_HANDLER(Name)                                                                                 \
    virtual void On##Name##Response(CCentralSystemProxy& proxy, const QString& msgId,                                 \
                                    const message::Name##Response& msg);
    TESSARK_CP_ACTIONS(TESSARK_RESPONSE_HANDLER)
#undef TESSARK_RESPONSE_HANDLER

#define TESSARK_REQUEST_HANDLER(Name)                                                                                  \
    virtual void On##Name##Request(CCentralSystemProxy& proxy, const QString& msgId,                                  \
                                   const message::Name##Request& msg);
    TESSARK_CSMS_ACTIONS(TESSARK_REQUEST_HANDLER)
#undef TESSARK_REQUEST_HANDLER

protected:
    // What a request handler the charge point leaves alone answers.
    void OnRequestNotSupported(CCentralSystemProxy& proxy, const QString& msgId);

private:
    struct Entry;
    template <typename Record, void (CChargePointStub::*Handler)(CCentralSystemProxy&, const QString&, const Record&)>
    bool decodeAndHandle(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy, QString& error);
    template <typename Record, void (CChargePointStub::*Handler)(CCentralSystemProxy&, const QString&, const Record&)>
    void dispatchRequest(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy);
    template <typename Record, void (CChargePointStub::*Handler)(CCentralSystemProxy&, const QString&, const Record&)>
    void dispatchResponse(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy);
    static const Entry* find(const Entry* begin, const Entry* end, const QByteArray& action);
};

} // namespace ocpp2
