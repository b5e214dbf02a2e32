#pragma once
// Decodes a chunked request body block by block: bytes in, body bytes out. The state runs
// across blocks, so a chunk (or its size line) cut by the transport is not lost.

#include <QByteArray>

namespace vas {

class ChunkedDecoder
{
public:
    enum class State { Size, SizeLineEnd, Data, DataEnd, Complete, Failed };

    // No chunk and no body may be larger: the request worker's own body limit.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    // Appends what the block holds of the body to out. Bytes after the last chunk and after
    // a refused size are ignored.
    void feed(const QByteArray& block, QByteArray& out);
    State state() const { return m_state; }
    bool complete() const { return m_state == State::Complete; }

private:
    void endSizeLine();

    State m_state = State::Size;
    qint64 m_size = 0;
    qint64 m_remaining = 0;
    qint64 m_total = 0;
    int m_skip = 0;
};

} // namespace vas
