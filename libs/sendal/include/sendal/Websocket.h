#pragma once
// The RFC 6455 endpoint of one connection: the opening handshake in either role, then
// single frames over a connected SocketIO. Messages, pings and closing belong to the caller.

#include "sendal/Timeout.h"
#include "sendal/WebsocketFrame.h"
#include "sendal/ZlibDecompressionStream.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace utils {
class SocketIO;
}

namespace websocket {

class CWebsocket
{
public:
    static constexpr int kMaxHttpHeaderSize = 16384;

    // The socket must outlive the engine; the engine closes it on the failures that say so.
    CWebsocket(utils::SocketIO& socket, Role role, unsigned int maxPayloadSize);
    CWebsocket(const CWebsocket&) = delete;
    CWebsocket& operator=(const CWebsocket&) = delete;

    // Client role: sends the request and checks the answer; server role: reads a request for
    // path and answers with protocols (or 400). Resets the deflate negotiation first.
    bool DoWebsocketHandshake(const QString& host, const QString& path, const QString& origin,
                              const QString& protocols, const QByteArray& authorization, bool offerPerMessageDeflate,
                              unsigned int timeoutMs);
    // Server role: a request that does not offer the answered protocol gets 400.
    void setRequireOfferedProtocol(bool require) { m_requireOfferedProtocol = require; }
    bool SendFrame(const Frame& frame, unsigned int timeoutMs);
    bool ReceiveFrame(Frame& frame, unsigned int timeoutMs);
    // Sends a close frame with the code; closing the socket is the caller's step.
    void SendCloseFrameAndClose(int timeoutMs, CloseStatusCode code);
    bool CheckFrameIsPendingLongerThan(int milliseconds) const;

    Role role() const { return m_role; }
    // -1 without permessage-deflate, else the reserved bit (1..3) that marks compressed frames.
    int deflateRsvBit() const { return m_deflateRsvBit; }
    bool serverNoContextTakeover() const { return m_serverNoContextTakeover; }
    // A received frame broke the size or masking rule; the close frame has been sent.
    bool frameRefused() const { return m_frameRefused; }
    utils::CZlibDecompressionStream& inflater() { return m_inflater; }
    // Bytes received and not yet consumed.
    const QByteArray& pendingBytes() const { return m_buffer; }

private:
    bool readMoreBytesIntoBuffer(const utils::Timeout& deadline);
    bool receiveHttp11Header(QMap<QString, QString>& fields, bool lowerCaseNames, QStringList& firstLine,
                             const utils::Timeout& deadline);
    bool clientHandshakeProcess(const QString& host, const QString& path, const QString& origin,
                                const QString& protocols, const QByteArray& authorization,
                                bool offerPerMessageDeflate, const utils::Timeout& deadline);
    bool serverHandshakeProcess(const QString& path, const QString& protocol, bool offerPerMessageDeflate,
                                const utils::Timeout& deadline);
    bool negotiateExtensions(const QString& extensions);
    void generateClientNonce(QByteArray& key, QByteArray& expectedAccept);
    void sendBadRequestAndClose(const QString& reason, const utils::Timeout& deadline);
    void closeConnection();
    // Sends the close frame of a refused frame; false for the caller to return.
    bool refuseFrame(CloseStatusCode code);
    quint32 randomWord();

    utils::SocketIO& m_socket;
    Role m_role;
    quint32 m_maxPayloadSize;
    QByteArray m_buffer;
    utils::Timeout m_lastReceiveTime;
    utils::CZlibDecompressionStream m_inflater;
    int m_deflateRsvBit = -1;
    bool m_serverNoContextTakeover = false;
    bool m_frameRefused = false;
    bool m_requireOfferedProtocol = false;
};

// Info-level dump of a received header: status line, then each field by name.
void logHttpHeader(const QMap<QString, QString>& fields, const QStringList& firstLine);

} // namespace websocket
