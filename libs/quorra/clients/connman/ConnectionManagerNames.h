#pragma once
// The connection manager's service and object paths, shared by the readers of the daemons
// that follow it.

#include <QString>

namespace readers::connman {

inline const QString kService = QStringLiteral("de.Velmora.ConnectionManager");
inline const QString kNetworkStatusPath = QStringLiteral("/NetworkStatus");
inline const QString kWifiNetStatusPath = QStringLiteral("/WifiNetStatus");
inline const QString kConfigPath = QStringLiteral("/Config");
inline const QString kNetworkControllerPath = QStringLiteral("/NetworkController");
inline const QString kManagerPath = QStringLiteral("/");

} // namespace readers::connman
