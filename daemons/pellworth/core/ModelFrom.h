#pragma once
// A store record read into the route's model, as the reading operations answer it.

#include <QJsonObject>

namespace pellworth {

template <typename Model>
Model modelFrom(const QJsonObject& record)
{
    Model model;
    model.fromJsonObject(record);
    return model;
}

} // namespace pellworth
