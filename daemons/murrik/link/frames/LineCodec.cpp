#include "frames/LineCodec.h"

namespace {

// Value of a hex digit, -1 for every other byte.
struct HexTable
{
    signed char value[256];
    constexpr HexTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            value['A' + i] = static_cast<signed char>(10 + i);
            value['a' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr HexTable kHex;

} // namespace

QByteArray encodeLine(const CTTYMessage& message)
{
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray frame = message.serialize();
    QByteArray line(2 * frame.size() + 2, Qt::Uninitialized);
    char* out = line.data();
    *out++ = ':';
    for (const char c : frame) {
        const quint8 b = quint8(c);
        *out++ = digits[b >> 4];
        *out++ = digits[b & 0x0F];
    }
    *out = '\0';
    return line;
}

QByteArray decodeHexLine(const QByteArray& line)
{
    // On the raw bytes: the checked accessors cost more than the decoding.
    const auto* in = reinterpret_cast<const quint8*>(line.constData());
    const int size = line.size();
    int count = 0;
    for (int i = 0; i < size; ++i)
        count += kHex.value[in[i]] >= 0 ? 1 : 0;
    QByteArray bytes((count + 1) / 2, Qt::Uninitialized);
    char* out = bytes.data();
    // Paired from the end: an odd count leaves the first digit as a low half on its own.
    int pos = bytes.size() - 1;
    int low = -1;
    for (int i = size - 1; i >= 0; --i) {
        const int v = kHex.value[in[i]];
        if (v < 0)
            continue;
        if (low < 0) {
            low = v;
        } else {
            out[pos--] = char((v << 4) | low);
            low = -1;
        }
    }
    if (low >= 0)
        out[pos] = char(low);
    return bytes;
}

LineResult decodeFrameLine(const QByteArray& line, CTTYMessage& message)
{
    LineResult result;
    result.bytes = decodeHexLine(line);
    result.size = result.bytes.size();
    if (result.size < kMinFrameSize) {
        result.kind = LineResult::TooShort;
    } else if (result.size > kMaxFrameSize) {
        result.kind = LineResult::Overflow;
    } else {
        result.error = message.deserialize(result.bytes);
        result.kind = result.error == 0 ? LineResult::Delivered : LineResult::Undecodable;
    }
    return result;
}

bool isSecretFrame(const QByteArray& frame)
{
    if (frame.size() < 10)
        return false;
    CTTYMessage m;
    m.msgType = quint8(frame.at(3));
    m.payload = frame.mid(8, 2);
    return isSecretMemoryMessage(m);
}

QList<QByteArray> cLineSplitter::feed(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    int from = 0;
    while (from < bytes.size()) {
        const int nl = bytes.indexOf('\n', from);
        const int end = nl < 0 ? bytes.size() : nl + 1;
        const QByteArray piece = bytes.mid(from, end - from);
        from = end;
        if (m_skipping) {
            if (nl >= 0)
                m_skipping = false;
            continue;
        }
        m_pending.append(piece);
        if (m_pending.size() > m_cap) {
            // Also when the newline is inside this piece: the line as a whole is too long.
            ++m_dropped;
            m_pending.clear();
            m_skipping = nl < 0;
            continue;
        }
        if (nl >= 0) {
            lines.append(m_pending);
            m_pending.clear();
        }
    }
    return lines;
}

int cLineSplitter::takeDropped()
{
    const int n = m_dropped;
    m_dropped = 0;
    return n;
}

void cLineSplitter::clear()
{
    m_pending.clear();
    m_skipping = false;
    m_dropped = 0;
}
