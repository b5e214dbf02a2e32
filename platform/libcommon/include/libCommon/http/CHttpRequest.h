#pragma once
// One HTTP request as the request worker hands it to a handler, with the response the
// handler fills in.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace libcommon {
namespace http {

class CHttpRequest
{
public:
    enum Method { Unknown = 0, Get = 1, Post = 2 };

    // 1 GET, 2 POST, 0 anything else.
    int getMethod() const { return m_method; }
    QByteArray getMethodName() const { return m_methodName; }
    // The target without the query.
    QString getPath() const { return m_path; }
    QString getQuery() const { return m_query; }
    QByteArray getVersion() const { return m_version; }
    // Header names exactly as the client wrote them.
    const QMap<QString, QString>& getHeaders() const { return m_headers; }
    QString getHeader(const QString& exactName) const { return m_headers.value(exactName); }
    // Header by name in any case (the protocol's own rule).
    QString findHeader(const QString& name) const;
    // The body as complete (Content-Length) or as far as it came with the header (chunked).
    QByteArray getBody() const { return m_body; }
    // Header and body bytes as received.
    QByteArray getRawRequest() const { return m_raw; }
    bool isChunked() const { return m_chunked; }
    // Whether the client asked to keep the connection (HTTP/1.1 unless "close").
    bool wantsKeepAlive() const;
    uint getConnectionId() const { return m_connectionId; }

    int getResponseStatus() const { return m_responseStatus; }
    void setResponseStatus(int status) { m_responseStatus = status; }
    const QMap<QString, QString>& getResponseHeaders() const { return m_responseHeaders; }
    void setResponseHeader(const QString& name, const QString& value) { m_responseHeaders.insert(name, value); }
    QByteArray getResponseBody() const { return m_responseBody; }
    void setResponseBody(const QByteArray& body) { m_responseBody = body; }
    // Status line, headers (Content-Length and Connection added), blank line, body.
    QByteArray serializeResponse(bool keepAlive) const;

    static QByteArray reasonPhrase(int status);

private:
    friend class CHttpParser;

    int m_method = Unknown;
    QByteArray m_methodName;
    QString m_path;
    QString m_query;
    QByteArray m_version;
    QMap<QString, QString> m_headers;
    QByteArray m_body;
    QByteArray m_raw;
    bool m_chunked = false;
    uint m_connectionId = 0;
    int m_responseStatus = 200;
    QMap<QString, QString> m_responseHeaders;
    QByteArray m_responseBody;

    friend class CRequestWorker;
};

} // namespace http
} // namespace libcommon
