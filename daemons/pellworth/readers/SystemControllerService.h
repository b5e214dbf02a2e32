#pragma once
// The bus name of the system controller, whose objects several readers follow.

#include <QString>

namespace readers {
inline const QString kSystemControllerService = QStringLiteral("de.Velmora.systemController");
} // namespace readers
