#pragma once
// Raw inflate of permessage-deflate payloads; the zlib state carries over between messages
// until EndDecompression (context takeover).

#include <QByteArray>

#include <memory>

namespace utils {

class CZlibDecompressionStream
{
public:
    static constexpr int kWorkBufferSize = 81920;
    // Inflated bytes one stream may hold in its output before the caller takes them; more
    // counts as a decompression failure (a small message must not inflate without bound).
    static constexpr int kMaxOutputSize = 4 * 1024 * 1024;

    CZlibDecompressionStream();
    ~CZlibDecompressionStream();
    CZlibDecompressionStream(const CZlibDecompressionStream&) = delete;
    CZlibDecompressionStream& operator=(const CZlibDecompressionStream&) = delete;

    // Window bits count only when the zlib state is (re)initialised.
    bool WriteNext(const QByteArray& compressed, int windowBits);
    void EndDecompression();
    void Close();

    bool isInitialized() const;
    // Everything inflated so far; the caller reads and clears it.
    QByteArray& output() { return m_output; }

private:
    struct State;

    QByteArray m_output;
    std::unique_ptr<char[]> m_workBuffer;
    std::unique_ptr<State> m_state;
    bool m_finished = false;
};

} // namespace utils
