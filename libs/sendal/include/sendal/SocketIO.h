#pragma once
// The byte transport under the websocket engine: a plain socket or a TLS session.

class QByteArray;

namespace utils {

class Timeout;

class SocketIO
{
public:
    virtual ~SocketIO() = default;

    virtual bool IsValid() const = 0;
    // Appends what arrives before the deadline; true when at least one byte was appended.
    virtual bool Receive(QByteArray& buffer, const Timeout& deadline) = 0;
    // Writes the whole buffer before the deadline; sent receives the bytes written.
    virtual bool Send(const QByteArray& buffer, const Timeout& deadline, unsigned int& sent) = 0;
    bool SendAll(const QByteArray& buffer, const Timeout& deadline);
    // Wakes a wait of this socket in progress on another thread; safe from any thread.
    virtual void CancelWait() = 0;
    virtual void Close() = 0;
    // Without blocking: is the peer still there? Closes the socket when it is not.
    virtual bool CheckConnection() = 0;
};

} // namespace utils
