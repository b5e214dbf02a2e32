#pragma once
// The head of one HTTP/1.x request, read as its bytes arrive and checked before the HTTP server
// library sees them: the request line, the header fields and the announced body length. Each
// call looks only at the bytes that came since the last one, so a head sent a byte at a time
// costs its length once.

#include <QByteArray>

namespace vantor::http {

class RequestHeadReader
{
public:
    enum class State { Incomplete, Complete, Refused };

    // maxTargetBytes bounds the request target, maxHeadBytes the whole head (request line,
    // header fields and the blank line ending them).
    RequestHeadReader(int maxTargetBytes, int maxHeadBytes);

    // bytes holds everything the client sent so far; earlier calls saw a prefix of it.
    State read(const QByteArray& bytes);

    State state() const { return m_state; }
    // Refused: 400, 414 (target), 431 (head), 505 (protocol version).
    int status() const { return m_status; }
    // Complete: the head's length in bytes, empty lines before the request line included.
    int headBytes() const { return m_position; }
    // Where the request line begins, past the empty lines before it.
    int requestStart() const { return m_start; }
    // Complete: the announced body length (0 without the field).
    qint64 contentLength() const { return m_contentLength; }
    // Complete: the request names a transfer coding (a body the server cannot frame).
    bool transferCoded() const { return m_transferCoded; }
    // Complete: an HTTP/1.1 client waits for "100 Continue" before its body.
    bool expectsContinue() const { return m_expectsContinue; }

private:
    State refuse(int status);
    bool requestLine(const char* line, int length);
    bool headerField(const char* line, int length);

    int m_maxTarget;
    int m_maxHead;
    State m_state = State::Incomplete;
    int m_status = 0;
    // Start of the line not yet ended; the bytes before it are read.
    int m_position = 0;
    // Bytes of the open line already checked.
    int m_checked = 0;
    int m_start = 0;
    bool m_haveRequestLine = false;
    bool m_http11 = false;
    bool m_haveLength = false;
    qint64 m_contentLength = 0;
    bool m_transferCoded = false;
    bool m_expectsContinue = false;
};

// A field value read as a body length: decimal digits only; -1 otherwise or past 18 digits.
qint64 parseLength(const QByteArray& value);

} // namespace vantor::http
