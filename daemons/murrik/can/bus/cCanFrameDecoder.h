#pragma once
// Frames into changed signal values, free of sockets: (CAN id, DLC, data) in, one call of
// the sink per signal whose raw bytes differ from the last ones forwarded. The first frame
// of a message forwards all its signals. An unchanged frame allocates nothing.

#include "bus/IiCanSignalSink.h"

#include <array>

class cCanFrameDecoder
{
public:
    struct Outcome
    {
        quint32 message = 0;     // 0: not an iCAN message, nothing decoded
        int forwarded = 0;
        int beyondDlc = 0;       // signals past the frame's length, left at their last value
    };

    // data holds 8 bytes; only the first dlc (at most 8) carry values.
    Outcome decode(quint32 canId, quint8 dlc, const quint8* data, IiCanSignalSink& sink);

private:
    struct Slot
    {
        quint8 bytes[8];
        quint8 size;
        bool seen;
    };
    std::array<Slot, kIcanSignalCount + 1> m_values{};
};
