/*
 * Runs one WebSocket connection over a socket it is handed, as client or as server: the opening
 * HTTP handshake first, then single frames in both directions. What the socket delivers collects
 * in m_buffer, from which the handshake takes the HTTP header and ReceiveFrame cuts whole frames;
 * bytes left over stay there for the next call. DoWebsocketHandshake resets what the previous
 * connection negotiated and has to succeed before frames are exchanged. The byte layout of frames
 * is left to readFrame and writeFrame. A timeout becomes one deadline at the start of a call and
 * is shared by the reads and writes in it.
 */
#include "sendal/Websocket.h"

#include "logwell/DLT_Logs.h"
#include "sendal/SocketIO.h"

#include <QCryptographicHash>
#include <QDebug>

#include <cstring>

namespace websocket {

namespace {

// Fixed by the WebSocket standard; both ends must use exactly this text or their accept values
// differ.
const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const char kHeaderEnd[] = "\r\n\r\n";
// Time allowed for sending the close frame after a refused frame, independent of the timeout given
// to ReceiveFrame.
constexpr unsigned int kProtocolCloseTimeoutMs = 4000;

// Hashes the base64 text of the key, not its decoded bytes, followed by the GUID. The 20-byte
// digest gives 28 base64 characters. The client computes the value to compare it, the server to
// send it.
QByteArray acceptValue(const QByteArray& key)
{
    return QCryptographicHash::hash(key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
}

// Writes four bytes at out, lowest first, whatever the byte order of the machine: 0x11223344 gives
// 44 33 22 11. The caller provides the room.
void appendLittleEndian(char* out, quint32 word)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

// The entries of a comma-separated header value, trimmed, empty ones dropped.
QStringList listEntries(const QString& value)
{
    QStringList entries;
    const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // SkipEmptyParts keeps an entry made of blanks, so emptiness is tested again after
        // trimming: "a, ,b" gives a and b.
        const QString entry = part.trimmed();
        if (!entry.isEmpty())
            entries.append(entry);
    }
    return entries;
}

} // namespace

// The map iterates in key order, so the fields are logged alphabetically and not in the order
// received.
void logHttpHeader(const QMap<QString, QString>& fields, const QStringList& firstLine)
{
    qInfo() << firstLine.join(QLatin1Char(' '));
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        qInfo() << it.key() << ":" << it.value();
}

CWebsocket::CWebsocket(utils::SocketIO& socket, Role role, unsigned int maxPayloadSize)
    : m_socket(socket), m_role(role), m_maxPayloadSize(maxPayloadSize)
{
}

// The word is never zero, which SendFrame relies on: writeFrame takes a zero key as the order not
// to mask.
quint32 CWebsocket::randomWord()
{
    return randomMaskingKey();
}

// False means either that nothing came in time or that the connection is gone; in the second case
// the socket has been closed here.
bool CWebsocket::readMoreBytesIntoBuffer(const utils::Timeout& deadline)
{
    if (m_socket.Receive(m_buffer, deadline)) {
        m_lastReceiveTime = utils::Timeout::Now();
        return true;
    }
    // Only a lost connection drops the partial data. After a plain timeout it stays, so that the
    // next call can go on in the middle of a frame.
    if (!m_socket.CheckConnection()) {
        m_socket.Close();
        m_buffer.clear();
    }
    return false;
}

// Collects bytes up to the blank line that ends an HTTP header and splits them into the start line
// and the fields. On success just the header leaves m_buffer, because the first frames may have
// come in the same read. On false the caller has to close the connection, as the buffer may still
// hold the header.
bool CWebsocket::receiveHttp11Header(QMap<QString, QString>& fields, bool lowerCaseNames, QStringList& firstLine,
                                     const utils::Timeout& deadline)
{
    int searchFrom = 0;
    int end = -1;
    for (;;) {
        if (m_buffer.size() > 4) {
            end = m_buffer.indexOf(kHeaderEnd, searchFrom);
            // A terminator split over two reads starts at most 3 bytes before the old end.
            searchFrom = m_buffer.size() - 4;
            if (end >= 0)
                break;
        }
        // Checked after the search, so a header that is already complete is accepted even when the
        // time has run out.
        if (deadline.hasExpired())
            return false;
        // Keeps a peer that never ends its header from filling the memory. This too comes after
        // the search, so a complete header is not refused for the bytes behind it.
        if (m_buffer.size() >= kMaxHttpHeaderSize) {
            qCritical("[Websocket] Received %d bytes of HTTP header during handshake without terminating characters. "
                      "Reached header limit of %d bytes. Closing connection",
                      m_buffer.size(), kMaxHttpHeaderSize);
            closeConnection();
            return false;
        }
        if (!readMoreBytesIntoBuffer(deadline))
            return false;
    }

    const QStringList lines = QString::fromUtf8(m_buffer.constData(), end).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // A start line without a single field cannot be a handshake in either direction.
    if (lines.size() < 2)
        return false;
    // "GET /x HTTP/1.1" gives three parts, "HTTP/1.1 101 Switching Protocols" four. The number is
    // not checked here, so the callers must do it before they index.
    firstLine = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        // Only the first colon separates, so "Host: localhost:8080" keeps its port. A line with no
        // name before the colon or nothing at all after it is skipped, and the field then counts
        // as missing.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        QString name = line.left(colon).trimmed();
        // HTTP field names are case-insensitive; in lower case the callers can look them up by one
        // spelling.
        if (lowerCaseNames)
            name = name.toLower();
        // insert replaces an existing entry, so of a repeated field the last value counts.
        fields.insert(name, line.mid(colon + 1).trimmed());
    }
    // end counts bytes of m_buffer, not characters of the decoded text; the 4 covers the
    // terminator itself.
    m_buffer.remove(0, end + 4);
    return true;
}

// Four random words make the 16 bytes the protocol demands, which are 24 characters in base64. The
// accept value is worked out at once, so that the answer needs only a comparison.
void CWebsocket::generateClientNonce(QByteArray& key, QByteArray& expectedAccept)
{
    char nonce[16];
    for (int i = 0; i < 4; ++i)
        appendLittleEndian(nonce + 4 * i, randomWord());
    key = QByteArray(nonce, sizeof(nonce)).toBase64();
    expectedAccept = acceptValue(key);
}

// The one deadline covers sending, waiting and checking together. In the server role path and
// protocols say what this end serves, while host, origin and authorization are unused.
bool CWebsocket::DoWebsocketHandshake(const QString& host, const QString& path, const QString& origin,
                                      const QString& protocols, const QByteArray& authorization,
                                      bool offerPerMessageDeflate, unsigned int timeoutMs)
{
    const utils::Timeout deadline = utils::Timeout::Create(timeoutMs);
    // A reconnect with the same object must not inherit the decompression history or the choices
    // of the last connection. In particular, negotiateExtensions takes parameters only while
    // m_deflateRsvBit is neither 1 nor 2.
    m_inflater.EndDecompression();
    m_deflateRsvBit = -1;
    m_serverNoContextTakeover = false;
    m_frameRefused = false;
    if (m_role == Role::Client)
        return clientHandshakeProcess(host, path, origin, protocols, authorization, offerPerMessageDeflate, deadline);
    return serverHandshakeProcess(path, protocols, offerPerMessageDeflate, deadline);
}

// Sends the request, then checks the answer from the status line down to the extensions. Each
// failure closes the connection, so after false the caller has to connect again before another
// attempt.
bool CWebsocket::clientHandshakeProcess(const QString& host, const QString& path, const QString& origin,
                                        const QString& protocols, const QByteArray& authorization,
                                        bool offerPerMessageDeflate, const utils::Timeout& deadline)
{
    QByteArray key;
    QByteArray expectedAccept;
    generateClientNonce(key, expectedAccept);

    QByteArray request;
    request.reserve(512);
    request += "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: " + host.toLatin1();
    if (!origin.isEmpty())
        request += "\r\nOrigin: " + origin.toLatin1();
    // The value goes out as given, so it must already contain the scheme, such as Basic.
    if (!authorization.isEmpty())
        request += "\r\nAuthorization: " + authorization;
    request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key;
    request += "\r\nSec-WebSocket-Protocol: " + protocols.toLatin1();
    // Commas separate the offers, semicolons the parameters of one offer. The last offer is bare,
    // so a server that supports none of the parameters can still accept it.
    if (offerPerMessageDeflate) {
        request += "\r\nSec-WebSocket-Extensions: "
                   "permessage-deflate;client_max_window_bits;client_no_context_takeover"
                   ",permessage-deflate;client_max_window_bits;client_no_context_takeover;server_no_context_takeover"
                   ",permessage-deflate";
    }
    request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!m_socket.SendAll(request, deadline)) {
        closeConnection();
        return false;
    }

    QMap<QString, QString> fields;
    QStringList status;
    if (!receiveHttp11Header(fields, true, status, deadline)) {
        closeConnection();
        return false;
    }

    // Returns false so that a failed check can close the connection and leave in one statement;
    // dump also logs the header received.
    const auto refuse = [&](bool dump) {
        if (dump)
            logHttpHeader(fields, status);
        closeConnection();
        return false;
    };

    // Element 1 is read below, so two parts have to be present first.
    if (status.size() < 2) {
        qCCritical(svc).noquote() << "[Websocket] Invalid server handshake. Closing connection.";
        // The parts quoted, so that stray spaces or an empty line show.
        qCCritical(svc) << "[Websocket] Got: " << status;
        return refuse(false);
    }
    if (status.at(0) != QLatin1String("HTTP/1.1") || status.at(1) != QLatin1String("101")) {
        qCCritical(svc).noquote() << "[Websocket] Invalid server handshake response" << status.at(1)
                                          << "Closing connection";
        return refuse(false);
    }
    const QString upgrade = QStringLiteral("upgrade");
    const QString connection = QStringLiteral("connection");
    const QString accept = QStringLiteral("sec-websocket-accept");
    if (!fields.contains(upgrade) || !fields.contains(connection) || !fields.contains(accept)) {
        qCCritical(svc).noquote()
            << "[Websocket] Server response is missing required headers for a handshake. Closing connection.";
        return refuse(true);
    }
    if (fields.value(upgrade).toLower() != QLatin1String("websocket")
        || fields.value(connection).toLower() != QLatin1String("upgrade")) {
        qCCritical(svc).noquote()
            << "[Websocket] Server response with wrong headers in the handshake. Closing connection";
        return refuse(true);
    }
    // Base64 is case-sensitive, so unlike the two fields above this one is compared exactly. A
    // match shows that the answer was made for this very request and its fresh key.
    if (fields.value(accept) != QLatin1String(expectedAccept)) {
        qCCritical(svc).noquote() << "[Websocket] Server responded with invalid nonce " << fields.value(accept)
                                          << " expected" << QLatin1String(expectedAccept)
                                          << "during handshake. Closing connection.";
        return refuse(true);
    }
    // A server may leave this field out, which is accepted. If it does name a protocol, the name
    // must be in the list sent with the request; upper and lower case are not told apart.
    const auto selected = fields.constFind(QStringLiteral("sec-websocket-protocol"));
    if (selected != fields.cend()) {
        bool offered = false;
        const QStringList entries = listEntries(protocols);
        for (const QString& entry : entries)
            offered = offered || entry.compare(selected.value(), Qt::CaseInsensitive) == 0;
        if (!offered) {
            qCCritical(svc).noquote() << "[Websocket] Server selected unexpected sub protocol "
                                              << selected.value() << " offered: " << protocols
                                              << " closing connection";
            return refuse(true);
        }
    }
    // Without this field no compression was agreed, and m_deflateRsvBit stays at -1.
    const auto extensions = fields.constFind(QStringLiteral("sec-websocket-extensions"));
    if (extensions != fields.cend()) {
        if (!offerPerMessageDeflate) {
            qCCritical(svc).noquote() << "[Websocket] Server presented unexpected extensions during handshake "
                                                 "although no extensions were advertised. Closing connection";
            return refuse(true);
        }
        if (!negotiateExtensions(extensions.value()))
            return refuse(false);
    }
    return true;
}

// Accepts an answer only if its entries are all permessage-deflate. For example
// "permessage-deflate; server_no_context_takeover" sets m_deflateRsvBit to 1 and
// m_serverNoContextTakeover to true. The caller closes the connection on false.
bool CWebsocket::negotiateExtensions(const QString& extensions)
{
    qInfo("[Websocket] Server presented extensions: %s", qUtf8Printable(extensions));
    const QStringList elements = extensions.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Position of the entry in the answer, counted from 1; that of the accepted entry is kept in
    // m_deflateRsvBit.
    int k = 0;
    for (const QString& element : elements) {
        ++k;
        const QStringList parts = element.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        if (parts.first().trimmed().compare(QLatin1String("permessage-deflate"), Qt::CaseInsensitive) != 0) {
            qCritical("[Websocket] Server presented unexpected extension \"%s\" during handshake. Closing connection",
                      parts.first().toLatin1().constData());
            return false;
        }
        // Only the first accepted offer's parameters count.
        if (m_deflateRsvBit != 1 && m_deflateRsvBit != 2) {
            m_deflateRsvBit = k;
            // Part 0 is the extension's name. Parameters other than the one looked for are passed
            // over without an error.
            for (int i = 1; i < parts.size(); ++i) {
                if (parts.at(i).trimmed().compare(QLatin1String("server_no_context_takeover"), Qt::CaseInsensitive) == 0)
                    m_serverNoContextTakeover = true;
            }
        }
    }
    return true;
}

// Checks the client's request step by step. Once the request line has its three parts, a refusal
// is answered with a 400 page before closing; anything less readable is closed without an answer.
// The unnamed parameter is unused: the answer accepts no extension, so the client has to send its
// frames uncompressed.
bool CWebsocket::serverHandshakeProcess(const QString& path, const QString& protocol, bool,
                                        const utils::Timeout& deadline)
{
    QMap<QString, QString> fields;
    QStringList request;
    if (!receiveHttp11Header(fields, true, request, deadline)) {
        closeConnection();
        return false;
    }
    // Elements 0 to 2 are read below.
    if (request.size() < 3) {
        qCritical("[Websocket] Invalid client opening handshake. Closing connection");
        closeConnection();
        return false;
    }
    if (request.at(2) != QLatin1String("HTTP/1.1") || request.at(0) != QLatin1String("GET")) {
        qCritical("[Websocket] Invalid client handshake. Closing connection");
        sendBadRequestAndClose(QStringLiteral("Invalid client handshake. Expected HTTP1.1 GET request."), deadline);
        return false;
    }
    // Compared as a whole and with case, so a query string appended to the expected path is
    // refused too.
    if (request.at(1) != path) {
        qCritical("[Websocket] Bad client request during handshake. Ressource \"%s\" is not a websocket. Expected "
                  "\"%s\". Closing connection",
                  request.at(1).toLatin1().constData(), path.toLatin1().constData());
        sendBadRequestAndClose(QStringLiteral("Invalid resource path"), deadline);
        return false;
    }
    // In lower case, because that is how receiveHttp11Header was asked to store the names.
    static const char* const required[] = {"host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version"};
    for (const char* name : required) {
        if (!fields.contains(QLatin1String(name))) {
            qCritical("[Websocket] Client request is missing required headers for a handshake. Closing connection");
            sendBadRequestAndClose(QStringLiteral("Request is missing required headers for a handshake"), deadline);
            return false;
        }
    }
    if (fields.value(QStringLiteral("connection")).toLower() != QLatin1String("upgrade")) {
        sendBadRequestAndClose(QStringLiteral("Expected connection upgrade"), deadline);
        return false;
    }
    if (fields.value(QStringLiteral("upgrade")).toLower() != QLatin1String("websocket")) {
        sendBadRequestAndClose(QStringLiteral("Upgrade to an unknown protocol"), deadline);
        return false;
    }
    // The field may list several versions: "8, 13" is accepted.
    if (!listEntries(fields.value(QStringLiteral("sec-websocket-version"))).contains(QStringLiteral("13"))) {
        sendBadRequestAndClose(QStringLiteral("Unsupported Sec-WebSocket-Version, expected 13"), deadline);
        return false;
    }
    // Applies only if the check is switched on and this end has a protocol at all. Unlike the
    // client's check, this one distinguishes upper and lower case.
    if (m_requireOfferedProtocol && !protocol.isEmpty()
        && !listEntries(fields.value(QStringLiteral("sec-websocket-protocol"))).contains(protocol)) {
        qCritical("[Websocket] Client does not offer the sub protocol \"%s\". Closing connection",
                  protocol.toLatin1().constData());
        sendBadRequestAndClose(QStringLiteral("Sub protocol required"), deadline);
        return false;
    }
    const QByteArray key = fields.value(QStringLiteral("sec-websocket-key")).toLatin1();
    // Long keys are refused before decoding anything.
    bool keyValid = 3 * (key.size() / 4) <= 19;
    // 16 bytes are 24 characters in base64, for which the estimate gives 18; 28 characters give 21
    // and are refused. The strict decoder then rejects stray characters, and only exactly 16
    // decoded bytes pass.
    if (keyValid) {
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
        keyValid = decoded && decoded.decoded.size() == 16;
    }
    if (!keyValid) {
        sendBadRequestAndClose(QStringLiteral("Invalid Sec-WebSocket-Key"), deadline);
        return false;
    }

    QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: "
                        + acceptValue(key);
    if (!protocol.isEmpty())
        answer += "\r\nSec-WebSocket-Protocol: " + protocol.toLatin1();
    // The last field was added without a line break; kHeaderEnd supplies it together with the
    // blank line.
    answer += kHeaderEnd;
    if (!m_socket.SendAll(answer, deadline)) {
        qCritical("[Websocket] Handshake failed. Failed to send response to client. Closing connection");
        closeConnection();
        return false;
    }
    return true;
}

void CWebsocket::sendBadRequestAndClose(const QString& reason, const utils::Timeout& deadline)
{
    const QByteArray body = "<html><body><h1>Bad request</h1><h3>" + reason.toUtf8() + "</h3></body></html>";
    QByteArray answer = "HTTP/1.1 400 Bad request\r\n";
    // Counts the UTF-8 bytes of the body, not the characters of the reason.
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Content-Type: text/html\r\nConnection: close\r\n\r\n";
    answer += body;
    // The result is ignored because the connection is closed either way.
    m_socket.SendAll(answer, deadline);
    m_socket.Close();
    m_buffer.clear();
}

// The buffer is emptied along with the socket; bytes left in it would be read as the start of the
// next connection.
void CWebsocket::closeConnection()
{
    m_socket.Close();
    m_buffer.clear();
}

// A client masks each frame with a fresh key, a server passes 0 and sends it unmasked, just as
// readFrame demands at the other end. On failure the socket is closed only if the connection turns
// out to be lost.
bool CWebsocket::SendFrame(const Frame& frame, unsigned int timeoutMs)
{
    if (!m_socket.IsValid())
        return false;
    const utils::Timeout deadline = utils::Timeout::Create(timeoutMs);
    if (m_socket.SendAll(writeFrame(frame, m_role == Role::Client ? randomWord() : 0), deadline))
        return true;
    if (!m_socket.CheckConnection()) {
        m_socket.Close();
        m_buffer.clear();
    }
    return false;
}

// Hands out the next frame of whatever kind: control frames and fragments come through one by one,
// and answering or joining them is left to the caller. The buffer is decoded before the socket is
// read, so a frame that arrived along with an earlier one is returned without waiting.
bool CWebsocket::ReceiveFrame(Frame& frame, unsigned int timeoutMs)
{
    if (!m_socket.IsValid())
        return false;
    const utils::Timeout deadline = utils::Timeout::Create(timeoutMs);
    for (;;) {
        qint64 consumed = 0;
        switch (readFrame(m_buffer.constData(), m_buffer.size(), m_role, m_maxPayloadSize, frame, consumed)) {
        case FrameReadResult::Complete:
            // Clearing spares the move when nothing follows. Otherwise the rest shifts to the
            // front, where readFrame expects the next header.
            if (consumed == m_buffer.size())
                m_buffer.clear();
            else
                m_buffer.remove(0, static_cast<int>(consumed));
            return true;
        case FrameReadResult::Incomplete:
            // The deadline does not start again with each read, so a frame arriving in small
            // pieces has to be complete within the one timeout.
            if (!readMoreBytesIntoBuffer(deadline))
                return false;
            break;
        case FrameReadResult::TooBig:
            qCritical("[Websocket] Frame payload exceeds max allowed payload size %zu. Closing connection.",
                      static_cast<size_t>(m_maxPayloadSize));
            return refuseFrame(CloseStatusCode::MessageTooBig);
        case FrameReadResult::MaskedFromServer:
            qCritical("[Websocket] Detected masked frame from server. Closing connection.");
            return refuseFrame(CloseStatusCode::ProtocolError);
        case FrameReadResult::UnmaskedFromClient:
            qCritical("[Websocket] Detected unmasked frame from client. Closing connection.");
            return refuseFrame(CloseStatusCode::ProtocolError);
        }
    }
}

// Records the refusal and tells the peer the reason. The flag stays set until the next handshake;
// the fixed false lets ReceiveFrame return the call directly.
bool CWebsocket::refuseFrame(CloseStatusCode code)
{
    m_frameRefused = true;
    SendCloseFrameAndClose(kProtocolCloseTimeoutMs, code);
    return false;
}

void CWebsocket::SendCloseFrameAndClose(int timeoutMs, CloseStatusCode code)
{
    Frame close;
    close.opCode = OpCode::ConnectionClose;
    close.fin = true;
    // The payload is the two-byte status code alone, without a reason text.
    close.payload = closePayload(code);
    SendFrame(close, static_cast<unsigned int>(timeoutMs));
}

// Tells whether bytes lie in m_buffer although none has arrived for the given time. With 5000, a
// last read 6 seconds ago gives true, one 4 seconds ago false. Zero or a negative time switches
// the check off.
bool CWebsocket::CheckFrameIsPendingLongerThan(int milliseconds) const
{
    if (milliseconds <= 0 || m_buffer.isEmpty())
        return false;
    return m_lastReceiveTime.compare(utils::Timeout::Create(-milliseconds)) < 0;
}

} // namespace websocket
