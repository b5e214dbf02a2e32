#pragma once
// The connection manager's service and object paths, shared by the Ethernet, LTE and WLAN
// readers.

#include <QString>

namespace readers::connman {

inline const QString kService = QStringLiteral("de.Velmora.ConnectionManager");
inline const QString kNetworkStatusPath = QStringLiteral("/NetworkStatus");
inline const QString kConfigPath = QStringLiteral("/Config");
inline const QString kNetworkControllerPath = QStringLiteral("/NetworkController");
inline const QString kManagerPath = QStringLiteral("/");

} // namespace readers::connman
