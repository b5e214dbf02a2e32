#pragma once
// The few socket calls the dispatch layer needs, on the HTTP server Debian ships: the method
// text, the decoded path with the query apart, a JSON reader that never fails and the writers
// of a whole reply (status line, header fields, body). The REST daemon uses the same calls.

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

class QHttpSocket;

namespace vantor::http {

// "GET", "PUT", ... exactly as sent in upper case; anything else gives an empty text.
QString methodText(const QByteArray& method);

// The request target split at the first "?": the path percent-decoded, the query raw.
struct Target
{
    QString path;
    QByteArray query;
};
Target splitTarget(const QByteArray& target);
Target target(QHttpSocket* socket);

// The query's name=value pairs, decoded, in request order.
QList<QPair<QString, QString>> queryParameters(const QByteArray& query);

// The body as a JSON document; a body that is no JSON gives an empty document.
QJsonDocument readJson(QHttpSocket* socket);

// Header names compared without regard to case.
bool hasHeader(QHttpSocket* socket, const QByteArray& name);
// The announced body length: 0 without the field, -1 when it is no decimal number.
qint64 contentLength(QHttpSocket* socket);

QByteArray reasonPhrase(int status);

// An error's JSON body, {"status":400,"error":"Bad Request"}, and the whole answer carrying it
// (status line, header fields, body) for a connection the server library does not hold.
QByteArray errorBody(int status);
QByteArray errorAnswer(int status);

// Status line and header fields (Content-Length 0), then close.
void writeHead(QHttpSocket* socket, int status);
// Status line alone, then close: the closing connection ends the answer.
void writeStatus(QHttpSocket* socket, int status);
// Status line, header fields with Content-Type and Content-Length, the body, then close.
void writeBody(QHttpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body);
void writeJson(QHttpSocket* socket, int status, const QJsonDocument& document);
// The status with its JSON error body, then close.
void writeError(QHttpSocket* socket, int status);

// Exactly the given bytes, no status line or header field of ours, then close.
void writeRaw(QHttpSocket* socket, const QByteArray& bytes);

// Closes a socket that is still open; a closed one is left alone.
void closeIfOpen(QHttpSocket* socket);

} // namespace vantor::http
