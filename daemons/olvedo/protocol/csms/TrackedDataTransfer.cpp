/*
 * Sends the request under a new id each time, so an answer to an earlier transmission no longer
 * matches.
 */
#include "csms/TrackedDataTransfer.h"

namespace ocpp {

void TrackedDataTransfer::Send(ocpp16::ICentralSystemProxy& proxy, int timeoutSeconds)
{
    reqId = proxy.DataTransfer(req, timeoutSeconds);
    sendTime = QDateTime::currentDateTimeUtc();
    if (!elapsed.isValid())
        elapsed.start();
}

} // namespace ocpp
