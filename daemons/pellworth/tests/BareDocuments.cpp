/*
 * Answers requests from a hash of closures keyed by method and path. The serve and accept methods
 * fill it, and process looks up the closure and runs it once the body is complete. Each closure
 * owns copies of what it needs, so the caller's records and key lists may go away after
 * registration.
 */
#include "BareDocuments.h"

#include <QHttpEngine/QHttpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pellworthbench {

namespace {

// A key missing from the entry is left out of the reply, while a JSON null is copied. With {"a":1}
// and the pairs a->x, b->y the result is {"x":1}.
QJsonObject copied(const QJsonObject& entry, const QList<QPair<QString, QString>>& keys)
{
    QJsonObject reply;
    for (const auto& [from, to] : keys) {
        const QJsonValue value = entry.value(from);
        if (!value.isUndefined())
            reply.insert(to, value);
    }
    return reply;
}

void writeJson(QHttpSocket* socket, int status, const QByteArray& body)
{
    socket->setStatusCode(status, status == 200 ? "OK" : "Bad Request");
    if (!body.isEmpty())
        socket->setHeader("Content-Type", "application/json");
    socket->setHeader("Content-Length", QByteArray::number(body.size()));
    socket->writeHeaders();
    socket->write(body);
    socket->close();
}

} // namespace

void cBareDocuments::serve(const QString& path, const QJsonValue& record, const QList<QPair<QString, QString>>& keys)
{
    // Inserting under an existing method and path replaces the earlier route.
    m_routes.insert(QStringLiteral("GET ") + path, [record, keys](QHttpSocket* socket) {
        QJsonDocument document;
        if (record.isArray()) {
            QJsonArray list;
            for (const QJsonValue& entry : record.toArray())
                list.append(copied(entry.toObject(), keys));
            document.setArray(list);
        } else {
            document.setObject(copied(record.toObject(), keys));
        }
        writeJson(socket, 200, document.toJson(QJsonDocument::Compact));
    });
}

void cBareDocuments::serve(const QString& path, const QJsonValue& record)
{
    // Only the first entry of a list decides the keys, so a key that appears only in later entries
    // is not served.
    const QJsonObject model = record.isArray() ? record.toArray().first().toObject() : record.toObject();
    QList<QPair<QString, QString>> keys;
    for (const QString& key : model.keys())
        keys.append({key, key});
    serve(path, record, keys);
}

void cBareDocuments::accept(const QString& path, const QList<QPair<QString, QJsonValue::Type>>& fields,
                            std::function<void(const QJsonObject&)> carry)
{
    m_routes.insert(QStringLiteral("PUT ") + path, [fields, carry](QHttpSocket* socket) {
        // A body that does not parse becomes an empty object and fails as soon as one field is
        // required.
        const QJsonObject body = QJsonDocument::fromJson(socket->readAll()).object();
        bool valid = true;
        for (const auto& [name, type] : fields)
            valid = valid && body.value(name).type() == type;
        if (valid && carry)
            carry(body);
        writeJson(socket, valid ? 200 : 400, {});
    });
}

void cBareDocuments::process(QHttpSocket* socket, const QString& path)
{
    // The incoming path has no leading slash but the registered one must: "GET" and "status" give
    // "GET /status". A known path with another method is not found and gets 400.
    const auto route = m_routes.constFind(QString::fromLatin1(socket->method()) + QStringLiteral(" /") + path);
    if (route == m_routes.cend())
        return writeJson(socket, 400, {});
    // A body comes whole before the route reads it, as the daemon's request handler waits.
    if (socket->bytesAvailable() < socket->contentLength()) {
        // The closure is copied because the lambda runs after this call has returned. The socket
        // as context object drops the connection if it is destroyed first.
        const auto respond = *route;
        connect(socket, &QIODevice::readChannelFinished, socket, [socket, respond] { respond(socket); });
        return;
    }
    (*route)(socket);
}

} // namespace pellworthbench
