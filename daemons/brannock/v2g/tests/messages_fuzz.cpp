// The vehicle's bytes through the stack into every message handler: the input is a V2GTP
// stream (the seeds: the captured AC session), answered by the handlers on a real store with
// the session id of the capture, so the requests reach past the session-id check.

#include "MessageHost.h"
#include "SilentEnvironment.h"

#include "core/tests/ManualTimers.h"

#include <algorithm>

namespace {

class FuzzVehicle : public v2gtest::Dispatching<SilentEnvironment>
{
public:
    FuzzVehicle()
    {
        host.persistedNext = 0x0899A6647929A1B0ull;
        host.tls = true;
        host.features = {cBranding::V2G_VAS, cBranding::V2G_VAS_ANNOUNCE, cBranding::V2G_VAS_Tavo_ILF,
                         cBranding::V2G_VAS_ZQ_BPT};
        // The contactors follow the request at once.
        host.onSleep = [this](qint64) { host.db.setICanEVSEState(host.db.getICanEVSEState() == 5 ? 3 : 5); };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The installer's response timer comes from the process-wide factory.
    static ManualTimerFactory& timers = ManualTimerFactory::installed();
    (void)timers;

    FuzzVehicle vehicle;
    VV2GRawMessage message;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(size - at, size_t(VV2GRawMessage::kCapacity));
        std::copy(data + at, data + at + n, message.data);
        message.count = uint32_t(n);
        VV2GTPLock lock(vehicle.entity);
        vehicle.entity.Receive(&message, ReceiveSocketV2GTP);
        at += n;
    }
    return 0;
}
