#pragma once
// Stands in for the application's signal map on the receiver's thread: of the decoded
// power-board signals only the heartbeat counter goes on, as an int, to the given emitter.

#include "bus/IiCanSignalSink.h"

#include <functional>
#include <utility>

class cCanHeartbeatRelay : public IiCanSignalSink
{
public:
    static constexpr quint32 kHeartbeatSignal = 75;

    explicit cCanHeartbeatRelay(std::function<void(int)> emitHeartbeat) : m_emit(std::move(emitHeartbeat)) {}

    void onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& value) override
    {
        // The counter is 3 bits: its byte image is one byte.
        if (signal == kHeartbeatSignal && !value.isEmpty())
            m_emit(quint8(value.at(0)));
    }

private:
    std::function<void(int)> m_emit;
};
