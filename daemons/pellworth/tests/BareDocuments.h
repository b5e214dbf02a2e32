#pragma once
// The baseline of the REST benchmarks that read a record: a handler of Debian's HTTP server
// doing a route's work with the bare libraries only: the record as the store holds it, each of
// its entries copied key by key into the reply document, serialized and written with the same
// status line and fields. What the daemon adds over it is its dispatch, models and store lock.

#include <QByteArray>
#include <QHash>
#include <QHttpEngine/QObjectHandler>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

class QHttpSocket;

namespace pellworthbench {

class cBareDocuments : public QObjectHandler
{
public:
    // The reply of a GET on the path: the held record, or each entry of a held list, copied
    // under the given keys (record key -> reply key).
    void serve(const QString& path, const QJsonValue& record, const QList<QPair<QString, QString>>& keys);
    // The same with the record's own keys (a list's: those of its first entry).
    void serve(const QString& path, const QJsonValue& record);
    // A PUT on the path: the body read as JSON and each named field checked for its JSON type,
    // then handed to carry (the owner's writes, made as the bare library makes them), then 200
    // without body.
    void accept(const QString& path, const QList<QPair<QString, QJsonValue::Type>>& fields,
                std::function<void(const QJsonObject&)> carry = {});

protected:
    void process(QHttpSocket* socket, const QString& path) override;

private:
    QHash<QString, std::function<void(QHttpSocket*)>> m_routes;
};

} // namespace pellworthbench
