#pragma once
// The energy manager's answer to a subscription request a client feature sent with
// ClientFeature::subscribe (pending): the request is taken from the stack's pending list once
// the subscription is accepted.

#include "zez/zez_spine.h"

#include <memory>

struct cSubscriptionAnswer
{
    enum eKind
    {
        None, // not the result of a subscription request
        Rejected,
        Accepted,
    };
    eKind kind = None;
    // Accepted: the request answered; null when the stack no longer knew it.
    std::shared_ptr<zez_datagram::SubscriptionManagementRequestCall> request;

    static cSubscriptionAnswer take(zez_spine::ClientFeature& feature, const zez_spine::DatagramRecord& record,
                                    const zez_spine::DatagramMemo& memo);
};
