/*
 * Checks the memo's command type before the payload, so a result that answers any other call comes
 * back as None and touches nothing in the feature.
 */
#include "spine/cSubscriptionAnswer.h"

using namespace zez_datagram;

cSubscriptionAnswer cSubscriptionAnswer::take(zez_spine::ClientFeature& feature, const zez_spine::DatagramRecord& record,
                                              const zez_spine::DatagramMemo& memo)
{
    cSubscriptionAnswer answer;
    if (memo.getCmdType() != CmdData::nodeManagementSubscriptionRequestCall || !record.getDatagram().isResult())
        return answer;
    const auto result = record.getDatagram().getCmd().getDataAs<ResultData>();
    if (!result)
        return answer;
    // A rejection returns before killPendingSubscription, so take leaves that request pending.
    if (result->getErrorNumber() != 0) {
        answer.kind = Rejected;
        return answer;
    }
    answer.kind = Accepted;
    answer.request = feature.killPendingSubscription(memo.getMsgCounter());
    return answer;
}
