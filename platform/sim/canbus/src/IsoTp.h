#pragma once
// ISO 15765-2 on classic CAN frames for one socket: takes received frame data and time,
// gives frames to send, whole PDUs and errors. No sockets inside.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace canbus {

using Bytes = std::vector<uint8_t>;

struct IsoTpOptions
{
    uint8_t blockSize = 0;     // announced in our flow control
    uint8_t stmin = 0;         // announced in our flow control (ISO-TP coding)
    uint8_t maxWaitFrames = 0; // wait frames we accept as sender (0: none counted)
    bool txPadding = false;
    uint8_t padContent = 0xCC;
    int64_t timeoutUs = 1000000;
};

constexpr size_t kMaxPdu = 4095;

class CIsoTpEngine
{
public:
    explicit CIsoTpEngine(IsoTpOptions options = {}) : m_options(options) {}
    void setOptions(const IsoTpOptions& options) { m_options = options; }
    const IsoTpOptions& options() const { return m_options; }

    // Data bytes of a frame carrying our receive identifier.
    void receive(const uint8_t* data, size_t size, int64_t nowUs);
    // Queues a PDU (1..4095 bytes); false for other sizes.
    bool send(const Bytes& pdu, int64_t nowUs);
    void tick(int64_t nowUs);
    // The next time tick has work, or -1.
    int64_t nextDeadline() const;
    bool sending() const { return m_tx != Tx::Idle; }

    std::deque<Bytes> framesOut;  // data of frames to send with our transmit identifier
    std::deque<Bytes> pdusIn;     // reassembled PDUs
    std::deque<int> errors;       // errno values as the kernel reports them on the socket

    static int64_t stminUs(uint8_t coded);

private:
    void emitFrame(Bytes frame);
    void startNext(int64_t nowUs);
    void sendConsecutive(int64_t nowUs);

    IsoTpOptions m_options;

    enum class Rx { Idle, Receiving } m_rx = Rx::Idle;
    Bytes m_rxBuffer;
    size_t m_rxTotal = 0;
    uint8_t m_rxSequence = 0;
    int m_rxBlock = 0;
    int64_t m_rxDeadline = -1;

    enum class Tx { Idle, WaitFlowControl, Sending } m_tx = Tx::Idle;
    std::deque<Bytes> m_txQueue;
    Bytes m_txPdu;
    size_t m_txOffset = 0;
    uint8_t m_txSequence = 0;
    int m_txBlockLeft = 0;
    uint8_t m_txBlockSize = 0;
    int64_t m_txGapUs = 0;
    int64_t m_txDeadline = -1;
    int m_waitFrames = 0;
};

} // namespace canbus
