#include "vas/http/ChunkedDecoder.h"

#include <QDebug>

namespace vas {

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The vehicles' size lines carry nothing else; anything else weighs nothing.
    return 0;
}
} // namespace

void ChunkedDecoder::endSizeLine()
{
    if (m_size == 0) {
        qInfo() << "[VAS] [decodeChunkedHTTPData] Received all post request data";
        m_state = State::Complete;
    } else if (m_size > kMaxBodyBytes || m_total + m_size > kMaxBodyBytes) {
        qWarning() << "[VAS] [decodeChunkedHTTPData] Invalid data size present in requested VAS data:" << m_size;
        m_state = State::Failed;
    } else {
        m_remaining = m_size;
        m_state = State::Data;
    }
    m_size = 0;
}

void ChunkedDecoder::feed(const QByteArray& block, QByteArray& out)
{
    int i = 0;
    const int n = block.size();
    while (i < n) {
        switch (m_state) {
        case State::Size:
            if (block[i] == '\r') {
                m_state = State::SizeLineEnd;
            } else if (m_size <= kMaxBodyBytes) {
                m_size = m_size * 16 + hexDigit(block[i]);
            }
            ++i;
            break;
        case State::SizeLineEnd:
            if (block[i] == '\n') {
                ++i;
                endSizeLine();
            } else {
                // A carriage return without its line feed is one more (empty) digit.
                if (m_size <= kMaxBodyBytes)
                    m_size *= 16;
                m_state = State::Size;
            }
            break;
        case State::Data: {
            const int take = int(qMin<qint64>(m_remaining, n - i));
            out.append(block.constData() + i, take);
            i += take;
            m_remaining -= take;
            m_total += take;
            if (m_remaining == 0) {
                m_skip = 2;
                m_state = State::DataEnd;
            }
            break;
        }
        case State::DataEnd:
            // The line end after the chunk's data is skipped unread.
            ++i;
            if (--m_skip == 0)
                m_state = State::Size;
            break;
        case State::Complete:
        case State::Failed:
            return;
        }
    }
}

} // namespace vas
