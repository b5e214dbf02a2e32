#pragma once
// A DataTransfer request of the ISO 15118 extensions that the charge point sends, and sends
// again, until its answer comes: the answer is recognised by the id of the last transmission,
// the elapsed time counts from the first.

#include "csms/ICentralSystemProxy.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace ocpp {

struct TrackedDataTransfer
{
    DataTransfer_Req req;
    quint64 reqId = 0;
    QDateTime sendTime;
    QElapsedTimer elapsed;

    // Sends the request, keeps its id and the time; the elapsed timer starts only once.
    void Send(ocpp16::ICentralSystemProxy& proxy, int timeoutSeconds);
};

} // namespace ocpp
