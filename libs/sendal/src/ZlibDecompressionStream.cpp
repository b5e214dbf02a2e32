/*
 * Inflates a zlib stream that arrives in pieces and collects the result in m_output. The first
 * WriteNext sets up zlib, and later calls continue with the same history until EndDecompression,
 * after which the next piece starts a new stream. An error ends the stream as well.
 */
#include "sendal/ZlibDecompressionStream.h"

#include <QtGlobal>

#include <cstring>
#include <zlib.h>

namespace utils {

struct CZlibDecompressionStream::State
{
    z_stream zlib;
    bool initialized = false;

    State() { std::memset(&zlib, 0, sizeof(zlib)); }
};

CZlibDecompressionStream::CZlibDecompressionStream() : m_state(new State) {}

CZlibDecompressionStream::~CZlibDecompressionStream()
{
    Close();
}

bool CZlibDecompressionStream::isInitialized() const
{
    return m_state->initialized;
}

// Appends to m_output without emptying it first. windowBits counts only when a stream starts and
// is ignored while one is running.
bool CZlibDecompressionStream::WriteNext(const QByteArray& compressed, int windowBits)
{
    if (compressed.isEmpty())
        return true;
    z_stream& zs = m_state->zlib;
    if (!m_state->initialized || !m_workBuffer) {
        if (!m_workBuffer)
            m_workBuffer.reset(new char[kWorkBufferSize]);
        std::memset(&zs, 0, sizeof(zs));
        zs.next_out = reinterpret_cast<Bytef*>(m_workBuffer.get());
        zs.avail_out = kWorkBufferSize;
        const int result = inflateInit2(&zs, windowBits);
        if (result != Z_OK) {
            qCritical("[zDecompStream] Decompression initialization failed, inflateInit returned error %d", result);
            // initialized is still false, so the next call tries the set-up again.
            std::memset(&zs, 0, sizeof(zs));
            return false;
        }
        m_state->initialized = true;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    zs.avail_in = static_cast<uInt>(compressed.size());

    m_finished = false;
    // Goes on while input remains, and once more after a call that filled the work buffer,
    // since zlib may hold back output although it has consumed all input.
    bool bufferFilled = false;
    while (!m_finished && (zs.avail_in > 0 || bufferFilled)) {
        zs.next_out = reinterpret_cast<Bytef*>(m_workBuffer.get());
        zs.avail_out = kWorkBufferSize;
        const int result = inflate(&zs, Z_NO_FLUSH);
        const int produced = kWorkBufferSize - static_cast<int>(zs.avail_out);
        bufferFilled = zs.avail_out == 0;
        if (produced > 0) {
            // The limit applies to all of m_output, including what earlier calls left there.
            if (m_output.size() + produced > kMaxOutputSize) {
                qCritical("[zDecompStream] Decompression failed: output exceeds %d bytes", kMaxOutputSize);
                EndDecompression();
                return false;
            }
            m_output.append(m_workBuffer.get(), produced);
        }
        if (result == Z_STREAM_END) {
            // zlib reports Z_BUF_ERROR when it can make no progress. After output that exactly
            // filled the work buffer, the extra round ends this way, which is no failure.
            m_finished = true;
        } else if (result == Z_BUF_ERROR && zs.avail_in == 0) {
            break; // nothing held back after all
        } else if (result != Z_OK) {
            qCritical("[zDecompStream] Decompression failed with error %d", result);
            EndDecompression();
            return false;
        }
    }
    return true;
}

// May be called repeatedly. The work buffer is kept for the next stream, and m_output is left
// alone.
void CZlibDecompressionStream::EndDecompression()
{
    if (!m_state->initialized)
        return;
    inflateEnd(&m_state->zlib);
    std::memset(&m_state->zlib, 0, sizeof(m_state->zlib));
    m_state->initialized = false;
}

void CZlibDecompressionStream::Close()
{
    EndDecompression();
    m_workBuffer.reset();
}

} // namespace utils
