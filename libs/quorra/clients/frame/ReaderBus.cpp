#include "clients/frame/ReaderBus.h"

#include "station/runtime.h"

#include <QDBusConnectionInterface>
#include <QJsonDocument>

namespace readers {

QDBusConnection ReaderConnection()
{
    return station::connectPrivateBus(QStringLiteral("/"));
}

bool IsRegistered(const QDBusConnection& bus, const QString& service)
{
    QDBusConnectionInterface* daemon = bus.interface();
    return daemon && daemon->isServiceRegistered(service).value();
}

std::optional<QJsonObject> JsonObjectOf(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace readers
