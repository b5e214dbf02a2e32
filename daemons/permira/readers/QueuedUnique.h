#pragma once
// The connection type of the readers' service notifications: into the reader's thread, at
// most once however often the set-up runs.

#include <Qt>

constexpr Qt::ConnectionType kQueuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
