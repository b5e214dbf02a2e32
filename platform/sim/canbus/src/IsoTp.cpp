/*
 * Splits outgoing PDUs into CAN frame payloads and rebuilds incoming ones, with no I/O and no
 * clock of its own: the caller passes in frames and the current time. Results are only appended to
 * framesOut, pdusIn and errors, which the caller has to drain after receive, send or tick.
 * Receiving and sending are separate state machines, so a PDU can arrive while another leaves. One
 * PDU is sent at a time; whatever ends it, success or error, goes through startNext so that the
 * queue keeps moving.
 */
#include "IsoTp.h"

#include <algorithm>
#include <cerrno>

namespace canbus {

// Turns a coded separation time into microseconds: 0x14 gives 20000, 0xF3 gives 300.
int64_t CIsoTpEngine::stminUs(uint8_t coded)
{
    if (coded <= 0x7F)
        return int64_t(coded) * 1000;
    if (coded >= 0xF1 && coded <= 0xF9)
        return int64_t(coded - 0xF0) * 100;
    return 127000;  // reserved values count as the largest
}

void CIsoTpEngine::emitFrame(Bytes frame)
{
    // Every caller builds at most 8 bytes, so the resize only ever pads and never cuts.
    if (m_options.txPadding)
        frame.resize(8, m_options.padContent);
    framesOut.push_back(std::move(frame));
}

void CIsoTpEngine::receive(const uint8_t* data, size_t size, int64_t nowUs)
{
    if (size < 1)
        return;
    const uint8_t kind = data[0] >> 4;
    switch (kind) {
    case 0: {  // single frame
        const size_t length = data[0] & 0x0F;
        // The length nibble must fit the bytes that really arrived; otherwise the frame is ignored
        // and a running reception continues.
        if (length == 0 || length > 7 || length + 1 > size)
            return;
        m_rx = Rx::Idle;  // a new PDU ends an unfinished one
        pdusIn.emplace_back(data + 1, data + 1 + length);
        return;
    }
    case 1: {  // first frame
        if (size < 8)
            return;
        const size_t total = (size_t(data[0] & 0x0F) << 8) | data[1];
        // Fewer than 8 bytes would have fitted a single frame, so such a first frame is ignored.
        // The 12-bit length cannot exceed 4095, which bounds the buffer.
        if (total < 8)
            return;
        // Overwrites any unfinished reception without reporting an error. The sequence starts at 1
        // because the first frame counts as number 0.
        m_rxBuffer.assign(data + 2, data + 8);
        m_rxTotal = total;
        m_rxSequence = 1;
        m_rxBlock = 0;
        m_rx = Rx::Receiving;
        m_rxDeadline = nowUs + m_options.timeoutUs;
        emitFrame({0x30, m_options.blockSize, m_options.stmin});
        return;
    }
    case 2: {  // consecutive frame
        if (m_rx != Rx::Receiving)
            return;
        // A lost, repeated or reordered frame ends the whole reception; later consecutive frames
        // are then ignored until a new first frame.
        if ((data[0] & 0x0F) != m_rxSequence) {
            m_rx = Rx::Idle;
            errors.push_back(EILSEQ);
            return;
        }
        m_rxSequence = (m_rxSequence + 1) & 0x0F;
        // The last term cuts off padding: with a total of 10, the first frame brought 6 bytes, so
        // only 4 of the next 7 are taken.
        const size_t take = std::min({size - 1, size_t(7), m_rxTotal - m_rxBuffer.size()});
        m_rxBuffer.insert(m_rxBuffer.end(), data + 1, data + 1 + take);
        if (m_rxBuffer.size() >= m_rxTotal) {
            m_rx = Rx::Idle;
            pdusIn.push_back(std::move(m_rxBuffer));
            m_rxBuffer.clear();
            return;
        }
        m_rxDeadline = nowUs + m_options.timeoutUs;
        // Reached only while bytes are still missing, so no flow control follows the last frame.
        // With a block size of 4, frames 4, 8 and so on are each answered by a new one; 0 means
        // the first is enough.
        if (m_options.blockSize && ++m_rxBlock == m_options.blockSize) {
            m_rxBlock = 0;
            emitFrame({0x30, m_options.blockSize, m_options.stmin});
        }
        return;
    }
    case 3: {  // flow control
        if (m_tx != Tx::WaitFlowControl || size < 3)
            return;
        const uint8_t status = data[0] & 0x0F;
        if (status == 1) {
            // With a limit of 2, two wait frames each restart the timeout and the third aborts the
            // PDU.
            if (m_options.maxWaitFrames && ++m_waitFrames > m_options.maxWaitFrames) {
                m_tx = Tx::Idle;
                errors.push_back(ECOMM);
                startNext(nowUs);
                return;
            }
            m_txDeadline = nowUs + m_options.timeoutUs;
            return;
        }
        // Any status other than continue (0) or wait (1) gives up this PDU, and the next queued
        // one starts.
        if (status != 0) {
            m_tx = Tx::Idle;
            errors.push_back(EMSGSIZE);
            startNext(nowUs);
            return;
        }
        m_txBlockSize = data[1];
        m_txBlockLeft = data[1];
        m_txGapUs = stminUs(data[2]);
        m_tx = Tx::Sending;
        // A deadline of now lets the first consecutive frame leave within this call instead of
        // waiting for a tick.
        m_txDeadline = nowUs;
        sendConsecutive(nowUs);
        return;
    }
    default:
        return;
    }
}

// True means queued, not delivered; a later failure shows up only in errors.
bool CIsoTpEngine::send(const Bytes& pdu, int64_t nowUs)
{
    if (pdu.empty() || pdu.size() > kMaxPdu)
        return false;
    m_txQueue.push_back(pdu);
    if (m_tx == Tx::Idle)
        startNext(nowUs);
    return true;
}

void CIsoTpEngine::startNext(int64_t nowUs)
{
    // Single frames need no answer, so the loop sends them back to back until the queue is empty
    // or a long PDU has to wait for flow control.
    while (m_tx == Tx::Idle && !m_txQueue.empty()) {
        m_txPdu = std::move(m_txQueue.front());
        m_txQueue.pop_front();
        if (m_txPdu.size() <= 7) {
            Bytes frame{uint8_t(m_txPdu.size())};
            frame.insert(frame.end(), m_txPdu.begin(), m_txPdu.end());
            emitFrame(std::move(frame));
            continue;
        }
        // The length is spread over 12 bits: 300 bytes (0x12C) gives 0x11 0x2C, followed by the
        // first 6 data bytes.
        Bytes frame{uint8_t(0x10 | (m_txPdu.size() >> 8)), uint8_t(m_txPdu.size() & 0xFF)};
        frame.insert(frame.end(), m_txPdu.begin(), m_txPdu.begin() + 6);
        emitFrame(std::move(frame));
        m_txOffset = 6;
        m_txSequence = 1;
        m_waitFrames = 0;
        m_tx = Tx::WaitFlowControl;
        m_txDeadline = nowUs + m_options.timeoutUs;
    }
}

void CIsoTpEngine::sendConsecutive(int64_t nowUs)
{
    // With no gap the deadline stays in the past and a whole block leaves in one call. With a gap
    // each call sends one frame, and a late tick does not catch up on missed ones.
    while (m_tx == Tx::Sending && nowUs >= m_txDeadline) {
        const size_t take = std::min(size_t(7), m_txPdu.size() - m_txOffset);
        Bytes frame{uint8_t(0x20 | m_txSequence)};
        frame.insert(frame.end(), m_txPdu.begin() + m_txOffset, m_txPdu.begin() + m_txOffset + take);
        emitFrame(std::move(frame));
        m_txOffset += take;
        // Wraps from 15 to 0, matching the check in receive.
        m_txSequence = (m_txSequence + 1) & 0x0F;
        if (m_txOffset >= m_txPdu.size()) {
            m_tx = Tx::Idle;
            startNext(nowUs);
            return;
        }
        // Checked after the end of the PDU, so a block that finishes with the last byte does not
        // wait for another flow control.
        if (m_txBlockSize && --m_txBlockLeft == 0) {
            m_tx = Tx::WaitFlowControl;
            m_txDeadline = nowUs + m_options.timeoutUs;
            return;
        }
        if (m_txGapUs > 0)
            m_txDeadline = nowUs + m_txGapUs;
    }
}

void CIsoTpEngine::tick(int64_t nowUs)
{
    if (m_rx == Rx::Receiving && nowUs >= m_rxDeadline) {
        m_rx = Rx::Idle;
        errors.push_back(ETIMEDOUT);
    }
    // In this state the deadline is the flow control timeout; in Sending the same field holds the
    // time of the next frame.
    if (m_tx == Tx::WaitFlowControl && nowUs >= m_txDeadline) {
        m_tx = Tx::Idle;
        errors.push_back(ECOMM);
        startNext(nowUs);
    }
    sendConsecutive(nowUs);
}

int64_t CIsoTpEngine::nextDeadline() const
{
    int64_t next = -1;
    auto consider = [&next](int64_t t) {
        if (t >= 0 && (next < 0 || t < next))
            next = t;
    };
    if (m_rx == Rx::Receiving)
        consider(m_rxDeadline);
    // Covers both meanings of the transmit deadline, so a poll loop can sleep until exactly the
    // next timeout or gap.
    if (m_tx != Tx::Idle)
        consider(m_txDeadline);
    return next;
}

} // namespace canbus
