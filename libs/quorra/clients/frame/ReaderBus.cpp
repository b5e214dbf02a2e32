/*
 * Thin helpers for the readers; a failed bus query and unusable JSON both come back as a plain
 * negative result, without an error text.
 */
#include "clients/frame/ReaderBus.h"

#include "clients/frame/BusCall.h"
#include "station/runtime.h"

#include <QJsonDocument>

namespace readers {

QDBusConnection ReaderConnection()
{
    return station::connectPrivateBus(QStringLiteral("/"));
}

bool IsRegistered(const QDBusConnection& bus, const QString& service)
{
    return quorra::nameHasOwner(bus, service).value_or(false);
}

std::optional<QJsonObject> JsonObjectOf(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // False for a parse error and for an array: "[1]" gives nothing, "{}" an empty object.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace readers
