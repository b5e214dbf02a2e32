#include "frames/LineCodec.h"

#include <algorithm>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray encodeLine(const CTTYMessage& message)
{
    QByteArray line(1, ':');
    line.append(message.serialize().toHex().toUpper());
    line.append('\0');
    return line;
}

QByteArray decodeHexLine(const QByteArray& line)
{
    QByteArray reversed;
    reversed.reserve(line.size() / 2 + 1);
    int low = -1;
    for (int i = line.size() - 1; i >= 0; --i) {
        const int v = hexValue(line.at(i));
        if (v < 0)
            continue;
        if (low < 0) {
            low = v;
        } else {
            reversed.append(char((v << 4) | low));
            low = -1;
        }
    }
    if (low >= 0)
        reversed.append(char(low));
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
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
