#include "bus/cCanFrameDecoder.h"

#include "bus/ciCanDatabase.h"
#include "bus/ciCanSignalCodec.h"

#include <cstring>

cCanFrameDecoder::Outcome cCanFrameDecoder::decode(quint32 canId, quint8 dlc, const quint8* data,
                                                   IiCanSignalSink& sink)
{
    Outcome outcome;
    const ciCanDatabase& db = ciCanDatabase::instance();
    outcome.message = db.messageForCanId(canId);
    if (outcome.message == 0)
        return outcome;
    const int bits = 8 * qMin<int>(dlc, 8);
    for (const quint32 signal : db.signalsOfMessage(outcome.message)) {
        const ciCanSignalDef* row = ciCanSignal(signal);
        if (!row)
            continue;
        // Padding of a short frame never becomes a value.
        if (row->startBit + row->length > bits) {
            ++outcome.beyondDlc;
            continue;
        }
        quint8 bytes[8];
        const int size = ciCanExtractSignal(data, row->startBit, row->length, bytes);
        Slot& slot = m_values[signal];
        if (slot.seen && slot.size == size && std::memcmp(slot.bytes, bytes, size_t(size)) == 0)
            continue;
        std::memcpy(slot.bytes, bytes, size_t(size));
        slot.size = quint8(size);
        slot.seen = true;
        QByteArray value(reinterpret_cast<const char*>(bytes), size);
        sink.onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), value);
        ++outcome.forwarded;
    }
    return outcome;
}
